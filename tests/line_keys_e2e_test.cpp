// A terminal's cursor, editing and function keys sent by the player, through
// the built program on a pseudo-terminal as COM1 (and on its own terminal as
// the standard streams), and Alt keys (ESC and the key) and 8-bit sequences:
// none of them picks a module or even counts as a key, all at once or byte
// by byte at 300 bit/s; a digit after a lone ESC and a pause still picks.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/board.h"
#include "support/board_files.h"
#include "support/child_process.h"
#include "testing/drop_file.h"

namespace vantorix {
namespace {

using namespace std::chrono_literals;
using e2e::Board;
using e2e::Child;
using e2e::ChildOptions;
using e2e::crlf_joined;
using e2e::igm_modules;
using e2e::kQuitBatch;
using e2e::program_path;
using e2e::PtyPair;

constexpr const char* kPromptEnd = "] :";
const std::string kEsc = "\x1b";
const std::string kWhite = kEsc + "[1;37m";
const std::string kPrompt = "\r\n\r\n" + kEsc + "[0;32m" + "  Whats your pleasure? : [" + kEsc +
                            "[1mQ" + kEsc + "[0;32m] :";
const std::string kLaunchNotice = "\r\n\r\n" + kEsc + "[0;30m" + kEsc + "[5;31m" + "  ** " + kEsc +
                                  "[0;30m" + kWhite + "HOLD ON.." + kEsc + "[0;30m" + kEsc +
                                  "[5;31m" + " **";
const std::string kLeave = "\r\n\r\n";
// One character at 300 bit/s, ten bits a character.
constexpr std::chrono::milliseconds kCharacterAt300 = 34ms;

struct TerminalKey {
  const char* what;
  std::string bytes;
};

// What the terminals players use really send.
const std::vector<TerminalKey>& terminal_keys() {
  static const std::vector<TerminalKey> keys = {
      {"xterm Up", kEsc + "[A"},
      {"xterm Left, application mode", kEsc + "OD"},
      {"xterm Home", kEsc + "[H"},
      {"xterm End", kEsc + "OF"},
      {"Insert", kEsc + "[2~"},
      {"Delete", kEsc + "[3~"},
      {"PgUp", kEsc + "[5~"},
      {"PgDn", kEsc + "[6~"},
      {"xterm F1", kEsc + "OP"},
      {"xterm F2", kEsc + "OQ"},
      {"xterm F5", kEsc + "[15~"},
      {"xterm F9", kEsc + "[20~"},
      {"xterm F12", kEsc + "[24~"},
      {"xterm Ctrl-Right", kEsc + "[1;5C"},
      {"xterm Ctrl-PgDn", kEsc + "[6;5~"},
      {"xterm Shift-F1", kEsc + "[1;2P"},
      {"older xterm Shift-F2", kEsc + "O2Q"},
      {"PuTTY Home", kEsc + "[1~"},
      {"PuTTY End", kEsc + "[4~"},
      {"PuTTY F1", kEsc + "[11~"},
      {"PuTTY F4", kEsc + "[14~"},
      {"Linux console F1", kEsc + "[[A"},
      {"Linux console F5", kEsc + "[[E"},
      {"rxvt Home", kEsc + "[7~"},
      {"rxvt Ctrl-F1", kEsc + "[11^"},
      {"SCO F1", kEsc + "[M"},
      {"SCO F2", kEsc + "[N"},
      {"SCO PgDn", kEsc + "[G"},
      {"ANSI-BBS PgUp", kEsc + "[V"},
      {"ANSI-BBS End", kEsc + "[K"},
      {"ANSI-BBS F5", kEsc + "Ot"},
      // Alt keys: ESC and the key at once.
      {"Alt+1", kEsc + "1"},
      {"Alt+8", kEsc + "8"},
      {"Alt+9", kEsc + "9"},
      {"Alt+?", kEsc + "?"},
      {"Alt+Enter", kEsc + "\r"},
      {"Alt+q", kEsc + "q"},
      {"Alt+Q", kEsc + "Q"},
      {"rxvt Alt+PgDn", kEsc + kEsc + "[6~"},
      // A terminal set to send 8-bit controls.
      {"8-bit CSI 2 J",
       "\x9b"
       "2J"},
      {"8-bit PgDn",
       "\x9b"
       "6~"},
  };
  return keys;
}

// The player of node 7 on a board with ten entries, at `rate`.
testing::DropFile at_rate(const std::string& rate) {
  testing::DropFile drop;
  drop.rate = rate;
  return drop;
}

std::string pick_batch(int entry) {
  return crlf_joined({"@ECHO OFF", "CD C:\\LORD\\.",
                      "CALL C:\\LORD\\IGM\\MOD" + std::to_string(entry) + ".EXE 7",
                      "CD C:\\DOORS\\MENU\\."});
}

// The bytes as a terminal sends them: each key in one write, or byte by
// byte a character time at 300 bit/s apart, the pause being the time under
// test.
template <typename Line>
void send(Line& line, const std::string& bytes, bool byte_by_byte) {
  if (!byte_by_byte) {
    line.write(bytes);
    return;
  }
  for (char byte : bytes) {
    line.write(std::string(1, byte));
    std::this_thread::sleep_for(kCharacterAt300);
  }
}

// A lone ESC that its hold gave out is the key 27, which the menu takes for
// nothing: it echoes it and shows the prompt again. What came back after
// the page must be only that, then the Q and the leave.
std::string without_escape_echoes(std::string received, const std::string& prompt) {
  const std::string escape_echo = kWhite + kEsc + prompt;
  while (received.starts_with(escape_echo)) received.erase(0, escape_echo.size());
  return received;
}

bool only_escapes_then_the_quit(const std::string& received, const std::string& prompt) {
  return without_escape_echoes(received, prompt) == kWhite + "Q" + kLeave;
}

class LineKeysEndToEnd : public ::testing::TestWithParam<bool> {};

TEST_P(LineKeysEndToEnd, NoTerminalKeyPicksOrCountsAsAKey) {
  const bool byte_by_byte = GetParam();
  Board board(igm_modules(10));
  board.write_drop("7", at_rate("300"));
  PtyPair line;
  Child visit = Child::spawn_piped(board.visit("7", line.slave_path()), "", true);
  ASSERT_TRUE(line.wait_for(kPromptEnd)) << line.received();
  const std::string page = line.drain(100ms);
  ASSERT_EQ(page.substr(page.size() - kPrompt.size()), kPrompt);

  for (const TerminalKey& key : terminal_keys()) send(line, key.bytes, byte_by_byte);
  // Nothing back but, where a busy machine parted an ESC from the rest by
  // more than the hold, the ESC's own echo: no sequence picked.
  line.drain(400ms);
  line.write("Q");
  EXPECT_EQ(visit.wait(10s), 0);
  line.drain(100ms);
  EXPECT_TRUE(only_escapes_then_the_quit(line.received().substr(page.size()), kPrompt))
      << line.received().substr(page.size());
  EXPECT_EQ(board.any_launch_batch(), kQuitBatch);
}

TEST_P(LineKeysEndToEnd, EachKeyFollowedByADigitPicksThatDigitsModule) {
  const bool byte_by_byte = GetParam();
  // One visit a key would take long byte by byte; a few chosen ones.
  const TerminalKey keys[] = {
      {"PgDn", kEsc + "[6~"},
      {"xterm F2", kEsc + "OQ"},
      {"Linux console F1", kEsc + "[[A"},
      {"xterm Ctrl-Right", kEsc + "[1;5C"},
  };
  for (const TerminalKey& key : keys) {
    SCOPED_TRACE(key.what);
    Board board(igm_modules(10));
    board.write_drop("7", at_rate("300"));
    PtyPair line;
    Child visit = Child::spawn_piped(board.visit("7", line.slave_path()), "", true);
    ASSERT_TRUE(line.wait_for(kPromptEnd)) << line.received();
    const std::string page = line.drain(100ms);
    send(line, key.bytes + "4", byte_by_byte);
    EXPECT_EQ(visit.wait(10s), 0);
    line.drain(100ms);
    EXPECT_EQ(without_escape_echoes(line.received().substr(page.size()), kPrompt),
              kWhite + "4" + kLaunchNotice + kLeave);
    EXPECT_EQ(board.any_launch_batch(), pick_batch(4));
  }
}

INSTANTIATE_TEST_SUITE_P(AllAtOnceAndByteByByte, LineKeysEndToEnd, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "ByteByByte" : "AllAtOnce"; });

// ESC and a digit at once or a character apart is Alt and the digit: no
// key. A lone ESC, a pause longer than the hold, then the digit: ESC is the
// key 27 (echoed, the prompt again) and the digit picks.
TEST(LineKeysEndToEnd, ADigitAfterALoneEscAndAPauseStillPicks) {
  const std::chrono::milliseconds pauses[] = {0ms, kCharacterAt300, 600ms};
  for (std::chrono::milliseconds pause : pauses) {
    SCOPED_TRACE(pause.count());
    Board board(igm_modules(10));
    board.write_drop("7", at_rate("300"));
    PtyPair line;
    Child visit = Child::spawn_piped(board.visit("7", line.slave_path()), "", true);
    ASSERT_TRUE(line.wait_for(kPromptEnd)) << line.received();
    const std::string page = line.drain(100ms);
    const auto before = std::chrono::steady_clock::now();
    if (pause == 0ms) {
      line.write(kEsc + "3");
    } else {
      line.write(kEsc);
      std::this_thread::sleep_for(pause);  // the time under test
      line.write("3");
    }
    const auto parted = std::chrono::steady_clock::now() - before;
    const bool alt_key = pause < 134ms;  // four characters at 300 bit/s
    // A busy machine may have slept the test past the hold: then the two
    // bytes were not sent within it, and nothing is judged of them.
    if (alt_key && parted >= 134ms) {
      line.write("Q");
      EXPECT_EQ(visit.wait(10s), 0);
      continue;
    }
    if (alt_key) {
      EXPECT_EQ(line.drain(400ms), page);
      line.write("Q");
    }
    EXPECT_EQ(visit.wait(10s), 0);
    line.drain(100ms);
    if (alt_key) {
      EXPECT_EQ(line.received(), page + kWhite + "Q" + kLeave);
      EXPECT_EQ(board.any_launch_batch(), kQuitBatch);
    } else {
      EXPECT_EQ(line.received(),
                page + kWhite + kEsc + kPrompt + kWhite + "3" + kLaunchNotice + kLeave);
      EXPECT_EQ(board.any_launch_batch(), pick_batch(3));
    }
  }
}

// The keys whose bytes a slow link parts (a laggy connection, a loaded
// host): each sent byte by byte with one pause between its bytes.
const std::vector<TerminalKey>& parted_keys() {
  static const std::vector<TerminalKey> keys = {
      {"PuTTY Home", kEsc + "[1~"},
      {"xterm F1", kEsc + "OP"},
      {"8-bit PgDn",
       "\x9b"
       "6~"},
  };
  return keys;
}

enum class LineKind { serial_port, standard_streams, local_keyboard };

struct SlowLink {
  LineKind kind;
  // In holds of the line's rate (300 bit/s: 134 ms; the standard streams
  // without one: 100 ms; the local keyboard: 50 ms), or a whole second.
  int holds;
};

class SlowLinkEndToEnd : public ::testing::TestWithParam<SlowLink> {};

// Parted by nothing, by the hold, by three holds or by a second, a
// terminal key's bytes are one sequence: no digit of it picks, and the Q
// after them leaves with nothing to run.
TEST_P(SlowLinkEndToEnd, NoPartedKeyPicks) {
  const SlowLink link = GetParam();
  Board board(igm_modules(10));
  board.write_drop("7", at_rate(link.kind == LineKind::standard_streams ? "0" : "300"));
  const std::chrono::milliseconds hold = link.kind == LineKind::serial_port        ? 134ms
                                         : link.kind == LineKind::standard_streams ? 100ms
                                                                                   : 50ms;
  const std::chrono::milliseconds apart = link.holds == 0  ? 0ms
                                          : link.holds > 3 ? std::chrono::milliseconds(1s)
                                                           : link.holds * hold;
  auto parted = [&](auto& write) {
    for (const TerminalKey& key : parted_keys()) {
      for (char byte : key.bytes) {
        write(std::string(1, byte));
        std::this_thread::sleep_for(apart);  // the time under test
      }
    }
    // Well past the longest pause a sequence waits, the Q is a key.
    write("Q");
  };
  if (link.kind == LineKind::serial_port) {
    PtyPair line;
    Child visit = Child::spawn_piped(board.visit("7", line.slave_path()), "", true);
    ASSERT_TRUE(line.wait_for(kPromptEnd)) << line.received();
    const std::string page = line.drain(100ms);
    auto write = [&](const std::string& bytes) { line.write(bytes); };
    parted(write);
    EXPECT_EQ(visit.wait(30s), 0);
    line.drain(100ms);
    EXPECT_TRUE(only_escapes_then_the_quit(line.received().substr(page.size()), kPrompt))
        << line.received().substr(page.size());
  } else {
    const bool on_line = link.kind == LineKind::standard_streams;
    PtyPair line;
    Child visit = Child::spawn_on_pty(board.visit("7", on_line ? "stdio" : line.slave_path()));
    ASSERT_TRUE(visit.wait_for(kPromptEnd)) << visit.output();
    auto write = [&](const std::string& bytes) { visit.write(bytes); };
    parted(write);
    EXPECT_EQ(visit.wait(30s), 0);
    EXPECT_EQ(visit.output().find("HOLD ON"), std::string::npos) << visit.output();
  }
  EXPECT_EQ(board.any_launch_batch(), kQuitBatch);
}

std::string slow_link_name(const ::testing::TestParamInfo<SlowLink>& info) {
  static const char* const kKinds[] = {"SerialPort", "StandardStreams", "LocalKeyboard"};
  const int holds = info.param.holds;
  const std::string apart = holds == 0  ? "AtOnce"
                            : holds > 3 ? "ASecondApart"
                                        : std::to_string(holds) + "HoldsApart";
  return kKinds[static_cast<int>(info.param.kind)] + apart;
}

std::vector<SlowLink> slow_links() {
  std::vector<SlowLink> links;
  for (LineKind kind :
       {LineKind::serial_port, LineKind::standard_streams, LineKind::local_keyboard}) {
    for (int holds : {0, 1, 3, 9}) links.push_back({kind, holds});
  }
  return links;
}

INSTANTIATE_TEST_SUITE_P(EachKindOfLine, SlowLinkEndToEnd, ::testing::ValuesIn(slow_links()),
                         slow_link_name);

// On the standard streams the line has no rate of its own: the default hold
// keeps a key's bytes together there as well, 300 bit/s apart.
TEST(LineKeysEndToEnd, OnTheStandardStreamsByteByByte) {
  Board board(igm_modules(10));
  board.write_drop("7", at_rate("0"));
  Child visit = Child::spawn_on_pty(board.visit("7", "stdio"));
  ASSERT_TRUE(visit.wait_for(kPromptEnd)) << visit.output();
  const std::string page = visit.output();
  for (const std::string& bytes : {kEsc + "[6~", kEsc + "OQ", kEsc + "[[B"}) {
    send(visit, bytes, true);
  }
  visit.write("2");
  EXPECT_EQ(visit.wait(10s), 0);
  EXPECT_EQ(visit.output(), page + kWhite + "2" + kLaunchNotice + kLeave);
  EXPECT_EQ(board.any_launch_batch(), pick_batch(2));
}

}  // namespace
}  // namespace vantorix
