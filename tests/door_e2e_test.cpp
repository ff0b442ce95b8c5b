// The door role run as the host game runs it: the built program in a board
// laid out on disk (drive C: mapped to a temporary directory), the current
// directory the program directory and the node as its argument. The player
// sits on the master side of a pseudo-terminal used as COM1, or on the
// program's standard streams; the local screen is the program's standard
// output and the local keyboard its standard input.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/files.h"
#include "support/board.h"
#include "support/board_files.h"
#include "support/child_process.h"
#include "testing/drop_file.h"
#include "testing/task_figures.h"

namespace vantorix {
namespace {

using namespace std::chrono_literals;
using e2e::Board;
using e2e::Child;
using e2e::ChildOptions;
using e2e::crlf_joined;
using e2e::crlf_split;
using e2e::find_on_path;
using e2e::kGameFolder;
using e2e::kProgramFolder;
using e2e::kQuitBatch;
using e2e::program_path;
using e2e::PtyPair;

std::string batch_name(const std::string& node) {
  return std::string(kProgramFolder) + "/" + node_launch_batch_file(node);
}
constexpr const char* kPromptEnd = "] :";
constexpr const char* kTimeOutWarning =
    "  (*** WARNING!!! GOD IS GOING TO STRIKE YOU UNCONSIOUS ***)";

// ---- what the player's terminal receives -----------------------------------

const std::string kEsc = "\x1b";
const std::string kGreen = kEsc + "[0;32m";
const std::string kLightGreen = kEsc + "[1;32m";
const std::string kWhite = kEsc + "[1;37m";
const std::string kRule = "-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-";

// A menu text run drawn in one colour: the escape goes before every character.
std::string drawn(const std::string& escape, const std::string& text) {
  std::string bytes;
  for (char c : text) bytes += escape + c;
  return bytes;
}

std::string slot_prefix(int slot) {
  return "\r\n" + kGreen + "  (" + kLightGreen + std::to_string(slot) + kGreen + ") ";
}

const std::string kHeader = kEsc + "[2J" + kEsc + "[H" + kEsc + "[0;30;40m" + "\r\n\r\n" + kWhite +
                            "  Other Options\r\n" + kGreen + kRule;
const std::string kPrompt =
    "\r\n\r\n" + kGreen + "  Whats your pleasure? : [" + kEsc + "[1m" + "Q" + kGreen + "] :";
const std::string kLaunchNotice = "\r\n\r\n" + kEsc + "[0;30m" + kEsc + "[5;31m" + "  ** " + kEsc +
                                  "[0;30m" + kWhite + "HOLD ON.." + kEsc + "[0;30m" + kEsc +
                                  "[5;31m" + " **";
const std::string kLeave = "\r\n\r\n";

std::string echo(const std::string& key) {
  return kWhite + key;
}

// Drops every escape sequence (ESC, "[", parameters, final letter): what the
// same screens look like on a terminal in plain mode.
std::string without_escapes(const std::string& bytes) {
  std::string plain;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\x1b') {
      plain += bytes[i];
      continue;
    }
    ++i;  // "["
    while (i + 1 < bytes.size() && !std::isalpha(static_cast<unsigned char>(bytes[i + 1]))) ++i;
    ++i;  // the final letter
  }
  return plain;
}

// Control bytes made visible, so a mismatch reads as text.
std::string visible(const std::string& bytes) {
  std::string shown;
  for (unsigned char c : bytes) {
    if (c == 27) {
      shown += "\\e";
    } else if (c == '\r') {
      shown += "\\r";
    } else if (c == '\n') {
      shown += "\\n\n";
    } else if (c < 32 || c == 127) {
      shown += "\\x" + std::to_string(c);
    } else {
      shown += static_cast<char>(c);
    }
  }
  return shown;
}

// ---- the board -------------------------------------------------------------

// The module list of the visits below: ten entries, so the first page shows
// eight and the next-page label, the second page entries 9 and 10. Entry 1
// is coloured white, entry 3 starts red and turns green; a comment stands
// before the first pair and another between a command line and its text.
std::string module_list() {
  std::string text = ";-=-=-=-= sample list =-=-=-\r\n";
  for (int entry = 1; entry <= 10; ++entry) {
    const std::string number = std::to_string(entry);
    text += "C:\\LORD\\IGM\\MOD" + number + ".EXE * /N*\r\n";
    if (entry == 2) text += ";the name follows\r\n";
    if (entry == 1) {
      text += "`%Inn\r\n";
    } else if (entry == 3) {
      text += "`4Red`2x\r\n";
    } else {
      text += "Module " + number + "\r\n";
    }
  }
  return text;
}

