// Fuzz target: a whole door visit driven by arbitrary keys.
//
// A small fixed installation (configuration, drop file, a module list picked
// from a few sizes) on the test doubles; the fuzz input is the keys, from the
// player's line and from the local keyboard, one at a time, followed by Q's
// until the visit leaves. The time of day stands still, so only the keys
// decide; a pause lets time pass on the line alone, longer than any hold on
// the start of a key sequence. A model of the menu's keys, and of the
// sequences a terminal sends that the line drops, says how the visit must
// end; the visit must end, write that launch batch and the 15-line drop
// file, and nothing else.
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/files.h"
#include "core/input_waiter.h"
#include "door/visit.h"
#include "testing/board_names.h"
#include "testing/drop_file.h"
#include "testing/memory_file_system.h"
#include "testing/recorded_console.h"
#include "testing/recorded_remote_line.h"
#include "testing/settable_clock.h"

namespace vantorix {
namespace {

using testing::kGameDir;
using testing::kProgramDir;
using testing::MemoryFileSystem;
using testing::RecordedConsole;
using testing::RecordedRemoteLine;
using testing::SettableClock;

constexpr std::string_view kLineEnd = "\r\n";
constexpr char kEscape = 27;
constexpr char kEightBitSequence = static_cast<char>(0x9B);
constexpr int kPageStep = 8;
constexpr int kMostEntriesUsed = 80;
// Enough Q's to walk back from the last page and leave.
constexpr int kClosingQs = 12;

constexpr std::array<int, 8> kListSizes = {20, 9, 10, 17, 80, 85, 0, 1};
constexpr std::array<std::string_view, 3> kNodeTexts = {"3", "12", "105"};
constexpr std::array<std::string_view, 4> kMinutes = {"30", "1", "0", "-5"};

void require(bool holds, const char* property) {
  if (holds) return;
  std::fprintf(stderr, "broken property: %s\n", property);
  std::abort();
}

std::string lines(const std::vector<std::string>& texts) {
  std::string content;
  for (const std::string& text : texts) content += text + std::string(kLineEnd);
  return content;
}

std::string command_of(int entry) {
  std::string command = "C:\\LORD\\M" + std::to_string(entry) + "\\RUN.EXE *";
  if (entry % 4 == 0) command += " /N:*";
  return command;
}

// Pairs with comment lines before some command lines and between some
// command lines and their menu texts; size 0 is the template.
std::string module_list(int size) {
  if (size == 0) return lines(module_list_template());
  std::vector<std::string> texts;
  for (int entry = 1; entry <= size; ++entry) {
    if (entry % 3 == 0) texts.push_back(";before " + std::to_string(entry));
    texts.push_back(command_of(entry));
    if (entry % 5 == 0) texts.push_back(";between");
    texts.push_back((entry % 2 == 0 ? "`" + std::string(1, "123456789!@#$%"[entry % 14]) : "") +
                    "Module " + std::to_string(entry));
  }
  return lines(texts);
}

struct Key {
  enum class From { line, keyboard, hang_up, pause };
  From from;
  std::string text;
};

// Hands the scripted keys over one at a time, each when the visit is about
// to look for one, then Q's; it is an error to be asked after those.
class ScriptedKeys : public InputWaiter {
 public:
  ScriptedKeys(std::vector<Key> keys, RecordedRemoteLine& line, RecordedConsole& console,
               SettableClock& clock)
      : keys_(std::move(keys)), line_(line), console_(console), clock_(clock) {
    console_.on_poll([this] { keyboard_pending_ = false; });
  }

