#include "door/launch_and_leave.h"

#include <string>
#include <vector>

#include "console/failure_report.h"
#include "core/failure.h"
#include "core/file_system.h"
#include "core/files.h"
#include "core/text_conventions.h"
#include "door/visit_log.h"

namespace vantorix {

namespace {

// The two screens split the notice differently: the blank before HOLD ON..
// is white locally and blinking red remotely.
constexpr ScreenPiece kLaunchNotice[] = {
    line_ends(2),
    {kBlinkingRed, "  **", 0, Copy::local_only},
    {kNoticeWhite, " HOLD ON..", 0, Copy::local_only},
    {kBlinkingRed, "  ** ", 0, Copy::remote_only},
    {kNoticeWhite, "HOLD ON..", 0, Copy::remote_only},
    {kBlinkingRed, " **"},
};

constexpr ScreenPiece kLeaving[] = {
    line_ends(2),
};

// The warning ends its line locally and is sent without a line end.
constexpr ScreenPiece kLeavingAfterTimeOut[] = {
    line_ends(2),
    {kWhite, kTimeOutWarning, 1, Copy::local_only},
    {kWhite, kTimeOutWarning, 0, Copy::remote_only},
    line_ends(2),
};

constexpr std::string_view kCannotBeWritten = " cannot be written: ";
constexpr std::string_view kPickNotStarted =
    "The module picked was not started: the minutes left could not be written back";

// The number text without its sign position when that is a blank.
std::string minutes_text(int minutes) {
  std::string text = number_text(minutes);
  if (!text.empty() && text.front() == ' ') text.erase(0, 1);
  return text;
}

// The drop file's name as the disk spells it, and why it was not written.
std::string drop_file_failure_line(const VisitState& state, FileSystem& files,
                                   const std::string& drop_file, const Failure& failure) {
  const std::string stem = std::string(in_capitals<kDropFileStem>) + state.node_text;
  return state.game_dir + name_on_disk(files, drop_file, stem) + std::string(kCannotBeWritten) +
         std::string(failure_text(failure.kind()));
}

// The pick this visit wrote, taken away again; true when it is gone.
bool take_back_pick(VisitState& state, DoorPlatform& platform) {
  try {
    platform.files.remove_file(state.launch_batch);
  } catch (const Failure& removal) {
    log_visit_failure(platform.log, state, "launch batch not taken back", removal);
    return false;
  }
  state.launch_batch_written = false;
  log_pick_taken_back(platform.log, state);
  return true;
}

}  // namespace

void show_launch_notice(PlayerOutput& output) {
  output.draw(kLaunchNotice);
}

void remove_earlier_launch_batch(const VisitState& state, DoorPlatform& platform) {
  if (state.launch_batch.empty() || state.launch_batch_written) return;
  try {
    platform.files.remove_file(state.launch_batch);
  } catch (const Failure& removal) {
    log_visit_failure(platform.log, state, "earlier launch batch not removed", removal);
  }
}

void make_earlier_launch_batch_harmless(const VisitState& state, DoorPlatform& platform) {
  // A shared batch of an earlier install may be another node's pick on its
  // way to that node's wrapper: it is left alone.
  if (state.launch_batch.empty() || state.launch_batch_written ||
      state.launch_batch.ends_with(kSharedLaunchBatchFile)) {
    return;
  }
  try {
    if (!platform.files.read_file_if_present(state.launch_batch)) return;
    write_lines(platform.files, state.launch_batch, return_batch_lines(state.program_dir));
  } catch (const Failure& failure) {
    // Every way out the program sees still removes it.
    log_visit_failure(platform.log, state, "earlier launch batch not made harmless", failure);
  }
}

void leave_visit(VisitState& state, const MenuExit& exit, PlayerOutput& output,
                 DoorPlatform& platform) {
  if (exit.way == MenuExit::Way::list_unreadable) return;
  log_menu_exit(platform.log, state, exit);

  const std::vector<std::string> batch =
      exit.way == MenuExit::Way::launch
          ? launch_batch_lines(state.program_dir, state.game_dir, state.command_lines[exit.entry],
                               state.node_text)
          : return_batch_lines(state.program_dir);
  const std::string& batch_name = state.launch_batch;
  try {
    write_lines(platform.files, batch_name, batch);
    state.launch_batch_written = true;
    // This player's own pick now: a signal from here on leaves it to run.
    platform.files.keep_on_signal();
  } catch (const Failure& failure) {
    log_visit_failure(platform.log, state, "launch batch not written", failure);
    // The wrapper runs whatever batch it finds: one left from an earlier
    // player would start that player's module on this session.
    remove_earlier_launch_batch(state, platform);
    show_local_message(platform.console, kNeverInstalled);
    show_drive_hint(platform.console, platform.files, batch_name);
    show_write_rights_hint(platform.console, platform.files, failure);
    platform.line.close();
    return;
  }

  if (state.timed_out) {
    output.draw(kLeavingAfterTimeOut);
  } else {
    output.draw(kLeaving);
  }
  platform.line.close();

  state.drop_lines[kDropMinutesLine] = minutes_text(state.minutes_left);
  const std::string drop_file = drop_file_name(state.game_dir, state.node_text);
  try {
    write_lines(platform.files, drop_file, drop_file_lines(state.drop_lines));
    log_minutes_written(platform.log, state, spelt_on_disk(platform.files, drop_file));
    prepare_signal_end_line(platform.log, state, true);
  } catch (const Failure& failure) {
    log_visit_failure(platform.log, state, "drop file not written", failure);
    // The module would run while the game still holds the minutes the player
    // came with: the pick goes, as every write that fails takes it away.
    const bool pick_taken_back =
        exit.way == MenuExit::Way::launch && take_back_pick(state, platform);
    show_local_message(platform.console,
                       drop_file_failure_line(state, platform.files, drop_file, failure));
    show_drive_hint(platform.console, platform.files, drop_file);
    show_write_rights_hint(platform.console, platform.files, failure);
    if (pick_taken_back) platform.console.show_line(kPickNotStarted);
  }
}

}  // namespace vantorix