// A page of that list exactly as the player's terminal gets it in ANSI mode.
std::string ansi_page(int page_offset) {
  std::string bytes = kHeader;
  if (page_offset == 0) {
    bytes += slot_prefix(1) + drawn(kWhite, "Inn");
    bytes += slot_prefix(2) + drawn(kGreen, "Module 2");
    bytes += slot_prefix(3) + drawn(kEsc + "[0;31m", "Red") + drawn(kGreen, "x");
    for (int slot = 4; slot <= 8; ++slot) {
      bytes += slot_prefix(slot) + drawn(kGreen, "Module " + std::to_string(slot));
    }
    bytes += slot_prefix(9) + kWhite + "More Other Places";
  } else {
    bytes += slot_prefix(1) + drawn(kGreen, "Module 9");
    bytes += slot_prefix(2) + drawn(kGreen, "Module 10");
  }
  return bytes + kPrompt;
}

// The host's file may be longer than the lines the door reads.
struct DropSettings : testing::DropFile {
  DropSettings() { after = {"host line 15", "host line 16"}; }
};

// ---- the line's terminal settings and the visit's end ----------------------

// Settings a real serial port might have been left in by the board: 9600
// baud, 7 data bits with even parity, output processing on. The program
// changes all of them and must put them back.
void give_line_odd_settings(const std::string& slave_path) {
  const int fd = ::open(slave_path.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  termios modes{};
  ASSERT_EQ(::tcgetattr(fd, &modes), 0);
  ::cfmakeraw(&modes);
  modes.c_cflag = (modes.c_cflag & ~static_cast<tcflag_t>(CSIZE)) | CS7 | PARENB | CSTOPB;
  modes.c_oflag |= OPOST;
  modes.c_cc[VMIN] = 3;
  modes.c_cc[VTIME] = 7;
  ::cfsetispeed(&modes, B9600);
  ::cfsetospeed(&modes, B9600);
  ASSERT_EQ(::tcsetattr(fd, TCSANOW, &modes), 0);
  ::close(fd);
}

std::string line_settings(const std::string& slave_path) {
  const int fd = ::open(slave_path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return "cannot open";
  termios modes{};
  const bool read = ::tcgetattr(fd, &modes) == 0;
  ::close(fd);
  if (!read) return "no settings";
  std::ostringstream text;
  text << std::hex << "iflag " << modes.c_iflag << " oflag " << modes.c_oflag << " cflag "
       << modes.c_cflag << " lflag " << modes.c_lflag << " line " << int(modes.c_line) << " ispeed "
       << ::cfgetispeed(&modes) << " ospeed " << ::cfgetospeed(&modes) << " cc";
  for (cc_t c : modes.c_cc) text << ' ' << int(c);
  return text.str();
}

// Ends the visit by `end` (a hang-up), then checks that it ended as a quit
// soon after: it must not sleep on as if the player were still there. Its
// sleep is judged, not the time on the wall, which a busy machine stretches.
void expect_quit_soon_after(Child& visit, const std::function<void()>& end) {
  const std::optional<testing::TaskFigures> before = testing::process_figures(visit.pid());
  ASSERT_TRUE(before);
  end();
  ASSERT_TRUE(visit.await_end(10s)) << visible(visit.output());
  const testing::TaskSpan after = *testing::process_figures(visit.pid()) - *before;
  EXPECT_EQ(visit.wait(), 0);
  EXPECT_LT(after.asleep(), 3s) << after;
}

// A pseudo-terminal whose master side the test can close, to hang up on the
// program. A spare slave descriptor keeps the line up until then.
class HangUpLine {
 public:
  HangUpLine() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
    char name[128];
    if (::ptsname_r(master_, name, sizeof name) != 0) return;
    slave_path_ = name;
    keeper_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios modes{};
    ::tcgetattr(keeper_, &modes);
    ::cfmakeraw(&modes);
    ::tcsetattr(keeper_, TCSANOW, &modes);
  }
  ~HangUpLine() { hang_up(); }
  const std::string& slave_path() const { return slave_path_; }
  bool wait_for(const std::string& needle, std::chrono::milliseconds timeout = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (received_.find(needle) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left <= 0ms || master_ < 0) return false;
      pollfd watched{master_, POLLIN, 0};
      if (::poll(&watched, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[4096];
      const ssize_t got = ::read(master_, buffer, sizeof buffer);
      if (got > 0) received_.append(buffer, static_cast<std::size_t>(got));
    }
    return true;
  }
  void hang_up() {
    if (keeper_ >= 0) ::close(keeper_);
    if (master_ >= 0) ::close(master_);
    keeper_ = master_ = -1;
  }

 private:
  int master_ = -1;
  int keeper_ = -1;
  std::string slave_path_;
  std::string received_;
};

// ---- visits on a pseudo-terminal as COM1 -----------------------------------

// Every CR LF of the text turned into a LF alone, as a Linux editor or a host
// game built for Linux writes its files.
std::string with_lf_line_ends(const std::string& text) {
  std::string lf;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    lf += text[i];
  }
  return lf;
}

// One visit on two boards: one whose files have DOS line ends, and one whose
// files were all written on Linux (LF alone). The player sees the same
// visit, and what the program writes ends its lines with CR LF.
TEST(DoorOnSerialLine, AnsiVisitPagesForwardAndBackThenLaunches) {
  for (const bool lf_files : {false, true}) {
    SCOPED_TRACE(lf_files ? "files with LF line ends" : "files with CR LF line ends");
    Board board{module_list()};
    if (lf_files) {
      const std::string program_dir = kProgramFolder;
      board.write(program_dir + "/vantorix.cfg", "C:\\DOORS\\MENU\\\nC:\\LORD\\\n");
      board.write(program_dir + "/4THPARTY.DAT", with_lf_line_ends(module_list()));
      board.write(program_dir + "/vantorix.007", "0\n8\n0\n1\n0\n");
      board.write(board.drop_name("7"), with_lf_line_ends(DropSettings().text()));
    } else {
      board.write_drop("7", {});
    }
    PtyPair line;
    give_line_odd_settings(line.slave_path());
    const std::string settings_before = line_settings(line.slave_path());

    Child visit = Child::spawn_piped(board.visit("7", line.slave_path()), "", true);
    std::string expected = ansi_page(0);
    ASSERT_TRUE(line.wait_for(kPrompt)) << visible(line.received()) << visit.output();
    // The first page, byte for byte, with nothing before it.
    line.drain(100ms);
    EXPECT_EQ(visible(line.received()), visible(expected));

    // 9 pages forward, q (taken as Q) back, 3 picks the third entry.
    const std::pair<std::string, std::string> steps[] = {
        {"9", echo("9") + kLaunchNotice + ansi_page(8)},
        {"q", echo("Q") + ansi_page(0)},
        {"3", echo("3") + kLaunchNotice + kLeave},
    };
    for (const auto& [key, answer] : steps) {
      line.write(key);
      expected += answer;
      if (!line.wait_for(expected, 5s)) break;
    }
    EXPECT_EQ(visit.wait(10s), 0);
    line.drain(100ms);
    // The whole visit; nothing follows the last CR LF CR LF.
    EXPECT_EQ(visible(line.received()), visible(expected));

    EXPECT_EQ(board.batch("7"),
              "@ECHO OFF\r\nCD C:\\LORD\\.\r\nCALL C:\\LORD\\IGM\\MOD3.EXE 7 /N7\r\n"
              "CD C:\\DOORS\\MENU\\.\r\n");
    const std::string drop = board.drop("7");
    const std::vector<std::string> lines = crlf_split(drop);
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kDropLinesWritten)) << drop;
    const std::string& minutes = lines[kDropMinutesLine - 1];
    EXPECT_TRUE(minutes == "30" || minutes == "29") << minutes;  // a minute may turn
    EXPECT_EQ(drop, DropSettings().rewritten(minutes));
    EXPECT_EQ(line_settings(line.slave_path()), settings_before);

    // The operator's copy is plain text on a screen that is not a terminal.
    const std::string local = visit.output();
    EXPECT_EQ(local.find('\x1b'), std::string::npos);
    EXPECT_NE(local.find("  Other Options\n" + kRule), std::string::npos);
    EXPECT_NE(local.find("  Whats your pleasure? : [Q] :9"), std::string::npos);
    EXPECT_NE(local.find("  (1) Inn\n  (2) Module 2\n  (3) Redx\n"), std::string::npos);
  }
}