  void wait_for_input(std::chrono::milliseconds timeout) override {
    // The first pass after a prompt comes at once; a pass that then finds
    // nothing must be followed by a real pause.
    require(timeout.count() >= 0, "the key wait never sleeps a negative time");
    if (timeout.count() == 0) {
      require(!found_nothing_, "the key wait never spins without a pause");
      if (line_.data_waiting() == 0 && !keyboard_pending_) found_nothing_ = true;
      return;
    }
    found_nothing_ = false;
    if (line_.data_waiting() != 0 || keyboard_pending_) return;
    if (next_ == keys_.size()) {
      require(closing_qs_ < kClosingQs, "the visit ends once Q's are pressed");
      ++closing_qs_;
      line_.queue_bytes("Q");
      return;
    }
    const Key& key = keys_[next_++];
    switch (key.from) {
      case Key::From::line:
        line_.queue_bytes(key.text);
        break;
      case Key::From::keyboard:
        console_.queue_key(key.text);
        keyboard_pending_ = true;
        break;
      case Key::From::hang_up:
        line_.hang_up();
        break;
      case Key::From::pause:
        // Nothing comes for the whole wait: a wait that lasts until the
        // hold on a sequence ends lets it end.
        clock_.advance_elapsed(timeout);
        break;
    }
  }

 private:
  std::vector<Key> keys_;
  RecordedRemoteLine& line_;
  RecordedConsole& console_;
  SettableClock& clock_;
  std::size_t next_ = 0;
  int closing_qs_ = 0;
  bool keyboard_pending_ = false;
  bool found_nothing_ = false;  // the last wait was at once and found nothing
};

// The player's line as a terminal's keys come over it, written as a state
// machine of its own: ESC [ and ESC O with parameter and intermediate bytes
// (20h-3Fh) up to a final byte (40h-7Eh), the 8-bit CSI with the same, ESC
// [ [ and one printable byte, are dropped; a byte that cannot go on ends the
// sequence and is a key (one right after a CSI ends it too). ESC and any
// other byte (an Alt key) is dropped; ESC before ESC or CSI makes what
// follows an Alt key, dropped whole. ESC alone when the hold ends is the
// key 27, unless it was an Alt key's, and a [ or O right after it still
// opens a sequence; a sequence opened (a lone CSI among them) is dropped
// when the longest pause ends it.
class LineModel {
 public:
  // The keys the byte completes.
  std::vector<std::string> byte(char c) {
    std::vector<std::string> keys;
    feed(c, keys);
    return keys;
  }
  // Nothing came for the whole wait: the hold ran out on a lone ESC, the
  // longest pause on anything else.
  std::vector<std::string> pause() {
    std::vector<std::string> keys;
    if (!alt_ && state_ == State::escape) {
      keys.emplace_back(1, kEscape);
      state_ = State::given_escape;
      return keys;
    }
    ground();
    return keys;
  }

