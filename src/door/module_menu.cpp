#include "door/module_menu.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "console/failure_report.h"
#include "core/failure.h"
#include "core/files.h"
#include "core/text_conventions.h"
#include "door/launch_and_leave.h"
#include "door/visit_log.h"
#include "pages/menu_pages.h"
#include "remote_line/player_keys.h"

namespace vantorix {

namespace {

constexpr std::string_view kRedrawKey = "?";
constexpr std::string_view kEnter = "\r";
constexpr int kMinutesPerHour = 60;

// In hundredths of a second into the minute: the point at which rounding the
// hundredths into the seconds makes the shown minute go up.
constexpr int kMinuteTurns = 59 * 100 + 50;
constexpr int kHundredthsPerMinute = 60 * 100;

void draw_slots(const VisitState& state, PlayerOutput& output) {
  for (const PageSlot& slot :
       page_slots(state.command_lines, state.menu_texts, state.page_offset)) {
    output.draw(slot_prefix(slot.slot));
    if (slot.next_page_label) {
      output.draw(kNextPage);
    } else {
      output.draw_menu_text(state.menu_texts[slot.entry]);
    }
  }
}

// The module list, read afresh for every page. False when it cannot be read.
bool read_entries(VisitState& state, FileReader& files, Log& log) {
  FileRead<ModuleList> read =
      read_module_list(files, state.program_dir + std::string(kModuleListFile));
  ModuleList* list = read.content();
  if (list == nullptr) {
    log_visit_failure(log, state, "module list unreadable", *read.failure());
    return false;
  }
  state.entry_count = static_cast<std::int16_t>(list->entry_count);
  state.command_lines = std::move(list->command_lines);
  state.menu_texts = std::move(list->menu_texts);
  state.module_list_content = std::move(list->content);
  // A lone entry without a menu text shows as the empty list, and cannot be chosen.
  if (shows_empty_list(state.entry_count, state.menu_texts)) {
    state.command_lines[state.entry_count] = {};
  }
  return true;
}

// The page's top, drawn before read_entries: a list that cannot be read still shows it.
void draw_page_top(PlayerOutput& output) {
  output.clear_screen();
  output.draw(kMenuHeader);
}

// The entries of the page at state.page_offset, or the empty list's notice.
void draw_entries(const VisitState& state, PlayerOutput& output) {
  if (shows_empty_list(state.entry_count, state.menu_texts)) {
    output.draw(kEmptyList);
  } else {
    draw_slots(state, output);
  }
}

enum class WaitEnd { key, time_out, hung_up };

// The choice a key stands for on the page: 1 to 9 for a slot's digit, else 0.
int choice_of(std::string_view key) {
  return whole_number(numeric_value(key));
}

// What acting on an (upper-cased) key does on the current page.
enum class KeyAction { none, redraw, page_back, quit, page_forward, launch };

KeyAction key_action(const VisitState& state, std::string_view key) {
  if (key == kPromptKey) return state.page_offset == 0 ? KeyAction::quit : KeyAction::page_back;
  if (key == kRedrawKey) return KeyAction::redraw;
  const int choice = choice_of(key);
  // Only a single digit can give a choice; anything else is not acted on.
  if (choice < 1 || choice > kNextPageSlot ||
      state.command_lines[state.page_offset + choice].empty()) {
    return KeyAction::none;
  }
  if (choice == kNextPageSlot && pages_forward(state.command_lines, state.page_offset)) {
    return KeyAction::page_forward;
  }
  return KeyAction::launch;
}

// Passes over line_keys, the console and the clock until a key, the time-out
// or a hang-up. Time-out and hang-up win over a key of the same pass, or a
// flood of bytes would never let the player go; wait_before_pass times from
// `seen`, as a fresh reading could fall past the minute's turn.
WaitEnd wait_for_key(VisitState& state, DoorPlatform& platform, PlayerKeys& line_keys,
                     std::string& key) {
  key.clear();
  TimeOfDay seen{};
  for (bool first = true;; first = false) {
    // The first pass at once: a key typed ahead, or time already run out.
    std::chrono::milliseconds timeout =
        first ? std::chrono::milliseconds(0) : wait_before_pass(seen);
    // A sequence begun on the line is decided at time_to_decide; a complete one needs no wait.
    const std::optional<std::chrono::milliseconds> decide = line_keys.time_to_decide();
    if (decide) timeout = std::min(timeout, *decide);
    if (!decide || decide->count() > 0) platform.waiter.wait_for_input(timeout);
    if (const std::optional<char> byte = line_keys.take_key()) {
      key.assign(1, *byte);
    } else {
      key = platform.console.poll_key();
    }
    seen = platform.clock.time_of_day();
    const int now = clock_minute(seen);
    if (now == 0 && state.start_minute > 0) state.start_minute -= kMinutesPerHour;
    const int left = state.minutes_at_start - (now - state.start_minute);
    state.minutes_left = static_cast<std::int16_t>(std::clamp(left, -32768, 32767));
    state.timed_out = false;
    if (state.minutes_left < 1) {
      state.timed_out = true;
      return WaitEnd::time_out;
    }
    if (platform.line.hung_up()) return WaitEnd::hung_up;
    if (!key.empty()) return WaitEnd::key;
  }
}

// The list could not be read: the local screen says why, and the line is closed.
MenuExit leave_unreadable_list(const VisitState& state, DoorPlatform& platform) {
  show_local_message(platform.console, kNeverInstalled);
  show_drive_hint(platform.console, platform.files,
                  state.program_dir + std::string(kModuleListFile));
  platform.line.close();
  return {MenuExit::Way::list_unreadable};
}

// The first page goes out first: after_first_page, the local screen and the batch file wait.
void send_first_page(const VisitState& state, DoorPlatform& platform) {
  platform.line.flush();
  platform.after_first_page();
  platform.console.flush_screen();
  make_earlier_launch_batch_harmless(state, platform);
}

// The typed key as key_action takes it: upper case, Enter as the prompt key.
std::string menu_key(std::string_view typed) {
  std::string key = upper_case(typed);
  if (key == kEnter) key = std::string(kPromptKey);
  return key;
}

// Echoes the key and acts: a page move changes state.page_offset; quit and launch leave.
std::optional<MenuExit> act_on_key(VisitState& state, KeyAction action, std::string_view key,
                                   PlayerOutput& output, RemoteLine& line) {
  // From the echo on, a leaving visit must not be held by a line that takes nothing.
  if (action == KeyAction::quit || action == KeyAction::launch) line.shorten_give_up();
  output.show(kWhite, key);
  switch (action) {
    case KeyAction::none:
    case KeyAction::redraw:
      return std::nullopt;
    case KeyAction::page_back:
      state.page_offset -= kEntriesPerPage;
      return std::nullopt;
    case KeyAction::quit:
      return MenuExit{MenuExit::Way::quit};
    case KeyAction::page_forward:
      show_launch_notice(output);
      state.page_offset += kEntriesPerPage;
      return std::nullopt;
    case KeyAction::launch:
      show_launch_notice(output);
      return MenuExit{MenuExit::Way::launch, state.page_offset + choice_of(key)};
  }
  return std::nullopt;
}

}  // namespace

std::chrono::milliseconds wait_before_pass(TimeOfDay time) {
  const int into_minute = time.seconds * 100 + time.hundredths;
  int until_turn = kMinuteTurns - into_minute;
  if (until_turn <= 0) until_turn += kHundredthsPerMinute;
  return std::chrono::milliseconds(until_turn * 10);
}

MenuExit run_module_menu(VisitState& state, PlayerOutput& output, DoorPlatform& platform) {
  // The line is open by now, so its rate is known; bytes held at one prompt
  // are decided on at the next.
  PlayerKeys line_keys(platform.line, platform.clock, sequence_hold(platform.line.arrival_rate()));
  bool draw = true;
  for (bool first_prompt = true;; first_prompt = false) {
    if (draw) {
      draw_page_top(output);
      if (!read_entries(state, platform.files, platform.log)) {
        return leave_unreadable_list(state, platform);
      }
      draw_entries(state, output);
    }
    output.draw(kPrompt);
    platform.line.set_carrier_watch(CarrierWatch::drop_waiting_bytes);
    if (first_prompt) send_first_page(state, platform);

    std::string key;
    switch (wait_for_key(state, platform, line_keys, key)) {
      case WaitEnd::time_out:
        platform.line.shorten_give_up();
        return {MenuExit::Way::time_out};
      case WaitEnd::hung_up:
        return {MenuExit::Way::hung_up};
      case WaitEnd::key:
        break;
    }
    key = menu_key(key);
    const KeyAction action = key_action(state, key);
    if (const std::optional<MenuExit> exit =
            act_on_key(state, action, key, output, platform.line)) {
      return *exit;
    }
    draw = action != KeyAction::none;
  }
}

}  // namespace vantorix