// The console holds its output in a buffer; were it not written out before
// the key wait sleeps, the operator would see each page only when the visit
// next wakes (a key, or the turn of the shown minute), long after the player.
TEST(DoorOnSerialLine, LocalScreenKeepsUpWithTheLine) {
  Board board{module_list()};
  board.write_drop("7", {});
  PtyPair line;

  Child visit = Child::spawn_piped(board.visit("7", line.slave_path()), "", true);
  const std::pair<std::string, std::string> steps[] = {
      {"", "  Whats your pleasure? : [Q] :"},
      {"9", "Module 10\n\n  Whats your pleasure? : [Q] :"},
  };
  std::string expected = ansi_page(0);
  for (const auto& [key, local_text] : steps) {
    SCOPED_TRACE(local_text);
    if (!key.empty()) {
      line.write(key);
      expected += echo(key) + kLaunchNotice + ansi_page(8);
    }
    ASSERT_TRUE(line.wait_for(expected));
    const auto on_the_line = std::chrono::steady_clock::now();
    ASSERT_TRUE(visit.wait_for(local_text, 5s));
    // Far from the few milliseconds it takes, and from the wait for a wake-up.
    EXPECT_LT(std::chrono::steady_clock::now() - on_the_line, 3s);
  }
}

// A player who holds the line with XOFF holds back only the player's copy:
// what the local screen was given before the held send is on it meanwhile
// (in plain mode the header's title, since clearing sends nothing there).
TEST(DoorOnSerialLine, LocalScreenShowsWhatWasDrawnWhileThePlayerHoldsTheLine) {
  Board board{module_list()};
  DropSettings plain;
  plain.graphics = "0";
  board.write_drop("7", plain);
  board.write(std::string(kProgramFolder) + "/vantorix.007", "0\r\n8\r\n0\r\n1\r\n1\r\n");
  PtyPair line;
  line.write("\x13");  // XOFF before the first byte goes out

  Child visit = Child::spawn_piped(board.visit("7", line.slave_path()), "", true);
  EXPECT_TRUE(visit.wait_for("  Other Options", 5s)) << visit.output();
  line.drain(100ms);
  EXPECT_EQ(line.received(), "");
  line.write("\x11\r");  // XON, then Enter to leave
  EXPECT_TRUE(line.wait_for("Whats your pleasure? : [Q] :")) << visible(line.received());
  EXPECT_EQ(visit.wait(10s), 0);
  EXPECT_EQ(board.batch("7"), kQuitBatch);
}