 private:
  enum class State { ground, escape, given_escape, csi, bracket, sequence, linux_function };
  void ground() {
    state_ = State::ground;
    alt_ = false;
  }
  void feed(char c, std::vector<std::string>& keys) {
    const bool goes_on = c >= 0x20 && c <= 0x3F;
    const bool final_byte = c >= 0x40 && c <= 0x7E;
    switch (state_) {
      case State::ground:
        if (c == kEscape) {
          state_ = State::escape;
        } else if (c == kEightBitSequence) {
          state_ = State::csi;
        } else {
          keys.emplace_back(1, c);
        }
        return;
      case State::escape:
        if (c == '[') {
          state_ = State::bracket;
        } else if (c == 'O') {
          state_ = State::sequence;
        } else if (c == kEscape || c == kEightBitSequence) {
          alt_ = true;
          state_ = c == kEscape ? State::escape : State::csi;
        } else {
          ground();  // an Alt key, dropped with its byte
        }
        return;
      case State::given_escape:
        ground();
        if (c == '[') {
          state_ = State::bracket;
        } else if (c == 'O') {
          state_ = State::sequence;
        } else {
          feed(c, keys);
        }
        return;
      case State::csi:
        if (goes_on) {
          state_ = State::sequence;
          return;
        }
        ground();
        if (!final_byte) feed(c, keys);
        return;
      case State::bracket:
        if (c == '[') {
          state_ = State::linux_function;
          return;
        }
        state_ = State::sequence;
        feed(c, keys);
        return;
      case State::sequence:
        if (goes_on) return;
        ground();
        if (!final_byte) feed(c, keys);
        return;
      case State::linux_function:
        ground();
        if (!(goes_on || final_byte)) feed(c, keys);
        return;
    }
  }
  State state_ = State::ground;
  bool alt_ = false;  // what is being read is an Alt key's: no key comes of it
};

// The keys the menu gets, in order: the line's through its model, the
// keyboard's as they are; a hang-up as a key of its own kind.
std::vector<Key> menu_keys(const std::vector<Key>& scripted) {
  std::vector<Key> keys;
  LineModel line;
  auto add = [&keys](const std::vector<std::string>& texts) {
    for (const std::string& text : texts) keys.push_back({Key::From::line, text});
  };
  for (const Key& key : scripted) {
    switch (key.from) {
      case Key::From::line:
        for (char c : key.text) add(line.byte(c));
        break;
      case Key::From::pause:
        add(line.pause());
        break;
      case Key::From::keyboard:
      case Key::From::hang_up:
        keys.push_back(key);
        break;
    }
  }
  return keys;
}

// How the menu's keys end the visit: the entry launched, or 0 for going
// back to the game (first-page Q, a hang-up, or the time running out).
int expected_launch(const std::vector<Key>& scripted, int list_size, int minutes_at_start) {
  if (minutes_at_start < 1) return 0;
  const int used = list_size < kMostEntriesUsed ? list_size : kMostEntriesUsed;
  auto listed = [used](int entry) { return entry >= 1 && entry <= used; };
  int page_offset = 0;
  std::vector<Key> all = scripted;
  for (int q = 0; q < kClosingQs; ++q) all.push_back({Key::From::line, "Q"});
  for (const Key& key : menu_keys(all)) {
    if (key.from == Key::From::hang_up) return 0;
    std::string text = key.text;
    if (text.size() == 1 && text[0] >= 'a' && text[0] <= 'z')
      text[0] = static_cast<char>(text[0] - 32);
    if (text == "\r") text = "Q";
    if (text == "Q") {
      if (page_offset == 0) return 0;
      page_offset -= kPageStep;
      continue;
    }
    if (text == "?") continue;
    const int choice = text.size() == 1 && text[0] >= '1' && text[0] <= '9' ? text[0] - '0' : 0;
    if (choice == 0 || !listed(page_offset + choice)) continue;
    if (choice == 9 && listed(page_offset + 10)) {
      page_offset += kPageStep;
      continue;
    }
    return page_offset + choice;
  }
  require(false, "the model leaves with the closing Q's");
  return 0;
}

std::string replace_stars(std::string_view text, std::string_view node) {
  std::string result;
  for (char c : text) {
    if (c == '*') {
      result += node;
    } else {
      result += c;
    }
  }
  return result;
}

std::string return_batch() {
  return "CD " + std::string(kProgramDir) + "." + std::string(kLineEnd);
}

std::string launch_batch(int entry, std::string_view node) {
  return lines({"@ECHO OFF", "CD " + std::string(kGameDir) + ".",
                "CALL " + replace_stars(command_of(entry), node),
                "CD " + std::string(kProgramDir) + "."});
}

std::string minutes_text(int minutes) {
  return std::to_string(minutes);
}

int fuzz_one(const std::uint8_t* data, std::size_t size) {
  std::size_t at = 0;
  auto next_byte = [&]() -> std::uint8_t { return at < size ? data[at++] : 0; };

  const std::uint8_t setup = next_byte();
  const int list_size = kListSizes[setup % kListSizes.size()];
  const std::string node(kNodeTexts[(setup >> 3) % kNodeTexts.size()]);
  const bool ansi = (setup >> 5) & 1;
  const std::string minutes(kMinutes[(setup >> 6) % kMinutes.size()]);
  const int start_minute = next_byte() % 60;

  // Two bytes a key: where it comes from, then the key.
  std::vector<Key> keys;
  while (at + 1 < size) {
    const std::uint8_t from = next_byte();
    const std::uint8_t byte = next_byte();
    if (from == 0xFF) {
      keys.push_back({Key::From::hang_up, ""});
    } else if (from == 0xFE) {
      keys.push_back({Key::From::pause, ""});
    } else if (from % 4 < 2) {
      keys.push_back({Key::From::line, std::string(1, static_cast<char>(byte))});
    } else if (from % 4 == 2) {
      keys.push_back({Key::From::keyboard, std::string(1, static_cast<char>(byte))});
    } else {
      keys.push_back({Key::From::keyboard, std::string{'\0', static_cast<char>(byte)}});
    }
  }

  testing::DropFile drop;
  drop.graphics = ansi ? "3" : "0";
  drop.minutes = minutes;
  drop.driver = "FOSSIL";
  drop.after = {"after 14"};
  const std::string config_name = std::string(kConfigurationFile);
  const std::string drop_name = std::string(kGameDir) + "info." + node;
  const std::string list_name = std::string(kProgramDir) + std::string(kModuleListFile);
  const std::string batch_name = std::string(kProgramDir) + node_launch_batch_file(node);

  MemoryFileSystem files;
  files.put(config_name, lines({std::string(kProgramDir), std::string(kGameDir)}));
  files.put(drop_name, drop.text());
  files.put(list_name, module_list(list_size));
  const std::map<std::string, std::string> before = files.snapshot();

  RecordedConsole console;
  RecordedRemoteLine line;
  SettableClock clock;
  clock.set(12, start_minute);
  ScriptedKeys waiter(keys, line, console, clock);
  DoorPlatform platform{console, files, clock, line, waiter};

  run_door(read_visit_files(node, platform.files), platform);

  // The launch batch: one of its two forms, and the one the keys lead to.
  const std::optional<std::string> batch = files.content(batch_name);
  require(batch.has_value(), "the launch batch is written");
  bool valid_form = *batch == return_batch();
  for (int entry = 1; entry <= kMostEntriesUsed && !valid_form; ++entry) {
    valid_form = entry <= list_size && *batch == launch_batch(entry, node);
  }
  require(valid_form, "the launch batch returns to the game or launches a listed entry");
  const int minutes_at_start = std::stoi(minutes);
  const int launched = expected_launch(keys, list_size, minutes_at_start);
  require(*batch == (launched == 0 ? return_batch() : launch_batch(launched, node)),
          "the launch batch is the one the keys lead to");

  // The drop file: 14 lines as read with the minutes left in line 5, then
  // an empty 15th.
  require(files.content(drop_name) == drop.rewritten(minutes_text(minutes_at_start)),
          "the drop file is rewritten with 15 lines");

  // Nothing else.
  const std::vector<std::string> expected_commits = {batch_name, drop_name};
  require(files.committed() == expected_commits,
          "only the launch batch and the drop file are written");
  require(files.open_writers() == 0, "no file is left half written");
  std::map<std::string, std::string> after = files.snapshot();
  after.erase(batch_name);
  after.erase(drop_name);
  std::map<std::string, std::string> unchanged = before;
  unchanged.erase(drop_name);
  require(after == unchanged, "every other file is left as it was");

  // The line: opened once, watched at 0 then 1, closed once; plain mode
  // sends no escape at all, not even the echo of an ESC the player typed.
  require(line.opened().has_value(), "the line is opened");
  require(line.closes() == 1, "the line is closed once");
  const std::vector<CarrierWatch>& levels = line.carrier_levels();
  require(!levels.empty() && levels[0] == CarrierWatch::ignore_carrier,
          "carrier watch 0 right after opening");
  for (std::size_t i = 1; i < levels.size(); ++i)
    require(levels[i] == CarrierWatch::drop_waiting_bytes, "carrier watch 1 at every prompt");
  if (!ansi) {
    const std::string sent = line.sent_bytes();
    int escapes = 0;
    for (char c : sent) escapes += c == kEscape ? 1 : 0;
    require(escapes == 0, "plain mode sends no escape");
  }
  return 0;
}

}  // namespace
}  // namespace vantorix

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return vantorix::fuzz_one(data, size);
}