TEST(DoorOnSerialLine, EnterOnTheFirstPageQuitsWithTheOneLineBatch) {
  Board board{module_list()};
  board.write_drop("7", {});
  board.write(batch_name("7"), "CALL OLD.EXE\r\n");  // an earlier run's batch is replaced
  PtyPair line;
  const std::string settings_before = line_settings(line.slave_path());

  Child visit = Child::spawn_piped(board.visit("7", line.slave_path()), "", true);
  ASSERT_TRUE(line.wait_for(kPrompt)) << visible(line.received());
  line.write("\r");
  EXPECT_EQ(visit.wait(10s), 0);
  line.drain(100ms);
  EXPECT_EQ(visible(line.received()), visible(ansi_page(0) + echo("Q") + kLeave));
  EXPECT_EQ(board.batch("7"), kQuitBatch);
  EXPECT_EQ(crlf_split(board.drop("7")).size(), static_cast<std::size_t>(kDropLinesWritten));
  EXPECT_EQ(line_settings(line.slave_path()), settings_before);
}

TEST(DoorOnSerialLine, PlainModeSendsTheSameScreensWithoutASingleEscape) {
  Board board{module_list()};
  DropSettings plain;
  plain.graphics = "0";
  board.write_drop("7", plain);
  PtyPair line;

  Child visit = Child::spawn_piped(board.visit("7", line.slave_path()), "", true);
  std::string expected = without_escapes(ansi_page(0));
  ASSERT_TRUE(line.wait_for(expected)) << visible(line.received());
  const std::pair<std::string, std::string> steps[] = {
      {"9", "9" + without_escapes(kLaunchNotice + ansi_page(8))},
      {"?", "?" + without_escapes(ansi_page(8))},
      {"Q", "Q" + without_escapes(ansi_page(0))},
      {"2", "2" + without_escapes(kLaunchNotice) + kLeave},
  };
  for (const auto& [key, answer] : steps) {
    line.write(key);
    expected += answer;
    if (!line.wait_for(expected, 5s)) break;
  }
  EXPECT_EQ(visit.wait(10s), 0);
  line.drain(100ms);
  EXPECT_EQ(line.received().find('\x1b'), std::string::npos) << visible(line.received());
  EXPECT_EQ(visible(line.received()), visible(expected));
  EXPECT_EQ(crlf_split(board.batch("7"))[2], "CALL C:\\LORD\\IGM\\MOD2.EXE 7 /N7");
}

TEST(DoorOnSerialLine, PlayerHangingUpAtThePromptEndsTheVisitAsAQuit) {
  Board board{module_list()};
  board.write_drop("7", {});
  HangUpLine line;
  ASSERT_FALSE(line.slave_path().empty());

  // As a session leader without a terminal the program would take the line
  // as its controlling terminal if it opened it carelessly, and the hang-up
  // would then kill it instead of ending the visit.
  ChildOptions options = board.visit("7", line.slave_path());
  options.own_session = true;
  Child visit = Child::spawn_piped(options, "", true);
  ASSERT_TRUE(line.wait_for(kPrompt));
  expect_quit_soon_after(visit, [&] { line.hang_up(); });
  EXPECT_EQ(board.batch("7"), kQuitBatch);
  const std::vector<std::string> lines = crlf_split(board.drop("7"));
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kDropLinesWritten));
  EXPECT_TRUE(lines[kDropMinutesLine - 1] == "30" || lines[kDropMinutesLine - 1] == "29")
      << lines[kDropMinutesLine - 1];
}

TEST(DoorOnSerialLine, ASignalAtThePromptRestoresTheLineAndWritesNothing) {
  Board board{module_list()};
  board.write_drop("7", {});
  PtyPair line;
  give_line_odd_settings(line.slave_path());
  const std::string settings_before = line_settings(line.slave_path());
  const auto files_before = board.files();

  // SIGHUP is the player's hang-up, a quit (signals_test).
  for (int signal_number : {SIGTERM, SIGQUIT}) {
    SCOPED_TRACE(signal_number);
    line.clear();
    Child visit = Child::spawn_piped(board.visit("7", line.slave_path()), "", true);
    ASSERT_TRUE(line.wait_for(kPrompt));
    ::kill(visit.pid(), signal_number);
    visit.wait(10s);
    EXPECT_EQ(line_settings(line.slave_path()), settings_before);
    EXPECT_EQ(board.files(), files_before);
  }
}

// The line on the program's own standard streams, as a Linux board hands a
// door its connection; the player ends the connection at the prompt.
TEST(DoorOnStandardStreams, EndOfInputAtThePromptEndsTheVisitAsAQuit) {
  Board board{module_list()};
  DropSettings settings;
  settings.rate = "0";
  board.write_drop("4", settings);

  // Without a controlling terminal the program has no local console, so the
  // test's own terminal is left alone.
  ChildOptions options = board.visit("4", "stdio");
  options.own_session = true;
  Child visit = Child::spawn_piped(options, "", true);
  ASSERT_TRUE(visit.wait_for(kPrompt)) << visible(visit.output());
  EXPECT_EQ(visible(visit.output()), visible(ansi_page(0)));
  expect_quit_soon_after(visit, [&] { visit.close_input(); });
  // The line counts as lost from the end of input on, so the last texts are
  // given up rather than sent into a connection that has gone.
  EXPECT_EQ(visible(visit.output()), visible(ansi_page(0)));
  EXPECT_EQ(board.batch("4"), kQuitBatch);
  const std::vector<std::string> lines = crlf_split(board.drop("4"));
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kDropLinesWritten));
  EXPECT_TRUE(lines[kDropMinutesLine - 1] == "30" || lines[kDropMinutesLine - 1] == "29")
      << lines[kDropMinutesLine - 1];
}

// ---- visits on the local keyboard alone ------------------------------------

TEST(DoorOnLocalKeyboard, KeysFromStandardInputQuitOrPick) {
  struct Case {
    const char* name;
    std::string port;
    std::string driver;
    std::string rate;
    std::string keys;
    std::string batch;
  };
  const Case cases[] = {
      {"port 0, quit", "0", "DIRECT", "38400", "q", kQuitBatch},
      {"port 0, pick", "0", "DIRECT", "38400", "2",
       "@ECHO OFF\r\nCD C:\\LORD\\.\r\nCALL C:\\LORD\\IGM\\MOD2.EXE 5 /N5\r\nCD "
       "C:\\DOORS\\MENU\\.\r\n"},
      {"port 0, next page then pick", "0", "DIRECT", "38400", "9x1",
       "@ECHO OFF\r\nCD C:\\LORD\\.\r\nCALL C:\\LORD\\IGM\\MOD9.EXE 5 /N5\r\nCD "
       "C:\\DOORS\\MENU\\.\r\n"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    Board board{module_list()};
    DropSettings settings;
    settings.port = test.port;
    settings.driver = test.driver;
    settings.rate = test.rate;
    board.write_drop("5", settings);
    PtyPair line;

    Child visit = Child::spawn_piped(board.visit("5", line.slave_path()), test.keys);
    EXPECT_EQ(visit.wait(10s), 0);
    EXPECT_EQ(board.batch("5"), test.batch);
    EXPECT_EQ(crlf_split(board.drop("5")).size(), static_cast<std::size_t>(kDropLinesWritten));
    EXPECT_EQ(line.drain(100ms), "");

    const std::string local = visit.output();
    EXPECT_EQ(local.rfind("\f\n\n  Other Options\n", 0), 0u) << local;
    EXPECT_NE(local.find("  (9) More Other Places\n\n  Whats your pleasure? : [Q] :"),
              std::string::npos);
    EXPECT_EQ(local.find('\x1b'), std::string::npos);
    EXPECT_EQ(local.substr(local.size() - 2), "\n\n");
  }
}

// ---- the player's time -----------------------------------------------------

TEST(DoorTime, TimeRunningOutOrSpentIsWrittenBack) {
  const std::string faketime = find_on_path("faketime");
  ASSERT_FALSE(faketime.empty()) << "faketime is not installed (Debian package faketime)";
  const std::string env = find_on_path("env");
  ASSERT_FALSE(env.empty()) << "env is not installed (Debian package coreutils)";
  struct Case {
    const char* name;
    std::string fake_time;  // the clock the visit starts with
    // The clock set once the prompt is out, "" for none: the time the visit
    // spends is its own clock's from its start, whenever the machine lets
    // it start.
    std::string later;
    std::string minutes;
    bool quit;  // false: wait for the time-out
    std::string minutes_left;
  };
  const Case cases[] = {
      // Stopped one second and a half before the hour turns in its
      // rounding, with one minute left, the clock runs on once the prompt
      // is out: the hour rolls over and the minute is gone.
      {"time-out across the hour", "2026-01-01 10:59:58", "@2026-01-01 10:59:58", "1", false, "0"},
      {"no minutes at all", "@2026-01-01 10:20:00", "", "0", false, "0"},
      {"minutes already overdrawn", "@2026-01-01 10:20:00", "", "-3", false, "-3"},
      // Four and a half minutes on the visit's clock between its start and
      // the key, four of them whole.
      {"minutes spent at the prompt", "2026-01-01 10:00:00", "@2026-01-01 10:04:30", "30", true,
       "26"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    Board board{module_list()};
    DropSettings settings;
    settings.minutes = test.minutes;
    board.write_drop("1", settings);
    PtyPair line;
    // The visit's clock read from a file on each look, so that the test can
    // set it (a clock stands still until set to run, "@...").
    e2e::TempDir clock;
    const auto set_clock = [&clock](const std::string& time) {
      clock.write("next", time + "\n");
      ASSERT_EQ(::rename(clock.file("next").c_str(), clock.file("now").c_str()), 0);
    };
    set_clock(test.fake_time);

    ChildOptions options = board.visit("1", line.slave_path());
    options.argv.insert(options.argv.begin(),
                        {faketime, "-f", test.fake_time, env, "-u", "FAKETIME",
                         "FAKETIME_NO_CACHE=1", "FAKETIME_TIMESTAMP_FILE=" + clock.file("now")});
    // A sanitizer runtime must otherwise be loaded ahead of the preloaded clock.
    options.env["ASAN_OPTIONS"] = "verify_asan_link_order=0";
    Child visit = Child::spawn_piped(options, "", true);
    ASSERT_TRUE(line.wait_for(kPrompt)) << visible(line.received()) << visit.error_output();
    if (!test.later.empty()) set_clock(test.later);
    if (test.quit) line.write("Q");
    EXPECT_EQ(visit.wait(10s), 0);
    line.drain(100ms);

    const std::string tail = test.quit ? kPrompt + echo("Q") + kLeave
                                       : kPrompt + "\r\n\r\n" + kWhite + kTimeOutWarning + kLeave;
    const std::string& received = line.received();
    EXPECT_TRUE(received.size() >= tail.size() &&
                received.compare(received.size() - tail.size(), tail.size(), tail) == 0)
        << visible(received);
    EXPECT_EQ(board.batch("1"), kQuitBatch);
    EXPECT_EQ(board.drop("1"), settings.rewritten(test.minutes_left));
    if (!test.quit) {
      EXPECT_NE(visit.output().find("\n\n" + std::string(kTimeOutWarning) + "\n\n\n"),
                std::string::npos)
          << visit.output();
    }
  }
}

// ---- visits that never begin -----------------------------------------------

TEST(DoorRefused, MessagesOnTheLocalScreenOnlyAndNoFileWritten) {
  struct Case {
    const char* name;
    std::string node;
    std::function<void(const Board&)> arrange;
    std::string message;
    bool after_the_header = false;  // the line was open, the header sent
  };
  const auto drop_for = [](const std::string& node) {
    return [node](const Board& board) { board.write_drop(node, {}); };
  };
  const Case cases[] = {
      {"no configuration file", "3",
       [](const Board& board) {
         board.write_drop("3", {});
         ::unlink(board.file(std::string(kProgramFolder) + "/vantorix.cfg").c_str());
       },
       "Vantorix was never installed!"},
      {"configuration file of one line", "3",
       [](const Board& board) {
         board.write_drop("3", {});
         board.write(std::string(kProgramFolder) + "/vantorix.cfg", "C:\\DOORS\\MENU\\\r\n");
       },
       "Vantorix was never installed!"},
      {"no module list", "3",
       [](const Board& board) {
         board.write_drop("3", {});
         ::unlink(board.file(std::string(kProgramFolder) + "/4THPARTY.DAT").c_str());
       },
       "Vantorix was never installed!", true},
      {"no drop file", "3", [](const Board&) {}, "C:\\LORD\\INFO.3 not found!"},
      {"drop file of 13 lines", "3",
       [](const Board& board) {
         std::vector<std::string> lines = DropSettings().lines();
         lines.pop_back();
         board.write(board.drop_name("3"), crlf_joined(lines));
       },
       "C:\\LORD\\INFO.3 not found!"},
      // A node text that would reach outside the node's own files: here a
      // drop file does wait at the path it names.
      {"node text with a separator", "1/2", [](const Board& board) { board.write_drop("1/2", {}); },
       "Invalid node: 1/2"},
      {"node text with a batch parameter sign", "1%", drop_for("1%"), "Invalid node: 1%"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    Board board{module_list()};
    test.arrange(board);
    PtyPair line;
    give_line_odd_settings(line.slave_path());
    const std::string settings_before = line_settings(line.slave_path());
    const auto files_before = board.files();

    Child visit = Child::spawn_piped(board.visit(test.node, line.slave_path()), "");
    EXPECT_EQ(visit.wait(10s), 0);
    const std::string& received = line.drain(100ms);
    if (test.after_the_header) {
      // The player has seen the header, but never the message.
      EXPECT_EQ(visible(received), visible(kHeader));
      EXPECT_EQ(visit.output().substr(visit.output().size() - test.message.size() - 2),
                "\f" + test.message + "\n");
    } else {
      EXPECT_EQ(received, "");
      EXPECT_EQ(visit.output(), "\f" + test.message + "\n");
    }
    EXPECT_EQ(board.files(), files_before);
    EXPECT_EQ(line_settings(line.slave_path()), settings_before);
  }
}

// ---- waiting costs next to nothing -----------------------------------------

TEST(DoorIdle, WaitingAtThePromptUsesLittleCpu) {
  struct Case {
    const char* name;
    std::string port;
    bool keyboard_open;
  };
  const Case cases[] = {
      {"player on a serial line, keyboard idle", "1", true},
      {"local keyboard at end of input", "0", false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    Board board{module_list()};
    DropSettings settings;
    settings.port = test.port;
    board.write_drop("2", settings);
    PtyPair line;

    Child visit = Child::spawn_piped(board.visit("2", line.slave_path()), "", test.keyboard_open);
    ASSERT_TRUE(visit.wait_for("Whats your pleasure? : [Q] :"));
    const std::optional<testing::TaskFigures> from = testing::process_figures(visit.pid());
    ASSERT_TRUE(from);
    std::this_thread::sleep_for(2s);
    const testing::TaskSpan waiting = *testing::process_figures(visit.pid()) - *from;
    std::cout << "[ figures  ] at the prompt: " << waiting << "\n";
    // A visit that polled instead of sleeping would want a processor, or
    // wake up, all of the time, however busy the machine; how little a
    // sleeping one takes is the benchmark's figure.
    EXPECT_LT(waiting.runnable() * 2, waiting.wall) << waiting;
    EXPECT_LE(waiting.sleeps, 4) << waiting;
    // The visit is still there, waiting.
    EXPECT_EQ(board.batch("2"), "<none>");
  }
}

// ---- a full disk --------------------------------------------------------------

// The program directory on a small file system of its own, filled to its last
// byte before the visit, as on a board whose disk has run full.
class DoorOnFullDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    program_dir_ = board.file(kProgramFolder);
    if (::mount("tmpfs", program_dir_.c_str(), "tmpfs", 0, "size=48k") != 0) {
      GTEST_SKIP() << "cannot mount a tmpfs here (errno " << errno << ")";
    }
    mounted_ = true;
    // The mount hides what the board had put there.
    board.write(std::string(kProgramFolder) + "/vantorix.cfg",
                "C:\\DOORS\\MENU\\\r\nC:\\LORD\\\r\n");
    board.write(std::string(kProgramFolder) + "/4THPARTY.DAT", module_list());
  }

  void TearDown() override {
    if (!mounted_) return;
    if (::umount(program_dir_.c_str()) != 0) {
      ADD_FAILURE() << "umount: errno " << errno;
      ::umount2(program_dir_.c_str(), MNT_DETACH);
    }
  }

  // Writes a filler file until not one more byte fits.
  void fill_up() {
    const int fd = ::open((program_dir_ + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    const std::string chunk(4096, 'f');
    for (std::size_t size : {chunk.size(), std::size_t{1}}) {
      while (::write(fd, chunk.data(), size) == static_cast<ssize_t>(size)) {
      }
    }
    const int write_errno = errno;
    ::close(fd);
    ASSERT_EQ(write_errno, ENOSPC);
  }

  std::vector<std::string> program_dir_names() const {
    std::vector<std::string> names;
    DIR* listing = ::opendir(program_dir_.c_str());
    if (listing == nullptr) return names;
    while (const dirent* entry = ::readdir(listing)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(listing);
    std::sort(names.begin(), names.end());
    return names;
  }

  Board board{module_list()};
  std::string program_dir_;
  bool mounted_ = false;
};

// The launch batch is shared by every node: when this visit's cannot be
// written, the one an earlier player left must not stay for the wrapper
// batch to run on this player's session.
TEST_F(DoorOnFullDisk, ABatchThatCannotBeWrittenLeavesNoEarlierBatchBehind) {
  board.write_drop("7", {});
  board.write(batch_name("7"),
              "@ECHO OFF\r\nCD C:\\LORD\\.\r\nCALL C:\\LORD\\IGM\\MOD5.EXE 2 /N2\r\n"
              "CD C:\\DOORS\\MENU\\.\r\n");
  fill_up();
  const std::string drop_before = board.drop("7");
  PtyPair line;

  Child visit = Child::spawn_piped(board.visit("7", line.slave_path()), "", true);
  ASSERT_TRUE(line.wait_for(kPrompt)) << visible(line.received()) << visit.output();
  line.write("3");
  EXPECT_EQ(visit.wait(10s), 0);
  line.drain(100ms);

  // The notice was the last the player got; the operator got the message.
  EXPECT_EQ(visible(line.received()), visible(ansi_page(0) + echo("3") + kLaunchNotice));
  const std::string local = visit.output();
  EXPECT_TRUE(local.ends_with("\fVantorix was never installed!\n")) << local;
  EXPECT_EQ(board.batch("7"), "<none>");
  EXPECT_EQ(program_dir_names(),
            (std::vector<std::string>{"4THPARTY.DAT", "filler", "vantorix.cfg"}));
  EXPECT_EQ(board.drop("7"), drop_before);
}

// ---- the board's own pseudo-terminal as the player's connection -------------

// A board that runs its doors on a pseudo-terminal makes it the door's
// standard streams and its controlling terminal at once. The local console
// would then be the player's connection: there must be none, and the player
// receives the remote stream and nothing else, however the visit ends.
namespace own_terminal {

bool bare_line_feed(const std::string& bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) return true;
  }
  return false;
}

// Marks of the local screen's copy: its bright colours (SGR 90-97), its form
// feed, its bare line ends.
void expect_remote_only(const std::string& bytes) {
  EXPECT_FALSE(bare_line_feed(bytes)) << visible(bytes);
  EXPECT_EQ(bytes.find("\x1b[0;9"), std::string::npos) << visible(bytes);
  EXPECT_EQ(bytes.find('\f'), std::string::npos) << visible(bytes);
}

ChildOptions visit_on_own_terminal(const Board& board, const std::string& node) {
  DropSettings settings;
  settings.rate.assign(1, '0');
  board.write_drop(node, settings);
  return board.visit(node, "stdio");
}

}  // namespace own_terminal

TEST(DoorOnItsOwnTerminal, KeysQuitOrPickAndThePlayerGetsOnlyTheRemoteStream) {
  using namespace own_terminal;
  const struct {
    const char* what;
    std::string key;
    std::string tail;  // empty: not compared
  } cases[] = {
      {"quit", "Q", echo("Q") + kLeave},
      {"pick", "2", ""},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    Board board{module_list()};
    Child visit = Child::spawn_on_pty(visit_on_own_terminal(board, "4"));
    ASSERT_TRUE(visit.wait_for(kPrompt)) << visible(visit.output());
    EXPECT_EQ(visible(visit.output()), visible(ansi_page(0)));
    visit.write(test.key);
    EXPECT_EQ(visit.wait(10s), 0);
    if (!test.tail.empty()) {
      EXPECT_EQ(visible(visit.output()), visible(ansi_page(0) + test.tail));
      EXPECT_EQ(board.batch("4"), kQuitBatch);
    } else {
      EXPECT_EQ(visible(visit.output()).rfind(visible(ansi_page(0) + echo("2")), 0), 0u);
      EXPECT_EQ(crlf_split(board.batch("4"))[2], "CALL C:\\LORD\\IGM\\MOD2.EXE 4 /N4");
    }
    expect_remote_only(visit.output());
  }
}

TEST(DoorOnItsOwnTerminal, TimeRunningOutEndsTheVisit) {
  using namespace own_terminal;
  const std::string faketime = find_on_path("faketime");
  ASSERT_FALSE(faketime.empty()) << "faketime is not installed (Debian package faketime)";
  Board board{module_list()};
  DropSettings settings;
  settings.rate = "0";
  settings.minutes = "0";
  board.write_drop("4", settings);
  ChildOptions options = board.visit("4", "stdio");
  options.argv.insert(options.argv.begin(), {faketime, "-f", "@2026-01-01 10:20:00"});
  options.env["ASAN_OPTIONS"] = "verify_asan_link_order=0";
  Child visit = Child::spawn_on_pty(options);
  EXPECT_EQ(visit.wait(10s), 0);
  EXPECT_EQ(visible(visit.output()),
            visible(ansi_page(0) + "\r\n\r\n" + kWhite + kTimeOutWarning + kLeave));
  expect_remote_only(visit.output());
  EXPECT_EQ(board.batch("4"), kQuitBatch);
  EXPECT_EQ(board.drop("4"), settings.rewritten("0"));
}

// The hang-up also raises SIGHUP, the terminal being the controlling one:
// it ends the visit as a quit all the same, files written.
TEST(DoorOnItsOwnTerminal, HangUpAtThePromptIsAQuit) {
  using namespace own_terminal;
  Board board{module_list()};
  Child visit = Child::spawn_on_pty(visit_on_own_terminal(board, "4"));
  ASSERT_TRUE(visit.wait_for(kPrompt)) << visible(visit.output());
  expect_remote_only(visit.output());
  expect_quit_soon_after(visit, [&] { visit.hang_up_pty(); });
  EXPECT_EQ(board.batch("4"), kQuitBatch);
  const std::vector<std::string> lines = crlf_split(board.drop("4"));
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kDropLinesWritten));
  const std::string& minutes = lines[kDropMinutesLine - 1];
  EXPECT_TRUE(minutes == "30" || minutes == "29") << minutes;
}

}  // namespace
}  // namespace vantorix
