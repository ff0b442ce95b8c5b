// The door visit on the test doubles: start-up, the menu's pages and keys,
// the time watch, and the files and texts of leaving.
#include "door/visit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/text_conventions.h"
#include "door/module_menu.h"
#include "door/visit_startup.h"
#include "testing/clock_waiter.h"
#include "testing/drop_file.h"
#include "testing/memory_file_system.h"
#include "testing/recorded_console.h"
#include "testing/recorded_log.h"
#include "testing/recorded_remote_line.h"
#include "testing/settable_clock.h"
#include "testing/visit_bench.h"

namespace vantorix {
namespace {

using std::chrono::milliseconds;
using testing::ClockWaiter;
using testing::crlf_lines;
using testing::kGameDir;
using testing::kLaunchBatch;
using testing::kModuleList;
using testing::kProgramDir;
using testing::kReturnBatch;
using testing::MemoryFileSystem;
using testing::numbered_modules;
using testing::RecordedConsole;
using testing::RecordedRemoteLine;
using testing::SettableClock;

// The wrapper batch as an earlier install wrote it: all nodes share one
// launch batch.
const std::string kOldWrapper =
    ":START\r\n@ECHO OFF\r\nCD C:\\DOORS\\MENU\\.\r\nCALL VANTORIX.EXE %1\r\n"
    "IF EXIST C:\\DOORS\\MENU\\!IGMRUN!.BAT CALL C:\\DOORS\\MENU\\!IGMRUN!.BAT\r\n"
    "CD C:\\LORD\\.\r\n";
// page() and the byte-for-byte cases below compare against this copy of the rule, so a change of
// its length or characters in the program has to be made here as well.
const std::string kRule = "-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-";
// ANSI colour sequences as the remote line gets them. Each begins with 0 or 1, and the local
// screen shows the same places as a number in braces: kG is matched by {2}, kLG by {10}, kW by
// {15} and kR by {4}. A test that compares both sides needs the pair changed together.
const std::string kG = "\x1b[0;32m";
const std::string kLG = "\x1b[1;32m";
const std::string kW = "\x1b[1;37m";
const std::string kR = "\x1b[0;31m";
// Compared letter for letter on the local screen and on the line, spelling included.
const std::string kWarning = "  (*** WARNING!!! GOD IS GOING TO STRIKE YOU UNCONSIOUS ***)";

// The node of these visits is on a FOSSIL driver unless a test says not.
struct DropFile : testing::DropFile {
  // Just the driver is set here. The tests that expect port 1, 38400 bps and 30 minutes rest on
  // what the base class gives by default, so a changed default there shows up as failures in this
  // file.
  DropFile() { driver = "FOSSIL"; }
};

// Five lines that all begin with a semicolon, so the list holds no command line at all. The
// empty-list test expects it to show the same page as an empty file.
std::string module_template() {
  return crlf_lines(
      {";-=-=-=-= VANTORIX 4TH PARTY SOFTWARE OPTION =-=-=-",
       ";Example of correct usage:", ";C:\\LORD\\4TH\\PROGRAM.EXE <PARMS>  (* = Node #)",
       ";`9Name `3As `3It `2Appears `%to `2Users", ";(Yes two lines are needed for each app)"});
}

// Carries the addition over seconds, minutes and hours by advancing a clock of its own, so the
// result turns over just as the visit's clock does and the fixture's clock is not moved.
TimeOfDay later(TimeOfDay time, milliseconds by) {
  SettableClock clock;
  clock.set(time.hours, time.minutes, time.seconds, time.hundredths);
  clock.advance(by);
  return clock.now();
}

// Console, files, clock, line, waiter and log come from the bench and live for one test. A test
// that loops over cases either builds fresh doubles for each case or clears the shared console's
// record first, since what an earlier case left there would count in the next one's comparison.
class Visit : public ::testing::Test, public testing::VisitBench {
 protected:
  // The bench gets a temporary drop file because a base class is constructed before the members:
  // `drop` does not exist yet at this point. Both start with the same values.
  Visit() : VisitBench(DropFile{}) {}

  // The start-up files are read before run_door begins, since the read is its argument. Files a
  // test wants start-up to see must therefore be in place before this call; a later change, made
  // from a poll hook, reaches what the visit itself reads, such as the module list.
  void run(std::string_view node = "3") {
    DoorPlatform platform{console, files, clock, line, waiter, log};
    run_door(read_visit_files(node, platform.files), platform);
  }

  // Every sleep lasts until the shown minute changes, and no longer; the
  // first pass of a key wait comes without one.
  void expect_each_sleep_ends_as_the_minute_turns() const {
    // Checks the waits recorded so far by the shared waiter, so a test calls this after its
    // visits. A wait of zero is left out because no time passes in it.
    for (const auto& wait : waiter.waits()) {
      if (wait.timeout == milliseconds(0)) continue;
      // Ten milliseconds are one hundredth of a second, the smallest step of a TimeOfDay, so this
      // is the last moment still spent asleep. A wait from 12:00:00.30 should last 59.2 seconds:
      // at 12:00:59.49 the clock still shows 12:00, and at 12:00:59.50 it shows 12:01.
      const TimeOfDay last_asleep = later(wait.at, wait.timeout - milliseconds(10));
      EXPECT_EQ(clock_minute(last_asleep), clock_minute(wait.at))
          << wait.at.minutes << ":" << wait.at.seconds << "." << wait.at.hundredths << " + "
          << wait.timeout.count();
      // The other half of the rule: a sleep that ended a hundredth early would wake the visit with
      // the minute unchanged, and the time check would have nothing new to see.
      EXPECT_NE(clock_minute(later(wait.at, wait.timeout)), clock_minute(wait.at))
          << wait.at.minutes << ":" << wait.at.seconds << "." << wait.at.hundredths << " + "
          << wait.timeout.count();
    }
  }

  // Queues a key on the local keyboard once the clock shows hh:mm (after the
  // rounding of the hundredths, as the visit reads it).
  void key_at(int hours, int minutes, std::string key) {
    // The time is compared as text, so the key is given at a poll that happens while exactly this
    // minute shows. A visit that slept through the whole minute would never get it.
    const std::string when = shown_time(hours, minutes);
    // The flag is kept inside the hook between polls, which is why the lambda is mutable. The
    // visit can poll several times within one shown minute, and without the flag each of these
    // polls would queue the key again.
    console.on_poll([this, when, key, given = false]() mutable {
      if (!given && shown_now() == when) {
        given = true;
        console.queue_key(key);
      }
    });
  }

  // The first five characters of the clock text are hh:mm. Seconds and hundredths are zero here,
  // so no rounding can push the expected time into the next minute.
  static std::string shown_time(int hours, int minutes) {
    return clock_text(TimeOfDay{hours, minutes, 0, 0}).substr(0, 5);
  }
  // Goes through the same text as shown_time, rounding included, so half a second before the full
  // minute this already gives the next one.
  std::string shown_now() const { return clock_text(clock.now()).substr(0, 5); }

  static std::string drop_after(const std::string& minutes_line, const DropFile& before) {
    return before.rewritten(minutes_line);
  }

  // The local screen from the last page drawn on.
  std::string last_page() const {
    // A start-up or leaving failure also begins with a form feed, so after one of these the result
    // is the message and not a menu page. With no form feed in the transcript rfind gives npos and
    // substr throws, so something must have been drawn before the call.
    const std::string text = console.transcript();
    return text.substr(text.rfind('\f'));
  }

  // The page as plain text, without colours. `body` brings its own newline before each entry, as
  // slots() builds it, and `after_prompt` takes the echoed key and whatever follows it.
  static std::string page(const std::string& body, const std::string& after_prompt = "") {
    return "\f\n\n  Other Options\n" + kRule + body +
           "\n\n  Whats your pleasure? : [Q] :" + after_prompt;
  }

  // Empty when the batch does not exist, which is a different result from a batch that exists with
  // no content. It looks at node 3's own batch, not at the shared one of an earlier install's
  // wrapper.
  std::optional<std::string> batch() const { return files.content(kLaunchBatch); }

  // A change to this member has no effect by itself. The test has to put its text over info.3 in
  // the files before the visit is read, and the expected rewrite is then made from the same
  // member.
  DropFile drop;
};

// --- start-up ----------------------------------------------------------------

TEST_F(Visit, OpensTheLineWithTheDropFileAndNodeSettings) {
  // In the order of the lines: IRQ 5, word length 7, parity 2, one stop bit, handshake 1. Port,
  // rate and the FOSSIL flag are not in this file but come from the drop file.
  files.put(kProgramDir + "vantorix.003", crlf_lines({"5", "7", "2", "1", "1"}));
  line.queue_bytes("Q");
  run();
  ASSERT_TRUE(line.opened());
  const LineSettings& opened = *line.opened();
  EXPECT_EQ(opened.port, 1);
  EXPECT_EQ(opened.irq, 5);
  EXPECT_EQ(opened.word_length, 7);
  EXPECT_EQ(opened.parity, 2);
  EXPECT_EQ(opened.stop_bits, 1);
  EXPECT_EQ(opened.rate, 38400);
  EXPECT_EQ(opened.handshake, 1);
  EXPECT_EQ(opened.fossil, 1);
  // The order matters more than the middle of the log: the carrier level is set right after the
  // open, before a byte is sent, and nothing follows the close. A quit sets two levels in all,
  // first ignoring the carrier and later dropping the waiting bytes.
  EXPECT_EQ(line.log().front(), "open");
  EXPECT_EQ(line.log()[1], "watch 0");
  EXPECT_EQ(line.log().back(), "close");
  EXPECT_EQ(line.carrier_levels(), (std::vector<CarrierWatch>{CarrierWatch::ignore_carrier,
                                                              CarrierWatch::drop_waiting_bytes}));
}

// None of these nodes has a settings file, so the values that file would give stay at IRQ 0, eight
// data bits, no parity, one stop bit and no handshake. What the drop file gives is taken from it
// for each case.
TEST_F(Visit, DefaultsWithoutNodeSettingsAndDropValuesAsRead) {
  struct Case {
    std::string node;
    DropFile drop;
    std::string settings_file;
    PortNumber port;
    std::int32_t rate;
    std::int16_t fossil;
  };
  // The driver line counts as FOSSIL when it begins with that word in capitals. "FOSSIL driver"
  // therefore gives 1, while "fossil" and the one letter shorter "FOSSI" give 0.
  DropFile fossil_more;
  fossil_more.driver = "FOSSIL driver";
  DropFile lower;
  lower.driver = "fossil";
  DropFile short_name;
  short_name.driver = "FOSSI";
  // A text that is no number reads as 0, and so does an empty one. Neither stops the visit: the
  // line is still opened, with port 0 and rate 0.
  DropFile no_numbers;
  no_numbers.port = "";
  no_numbers.rate = "fast";
  // Both numbers are larger than 32767, the top of a signed 16-bit integer, so a narrower type
  // anywhere on the way to the line would show here as a wrong value.
  DropFile high_rate;
  high_rate.rate = "115200";
  high_rate.port = "99999";
  const Case cases[] = {
      {"7", fossil_more, "vantorix.007", 1, 38400, 1},
      {"12", lower, "vantorix.012", 1, 38400, 0},
      {"123", short_name, "vantorix.123", 1, 38400, 0},
      {"0", no_numbers, "vantorix.000", 0, 0, 1},
      // The port as written, beyond the whole numbers too.
      {"1234", high_rate, "vantorix.", 99999, 115200, 1},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.node);
    MemoryFileSystem node_files;
    node_files.put("vantorix.cfg", crlf_lines({kProgramDir, kGameDir}));
    node_files.put(kGameDir + "info." + test.node, test.drop.text());
    node_files.put(kModuleList, numbered_modules(1));
    RecordedRemoteLine node_line;
    node_line.queue_bytes("Q");
    DoorPlatform node_platform{console, node_files, clock, node_line, waiter};
    run_door(read_visit_files(test.node, node_platform.files), node_platform);
    ASSERT_TRUE(node_line.opened());
    const LineSettings& opened = *node_line.opened();
    EXPECT_EQ(opened.port, test.port);
    EXPECT_EQ(opened.rate, test.rate);
    EXPECT_EQ(opened.fossil, test.fossil);
    EXPECT_EQ(opened.irq, 0);
    EXPECT_EQ(opened.word_length, 8);
    EXPECT_EQ(opened.parity, 0);
    EXPECT_EQ(opened.stop_bits, 1);
    EXPECT_EQ(opened.handshake, 0);
    const auto& reads = node_files.reads();
    // The settings file does not exist, but the attempt to read it is recorded. That shows how the
    // name is formed: the node is padded to three digits, so 7 gives 007 and 12 gives 012, while a
    // node of four digits leaves the extension empty.
    EXPECT_NE(std::find(reads.begin(), reads.end(), kProgramDir + test.settings_file), reads.end());
    // The quit comes at once, so no minute is spent and the file is written back with the minutes
    // it had.
    EXPECT_EQ(node_files.content(kGameDir + "info." + test.node),
              drop_after(test.drop.minutes, test.drop));
  }
}

TEST_F(Visit, NodeSettingsReadUpToAFailureStand) {
  // The file ends after two of its five lines. The two values read are kept and the other three
  // stay at their defaults; a short file neither stops the visit nor throws away what was read
  // before its end.
  files.put(kProgramDir + "vantorix.003", crlf_lines({"9", "7"}));
  line.queue_bytes("Q");
  run();
  ASSERT_TRUE(line.opened());
  EXPECT_EQ(line.opened()->irq, 9);
  EXPECT_EQ(line.opened()->word_length, 7);
  EXPECT_EQ(line.opened()->parity, 0);
  EXPECT_EQ(line.opened()->stop_bits, 1);
  EXPECT_EQ(line.opened()->handshake, 0);
}

TEST_F(Visit, AnsiOnlyForGraphicsModeThree) {
  // The results fit a number rounded to the nearest whole one, halves going to the even neighbour,
  // and then compared with 3. So 3.2 gives ANSI, while 2.5 goes to 2 and 3.5 goes to 4 and neither
  // does. Rounding halves up would turn 2.5 into 3 and break that case.
  const std::pair<std::string, bool> cases[] = {
      {"3", true},    {"03", true}, {"3.2", true}, {"2", false}, {"2.5", false},
      {"3.5", false}, {"4", false}, {"0", false},  {"", false},  {"ANSI", false},
  };
  for (const auto& [graphics, ansi] : cases) {
    SCOPED_TRACE("graphics " + graphics);
    drop.graphics = graphics;
    files.put(kGameDir + "info.3", drop.text());
    RecordedRemoteLine mode_line;
    mode_line.queue_bytes("Q");
    DoorPlatform mode_platform{console, files, clock, mode_line, waiter};
    run_door(read_visit_files("3", mode_platform.files), mode_platform);
    // One escape byte anywhere in what was sent is enough to decide, since a player without ANSI
    // must get none, neither for colours nor for clearing the screen.
    EXPECT_EQ(mode_line.sent_bytes().find('\x1b') != std::string::npos, ansi);
  }
}

TEST_F(Visit, StartUpFailuresAreToldLocallyAndLeaveNothingToRun) {
  struct Case {
    std::string name;
    std::optional<std::string> configuration;
    std::optional<std::string> drop_file;
    std::string message;
    bool drop_file_looked_for;
  };
  // One line short of the fourteen that start-up reads. A drop file that ends early is treated
  // like one that is missing, so the player's values are never taken from half a file.
  DropFile thirteen;
  auto thirteen_lines = thirteen.lines();
  thirteen_lines.pop_back();
  // A configuration needs both its lines, the program directory and the game directory, so one
  // line counts as never installed just as a missing file does. The missing drop file is named in
  // capitals because there is no spelling on the disk to take.
  const Case cases[] = {
      {"no configuration", std::nullopt, drop.text(), "Vantorix was never installed!", false},
      {"configuration of one line", crlf_lines({kProgramDir}), drop.text(),
       "Vantorix was never installed!", false},
      {"empty configuration", "", drop.text(), "Vantorix was never installed!", false},
      {"no drop file", crlf_lines({kProgramDir, kGameDir}), std::nullopt,
       "C:\\LORD\\INFO.3 not found!", true},
      // A drop file that is there is named as the disk spells it.
      {"drop file of 13 lines", crlf_lines({kProgramDir, kGameDir}), crlf_lines(thirteen_lines),
       "C:\\LORD\\info.3 not found!", true},
  };
  const std::string earlier_pick = crlf_lines({"@ECHO OFF", "CALL C:\\LORD\\OTHER.EXE 3"});
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    MemoryFileSystem failing_files;
    if (test.configuration) failing_files.put("vantorix.cfg", *test.configuration);
    if (test.drop_file) failing_files.put(kGameDir + "info.3", *test.drop_file);
    failing_files.put(kModuleList, numbered_modules(1));
    // An earlier player's pick, where the wrapper would run it: without the
    // configuration the wrapper's directory is the current one.
    const bool configured = test.drop_file_looked_for;
    const std::string batch = configured ? kLaunchBatch : "!IGM3.BAT";
    failing_files.put(batch, earlier_pick);
    RecordedConsole failing_console;
    RecordedRemoteLine failing_line;
    DoorPlatform failing_platform{failing_console, failing_files, clock, failing_line, waiter};
    run_door(read_visit_files("3", failing_platform.files), failing_platform);
    // The form feed clears the screen first and the message follows in colour 10. The line has not
    // been opened at this point, so the player at the other end sees nothing of it.
    EXPECT_EQ(failing_console.coloured_transcript(), "\f{10}" + test.message + "\n");
    EXPECT_FALSE(failing_line.opened());
    EXPECT_TRUE(failing_line.log().empty());
    EXPECT_TRUE(failing_files.committed().empty());
    // Exactly one removal: the batch the wrapper would run next. Leaving it would make the wrapper
    // start an earlier player's module after a visit that never took place.
    EXPECT_EQ(failing_files.removed(), std::vector<std::string>{batch});
    EXPECT_FALSE(failing_files.exists(batch));
    const std::string wrapper = configured ? kProgramDir + "vantorix.bat" : "vantorix.bat";
    std::vector<std::string> expected_reads = {"vantorix.cfg", wrapper};
    if (test.drop_file_looked_for) expected_reads.push_back(kGameDir + "info.3");
    // The module list is laid out but not read, and neither is the node settings file: reading
    // stops at the step that stops the visit.
    EXPECT_EQ(failing_files.reads(), expected_reads);
  }
}

// Where the configuration's program directory cannot be reached (its drive
// unmapped, or mapped to nothing, the root or a file; a text on no drive, too
// long, no directory, or climbing above its drive's root), the wrapper had
// made the current directory the program's, so the earlier pick there goes;
// under a wrapper that runs an earlier install's shared batch, nothing is touched.
TEST_F(Visit, AProgramDirectoryOutOfReachLeavesNothingToRunWhereTheProgramRuns) {
  const std::string not_found = "\f{10}C:\\LORD\\INFO.3 not found!\n";
  const std::string never_installed = "\f{10}Vantorix was never installed!\n";
  // The loop adds nine characters at a time to the three of the drive and root: 33 rounds give 3 +
  // 297 = 300 characters, so it ends exactly at the length the case name states.
  std::string long_directory = "C:\\";
  while (long_directory.size() < 300) long_directory += "ABCDEFGH\\";
  struct Case {
    std::string name;
    std::string program_dir;
    std::function<void(MemoryFileSystem&)> after_laying_out;
    std::string message;
    bool old_wrapper_here = false;
  };
  // Two messages, by how far the visit gets. Where drive C: itself is broken, the drop file on it
  // cannot be read and start-up stops there. Where just the program directory is out of reach, the
  // drop file is fine, the visit goes on to the first page and the module list is what fails. An
  // unmapped drive adds a line that names the variable to set.
  const Case cases[] = {
      {"drive C: unmapped", kProgramDir, [](MemoryFileSystem& board) { board.unmap_drive('C'); },
       not_found + "Drive C: is not mapped: set VANTORIX_DRIVE_C to its directory\n"},
      {"drive C: mapped to no directory", kProgramDir,
       [](MemoryFileSystem& board) { board.map_drive('C', "/nonexistent"); }, not_found},
      {"drive C: mapped to the root", kProgramDir,
       [](MemoryFileSystem& board) { board.map_drive('C', "/"); }, not_found},
      {"drive C: mapped to a file", kProgramDir,
       [](MemoryFileSystem& board) {
         board.put_host_file("/a-file", "text");
         board.map_drive('C', "/a-file");
       },
       not_found},
      {"program directory on an unmapped drive", "D:\\DOORS\\MENU\\",
       [](MemoryFileSystem& board) { board.unmap_drive('D'); },
       never_installed + "Drive D: is not mapped: set VANTORIX_DRIVE_D to its directory\n"},
      {"program directory a network name", "\\\\SERVER\\SHARE\\", [](MemoryFileSystem&) {},
       never_installed},
      {"program directory of 300 characters", long_directory, [](MemoryFileSystem&) {},
       never_installed},
      {"program directory a device name", "COM1", [](MemoryFileSystem&) {}, never_installed},
      {"program directory a device name as a directory", "COM1\\", [](MemoryFileSystem&) {},
       never_installed},
      {"program directory climbing above its drive's root, which stays there, to nothing",
       "C:\\..\\NOWHERE\\", [](MemoryFileSystem&) {}, never_installed},
      {"drive C: unmapped, an earlier install's wrapper here", kProgramDir,
       [](MemoryFileSystem& board) { board.unmap_drive('C'); },
       not_found + "Drive C: is not mapped: set VANTORIX_DRIVE_C to its directory\n", true},
  };
  const std::string earlier_pick = crlf_lines({"@ECHO OFF", "CALL C:\\LORD\\OTHER.EXE 3"});
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    MemoryFileSystem board;
    board.put("vantorix.cfg", crlf_lines({test.program_dir, kGameDir}));
    board.put(kGameDir + "info.3", drop.text());
    board.put(kModuleList, numbered_modules(3));
    // This wrapper lies in the installed directory, which the case then makes unreachable, or
    // which the configuration does not name. It must not decide which batch is removed.
    board.put(kProgramDir + "vantorix.bat", "the wrapper as installed\r\n");
    // Where the wrapper runs the program: the batches it would run next.
    if (test.old_wrapper_here) board.put("vantorix.bat", kOldWrapper);
    // Both batches are present in every case, so removing the wrong one is noticed just as well as
    // removing none.
    board.put("!IGM3.BAT", earlier_pick);
    board.put("!IGMRUN!.BAT", earlier_pick);
    // The fault comes after the files have been put, so the paths above are laid out while their
    // drives are still as usual.
    test.after_laying_out(board);
    RecordedConsole local;
    RecordedRemoteLine player;
    DoorPlatform board_platform{local, board, clock, player, waiter};
    // Read on its own line, not inside the run_door call, so that the armed removal can be looked
    // at between start-up's reads and the visit.
    const VisitFiles visit_files = read_visit_files("3", board_platform.files);
    // A signal from here on would take it away as well.
    if (!test.old_wrapper_here) {
      EXPECT_EQ(board.removed_on_signal(), std::optional<std::string>("!IGM3.BAT"));
    }
    run_door(visit_files, board_platform);

    const std::string shown = local.coloured_transcript();
    // Some cases draw the page heading before they fail, so the comparison begins at the last
    // clearing of the screen.
    EXPECT_EQ(shown.substr(shown.rfind('\f')), test.message);
    // Under the old wrapper the node's own batch is not what runs next, so it stays. The shared
    // one stays in all cases: where the wrapper here does not name it, nothing in the visit
    // concerns it.
    EXPECT_EQ(board.exists("!IGM3.BAT"), test.old_wrapper_here);
    EXPECT_EQ(board.content("!IGMRUN!.BAT"), earlier_pick);
    EXPECT_TRUE(board.committed().empty());
    // Start-up failures end before the line is opened and so have nothing to close; a visit that
    // got to the page closes its line once.
    EXPECT_EQ(player.closes(), player.opened() ? 1 : 0);
  }
}

// A port whose device cannot be the line: the player is on it and would see
// nothing, so the visit ends before the menu and leaves nothing to run.
TEST_F(Visit, LineThatCannotBeOpenedEndsTheVisitBeforeTheMenu) {
  // The problem becomes the rest of the sentence after the port and its device, and the hint a
  // line of its own. The last case has no hint, and then no empty line may appear in its place.
  const struct {
    LineFault fault;
    std::string problem;
    std::string hint;
  } cases[] = {
      {LineFault::device_missing, "cannot be opened: No such file or directory",
       "Set VANTORIX_COM1 to the node's serial device, or to stdio for the standard streams"},
      {LineFault::no_permission, "cannot be opened: Permission denied",
       "The user the door runs as needs read and write access to /dev/ttyUSB9"},
      {LineFault::rate_not_settable,
       "cannot be opened: 57600 bps is not a rate the FOSSIL rules can set", "Under the FOSSIL"},
      {LineFault::not_configurable, "cannot be configured: Input/output error", ""},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.problem);
    MemoryFileSystem line_files;
    line_files.put("vantorix.cfg", crlf_lines({kProgramDir, kGameDir}));
    line_files.put(kGameDir + "info.3", drop.text());
    line_files.put(kModuleList, numbered_modules(3));
    line_files.put(kLaunchBatch, crlf_lines({"@ECHO OFF", "CALL C:\\LORD\\OTHER.EXE 3"}));
    RecordedConsole line_console;
    line_console.queue_key("1");
    RecordedRemoteLine failing_line;
    failing_line.set_device("/dev/ttyUSB9");
    // The recorded line reports this result when the visit opens it, so the visit learns of the
    // fault from the opening itself and not from a later send.
    LineOpening opening;
    opening.fault = test.fault;
    opening.problem = test.problem;
    opening.hint = test.hint;
    failing_line.set_opening(opening);
    DoorPlatform line_platform{line_console, line_files, clock, failing_line, waiter};
    run_door(read_visit_files("3", line_platform.files), line_platform);

    std::string expected = "\f{10}Port 1 on /dev/ttyUSB9 " + test.problem + "\n";
    if (!test.hint.empty()) expected += test.hint + "\n";
    EXPECT_EQ(line_console.coloured_transcript(), expected);
    // The line is closed although its opening failed, and nothing was sent or watched in between.
    EXPECT_EQ(failing_line.log(), (std::vector<std::string>{"open", "close"}));
    EXPECT_TRUE(line_files.committed().empty());
    // No minute was used and no menu was shown, so the drop file stays as the game wrote it.
    EXPECT_EQ(line_files.content(kGameDir + "info.3"), drop.text());
    EXPECT_EQ(line_files.removed(), std::vector<std::string>{kLaunchBatch});
    EXPECT_FALSE(line_files.exists(kLaunchBatch));
    // The key typed ahead is left alone: no menu ever took it.
    EXPECT_EQ(std::find(line_files.reads().begin(), line_files.reads().end(), kModuleList),
              line_files.reads().end());
  }
}

// A port the drop file writes beyond the whole numbers (a slip of the
// game's sysop) is opened and named by its number as written, never as
// another port's.
TEST_F(Visit, APortBeyondTheWholeNumbersKeepsItsNumber) {
  DropFile far_port = drop;
  far_port.port = "99999";
  files.put(kGameDir + "info.3", far_port.text());
  RecordedRemoteLine failing_line;
  failing_line.set_device("/dev/ttyS99998");
  LineOpening opening;
  opening.fault = LineFault::device_missing;
  opening.problem = "cannot be opened: No such file or directory";
  failing_line.set_opening(opening);
  DoorPlatform line_platform{console, files, clock, failing_line, waiter};
  run_door(read_visit_files("3", line_platform.files), line_platform);

  ASSERT_TRUE(failing_line.opened());
  // Kept in 16 bits the number would turn into another port's: 99999 less 65536 is 34463. The
  // number in the message and the number given to the line both have to be the one written in the
  // drop file.
  EXPECT_EQ(failing_line.opened()->port, 99999);
  EXPECT_EQ(console.coloured_transcript(),
            "\f{10}Port 99999 on /dev/ttyS99998 cannot be opened: No such file or directory\n");
}

// A signal ends the program from outside the visit's own steps: from the
// moment the launch batch is known until this visit has written its own, a
// signal takes the earlier one away; after that it leaves this player's.
TEST_F(Visit, ASignalRemovesTheEarlierLaunchBatchUntilThisVisitWroteItsOwn) {
  std::optional<std::string> armed_at_the_prompt;
  console.on_poll([&] {
    if (!armed_at_the_prompt) {
      armed_at_the_prompt = files.removed_on_signal().value_or("<nothing>");
      console.queue_key("2");
    }
  });
  run();
  EXPECT_EQ(armed_at_the_prompt, kLaunchBatch);
  // Once this visit's own batch is written the removal is no longer armed. If it were, a signal
  // after this point would take away the module the player has just picked.
  EXPECT_EQ(files.removed_on_signal(), std::nullopt);
  EXPECT_EQ(files.content(kLaunchBatch),
            crlf_lines({"@ECHO OFF", "CD C:\\LORD\\.", "CALL CMD2 3", "CD C:\\DOORS\\MENU\\."}));

  // The module list gone: the visit ends early, and the removal stays armed
  // for the failure report's wait.
  MemoryFileSystem early_files;
  // No module list is put here, which is what ends this visit early.
  early_files.put("vantorix.cfg", crlf_lines({kProgramDir, kGameDir}));
  early_files.put(kGameDir + "info.3", drop.text());
  early_files.put(kLaunchBatch, "CALL C:\\LORD\\OTHER.EXE 3\r\n");
  RecordedConsole early_console;
  RecordedRemoteLine early_line;
  DoorPlatform early_platform{early_console, early_files, clock, early_line, waiter};
  run_door(read_visit_files("3", early_platform.files), early_platform);
  // Both hold at the end: the earlier batch has been removed already, and the removal on a signal
  // is still armed. Only a batch of this visit's own disarms it.
  EXPECT_EQ(early_files.removed_on_signal(), kLaunchBatch);
  EXPECT_EQ(early_files.removed(), std::vector<std::string>{kLaunchBatch});
  EXPECT_FALSE(early_files.exists(kLaunchBatch));
}

// Before the first key an earlier pick in the node's own batch becomes the
// quit's one line, so that an end nothing can catch (SIGKILL, a crash) finds
// nothing to run; a missing batch stays missing, one that cannot be replaced
// is logged (every end the program sees still removes it), and an earlier
// install's shared batch, which may be another node's pick on its way, is
// not touched.
TEST_F(Visit, AnEarlierPickIsMadeHarmlessBeforeTheFirstKey) {
  const std::string earlier = "CALL C:\\LORD\\OTHER.EXE 3\r\n";
  const std::string shared_batch = kProgramDir + "!IGMRUN!.BAT";
  struct Case {
    std::string name;
    bool old_wrapper;
    bool earlier_batch;
    bool write_fails;
    std::optional<std::string> at_first_key;
  };
  const Case cases[] = {
      {"own batch", false, true, false, kReturnBatch},
      {"no batch", false, false, false, std::nullopt},
      {"own batch that cannot be replaced", false, true, true, earlier},
      {"shared batch", true, true, false, earlier},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    MemoryFileSystem board;
    board.put("vantorix.cfg", crlf_lines({kProgramDir, kGameDir}));
    board.put(kGameDir + "info.3", drop.text());
    board.put(kModuleList, numbered_modules(3));
    if (test.old_wrapper) board.put(kProgramDir + "vantorix.bat", kOldWrapper);
    const std::string batch = test.old_wrapper ? shared_batch : kLaunchBatch;
    if (test.earlier_batch) board.put(batch, earlier);
    // Operations are counted from zero, so this fails the first one the visit makes, the write
    // over the earlier pick. Later operations succeed again, which is why the quit's batch is
    // there at the end in this case as well.
    if (test.write_fails) board.fail_operation(0, FailureKind::disk_full);
    RecordedConsole keyboard;
    // Two levels of optional: the outer one tells whether a poll came at all, the inner one
    // whether the batch existed then. With one level, "no batch" would look like "never asked".
    std::optional<std::optional<std::string>> at_first_key;
    // The first poll comes before the visit has any key, so what is on the disk here is what a
    // program killed while waiting at the prompt would leave behind. Later polls must not
    // overwrite the record or queue a second key.
    keyboard.on_poll([&] {
      if (at_first_key) return;
      at_first_key = board.content(batch);
      keyboard.queue_key("Q");
    });
    RecordedRemoteLine player;
    testing::RecordedLog log;
    DoorPlatform board_platform{keyboard, board, clock, player, waiter, log};
    run_door(read_visit_files("3", board_platform.files), board_platform);
    ASSERT_TRUE(at_first_key);
    EXPECT_EQ(*at_first_key, test.at_first_key);
    EXPECT_EQ(board.content(batch), kReturnBatch);  // the quit's, at the end
    // The failed write is told in the log and does not end the visit. In the other cases the line
    // must be absent, also where no batch was there to replace.
    const bool logged = std::any_of(log.lines().begin(), log.lines().end(), [](const auto& line) {
      return line.starts_with("error: node 3: earlier launch batch not made harmless: Disk full");
    });
    EXPECT_EQ(logged, test.write_fails) << ::testing::PrintToString(log.lines());
  }
}

// What the start put off comes once the first page is on the line, before
// the earlier pick is touched, and only once in a visit of two pages.
TEST_F(Visit, WhatTheStartPutOffComesOnceTheFirstPageIsOnTheLine) {
  const std::string earlier = "CALL C:\\LORD\\OTHER.EXE 3\r\n";
  // Twelve entries need two pages: eight and the label on the first, four on the second. The three
  // keys then draw page one, page two and page one again before the last Q leaves.
  files.put(kModuleList, numbered_modules(12));
  files.put(kLaunchBatch, earlier);
  console.queue_keys("9QQ");  // the next page, back to the first, and out
  int calls = 0;
  std::string sent_then;
  std::optional<std::string> batch_then;
  DoorPlatform platform{console, files, clock, line, waiter, log};
  // The hook copies the state at the moment it is called, because both the sent bytes and the
  // batch go on changing afterwards.
  platform.after_first_page = [&] {
    ++calls;
    sent_then = line.sent_bytes();
    batch_then = files.content(kLaunchBatch);
  };
  run_door(read_visit_files("3", platform.files), platform);
  EXPECT_EQ(calls, 1);
  // These are the last characters of the prompt, so the page was sent whole before the postponed
  // work began.
  EXPECT_TRUE(sent_then.ends_with("] :")) << sent_then;
  // The heading appears once on each page, so counting it counts pages. The label "More Other
  // Places" does not match it.
  const auto pages = [](const std::string& sent) {
    std::size_t count = 0;
    for (std::size_t at = sent.find("Other Options"); at != std::string::npos;
         at = sent.find("Other Options", at + 1)) {
      ++count;
    }
    return count;
  };
  EXPECT_EQ(pages(sent_then), 1u);
  EXPECT_EQ(pages(line.sent_bytes()), 3u);  // the second page and the first again came later
  // Still the earlier pick: it is made harmless after the hook, not before it.
  EXPECT_EQ(batch_then, earlier);
}

// Read before the visit to choose the local screen: the port the visit opens,
// or none wherever the visit itself would stop at start-up.
TEST_F(Visit, NodePortIsTheOneTheVisitOpens) {
  drop.port = "2";
  files.put(kGameDir + "info.3", drop.text());
  // Asked on the same files the visit then uses, so the port known in advance and the port opened
  // can be compared directly.
  EXPECT_EQ(read_visit_files("3", files).port(), std::optional<std::int16_t>(2));
  run();
  ASSERT_TRUE(line.opened());
  EXPECT_EQ(line.opened()->port, 2);

  // Three ways to have no port: no drop file, no configuration, and a node text that is refused
  // before a drop file name is formed from it.
  MemoryFileSystem no_drop_file;
  no_drop_file.put("vantorix.cfg", crlf_lines({kProgramDir, kGameDir}));
  EXPECT_EQ(read_visit_files("3", no_drop_file).port(), std::nullopt);
  MemoryFileSystem never_installed;
  never_installed.put(kGameDir + "info.3", drop.text());
  EXPECT_EQ(read_visit_files("3", never_installed).port(), std::nullopt);
  EXPECT_EQ(read_visit_files("3/", files).port(), std::nullopt);
  expect_each_sleep_ends_as_the_minute_turns();
}

TEST_F(Visit, NodeTextsThatCouldLeaveTheNodesFilesAreRefused) {
  // The last text is built with its length because a plain literal would end at its zero byte and
  // arrive as "1", which is an accepted node. It has to be refused with the zero byte in it.
  const std::string refused[] = {"..\\X", "A/B",   "C:",   "<1", "1>",  "1|2",
                                 "%1",    "1\x01", "\x7f", "\t", "1\r", std::string("1\0", 2)};
  const std::string shared_batch = kProgramDir + "!IGMRUN!.BAT";
  for (const bool old_wrapper : {false, true}) {
    for (const auto& node : refused) {
      SCOPED_TRACE(node + (old_wrapper ? " (shared launch batch)" : ""));
      MemoryFileSystem node_files;
      node_files.put("vantorix.cfg", crlf_lines({kProgramDir, kGameDir}));
      // Without the old wrapper nothing else is put into the program directory. It has to exist
      // all the same: if it could not be reached, start-up would look for the wrapper in the
      // current directory and the reads expected below would differ.
      node_files.put_directory(kProgramDir);
      if (old_wrapper) {
        node_files.put(kProgramDir + "vantorix.bat", kOldWrapper);
        node_files.put(shared_batch, "CALL C:\\LORD\\OTHER.EXE 2\r\n");
      }
      RecordedConsole node_console;
      RecordedRemoteLine node_line;
      DoorPlatform node_platform{node_console, node_files, clock, node_line, waiter};
      run_door(read_visit_files(node, node_platform.files), node_platform);
      // The refused text is shown just as it was given, control bytes included, on the local
      // screen alone.
      EXPECT_EQ(node_console.coloured_transcript(), "\f{10}Invalid node: " + node + "\n");
      // Only what names the launch batch is read: nothing of the node's.
      EXPECT_EQ(node_files.reads(),
                (std::vector<std::string>{"vantorix.cfg", kProgramDir + "vantorix.bat"}));
      EXPECT_TRUE(node_files.committed().empty());
      EXPECT_TRUE(node_line.log().empty());
      // The shared batch of an old wrapper holds an earlier player's pick.
      EXPECT_EQ(node_files.removed(),
                old_wrapper ? std::vector<std::string>{shared_batch} : std::vector<std::string>{});
    }
  }
  // A safe text is not yet a usable one. "1 " passes here, since it cannot lead out of the node's
  // files, but the next test refuses it where it would have to form the name of a launch batch.
  for (const std::string node : {"5X", "-1", "12", "1 "}) {
    EXPECT_TRUE(node_text_is_safe(node)) << node;
  }
}

// The node's own launch batch needs a node text that makes a DOS 8.3 name of
// "!IGM" + node + ".BAT"; under a wrapper that runs the shared batch any safe
// node text works as before.
TEST_F(Visit, NodeTextsWithoutAValidLaunchBatchNameAreRefusedOnlyForTheNodesOwnBatch) {
  // The name before the dot may have eight characters and "!IGM" takes four of them, so "1234"
  // just fits and "12345" is one too many. "1.5" would bring a second dot, and the other refused
  // texts hold characters that such a name cannot contain.
  const struct {
    std::string node;
    bool own_batch;  // the name "!IGM" + node + ".BAT" is valid
  } cases[] = {
      {"1", true},      {"255", true},    {"1234", true}, {"5X", true},   {"-1", true},
      {"12345", false}, {"1 ", false},    {"1 2", false}, {"1.5", false}, {"1*", false},
      {"1?", false},    {"\"1\"", false}, {"+1", false},  {"1,2", false}, {"1;2", false},
      {"1=2", false},   {"[1]", false},
  };
  for (const bool old_wrapper : {false, true}) {
    for (const auto& test : cases) {
      SCOPED_TRACE(test.node + (old_wrapper ? " (shared launch batch)" : ""));
      MemoryFileSystem node_files;
      node_files.put("vantorix.cfg", crlf_lines({kProgramDir, kGameDir}));
      node_files.put(kGameDir + "info." + test.node, drop.text());
      node_files.put(kModuleList, numbered_modules(3));
      if (old_wrapper) node_files.put(kProgramDir + "vantorix.bat", kOldWrapper);
      RecordedConsole node_console;
      // In the refused cases this key stays untouched; in the others it launches the second entry.
      node_console.queue_key("2");
      RecordedRemoteLine node_line;
      DoorPlatform node_platform{node_console, node_files, clock, node_line, waiter};
      run_door(read_visit_files(test.node, node_platform.files), node_platform);
      const std::string batch =
          kProgramDir + (old_wrapper ? "!IGMRUN!.BAT" : "!IGM" + test.node + ".BAT");
      if (old_wrapper || test.own_batch) {
        // Two writes and no third: no earlier batch was there to be made harmless. The batch comes
        // first and the drop file after it.
        EXPECT_EQ(node_files.committed(),
                  (std::vector<std::string>{batch, kGameDir + "info." + test.node}));
        EXPECT_EQ(node_files.content(batch),
                  crlf_lines({"@ECHO OFF", "CD C:\\LORD\\.", "CALL CMD2 " + test.node,
                              "CD C:\\DOORS\\MENU\\."}));
      } else {
        EXPECT_EQ(node_console.coloured_transcript(), "\f{10}Invalid node: " + test.node + "\n");
        EXPECT_TRUE(node_files.committed().empty());
        EXPECT_TRUE(node_line.log().empty());
        // The drop file exists under this node's name, so it is the refusal and not a missing file
        // that kept it from being rewritten.
        EXPECT_EQ(node_files.content(kGameDir + "info." + test.node), drop.text());
      }
    }
  }
}

// --- pages -------------------------------------------------------------------

// The first page byte for byte on the line in each graphics mode; the local
// screen is coloured all the same.
struct FirstPage {
  const char* name;
  const char* graphics;
  // One string for each send. The comparison covers how the output is divided into sends as well
  // as the bytes, so joining two sends in the program fails here even though the player would see
  // the same page.
  std::vector<std::string> sends;
};

// A menu text goes out letter by letter, each with its colour in front. The code `4 in "`4Red"
// makes its three letters red and is not sent itself; "Go" has no code and stays green. In the
// plain mode the same letters go out one at a time with the colours left out.
const FirstPage kFirstPages[] = {
    {"Ansi",
     "3",
     {"\x1b[2J\x1b[H", "\x1b[0;30;40m", "\r\n\r\n", kW, "  Other Options\r\n", kG, kRule,
      // slot 1
      "\r\n", kG, "  (", kLG, "1", kG, ") ", kR, "R", kR, "e", kR, "d",
      // slot 2
      "\r\n", kG, "  (", kLG, "2", kG, ") ", kG, "G", kG, "o",
      // prompt
      "\r\n\r\n", kG, "  Whats your pleasure? : [", "\x1b[1m", "Q", kG, "] :",
      // echo, then leaving
      kW, "Q", "\r\n\r\n"}},
    // No escapes at all.
    {"Plain", "0", {"\r\n\r\n", "  Other Options\r\n",
                    kRule,      "\r\n",
                    "  (",      "1",
                    ") ",       "R",
                    "e",        "d",
                    "\r\n",     "  (",
                    "2",        ") ",
                    "G",        "o",
                    "\r\n\r\n", "  Whats your pleasure? : [",
                    "Q",        "] :",
                    "Q",        "\r\n\r\n"}},
};

class VisitFirstPage : public Visit, public ::testing::WithParamInterface<FirstPage> {};

TEST_P(VisitFirstPage, ByteForByteOnTheLineAndColouredLocally) {
  drop.graphics = GetParam().graphics;
  files.put(kGameDir + "info.3", drop.text());
  // The list is read in pairs, a command line and then its menu text, so these four lines are two
  // entries.
  files.put(kModuleList, crlf_lines({"CMD1 *", "`4Red", "CMD2", "Go"}));
  // A small letter is sent and a capital is echoed, on the line and on the screen.
  line.queue_bytes("q");
  run();
  EXPECT_EQ(line.sends(), GetParam().sends);
  // The same text for both parameters: the graphics mode of the player's terminal has no influence
  // on the local screen.
  EXPECT_EQ(console.coloured_transcript(),
            "\f\n\n{15}  Other Options\n{2}" + kRule +
                "\n{2}  ({10}1{2}) {4}R{4}e{4}d"
                "\n{2}  ({10}2{2}) {2}G{2}o"
                "\n\n{2}  Whats your pleasure? : [{10}Q{2}] :{15}Q\n\n");
  EXPECT_EQ(line.closes(), 1);
  EXPECT_EQ(line.log().back(), "close");
}

// The name becomes part of the test's name in Google Test, so each entry of the table needs a
// different one made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Modes, VisitFirstPage, ::testing::ValuesIn(kFirstPages),
                         [](const auto& info) { return std::string(info.param.name); });

// Slots are numbered from 1 on each page while the entries count on: slots(9, 10, false) gives
// "(1) Module 9" and "(2) Module 10". The label takes slot 9, so it goes with pages of eight
// entries; a ninth entry would need the same slot.
std::string slots(int first, int last, bool label) {
  std::string out;
  int slot = 1;
  for (int entry = first; entry <= last; ++entry, ++slot) {
    out += "\n  (" + std::to_string(slot) + ") Module " + std::to_string(entry);
  }
  if (label) out += "\n  (9) More Other Places";
  return out;
}

TEST_F(Visit, PagesOfEightWithTheNextPageLabel) {
  struct Case {
    int entries;
    std::string keys;  // pressed, one per page change
    std::string last_page;
  };
  const std::string notice = "\n\n  ** HOLD ON.. **";
  // A page holds eight entries and the label, except that exactly nine remaining entries are all
  // shown, the ninth in the label's place. So 9 entries need one page and 10 need two, and 17 end
  // with entries 9 to 17. Nine presses reach an offset of 72, entries 73 to 80. A list of 85 shows
  // the same last page without a label, so the entries end at 80.
  const Case cases[] = {
      {1, "", page(slots(1, 1, false))},
      {8, "", page(slots(1, 8, false))},
      {9, "", page(slots(1, 9, false))},
      {10, "", page(slots(1, 8, true))},
      {10, "9", page(slots(9, 10, false))},
      {17, "9", page(slots(9, 17, false))},
      {18, "9", page(slots(9, 16, true))},
      {80, "999999999", page(slots(73, 80, false))},
      {85, "999999999", page(slots(73, 80, false))},
      {10, "9Q", page(slots(1, 8, true))},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(std::to_string(test.entries) + " entries, keys " + test.keys);
    files.put(kModuleList, numbered_modules(test.entries));
    console.queue_keys(test.keys);
    // The console is the fixture's and is used by all cases, so its record is cleared before each;
    // otherwise the form feeds and notices of earlier cases would be counted below.
    console.forget_events();
    clock.set(12, 0, 0, 30);
    RecordedRemoteLine page_line;
    DoorPlatform page_platform{console, files, clock, page_line, waiter};
    // With the keys used up, the time-out ends the visit.
    drop.minutes = "1";
    files.put(kGameDir + "info.3", drop.text());
    run_door(read_visit_files("3", page_platform.files), page_platform);
    const std::string shown = last_page();
    // Just the beginning is compared, because the warning of the time-out follows the prompt on
    // the same page.
    EXPECT_EQ(shown.substr(0, test.last_page.size()), test.last_page);
    const std::string everything = console.transcript();
    // Each key in these cases changes the page, and the first page comes without a key, hence one
    // more than the keys.
    EXPECT_EQ(std::count(everything.begin(), everything.end(), '\f'),
              static_cast<long>(test.keys.size()) + 1);
    long notices = 0;
    for (std::size_t at = everything.find(notice); at != std::string::npos;
         at = everything.find(notice, at + 1)) {
      ++notices;
    }
    // The notice belongs to going forward. The Q that goes back a page in the last case draws the
    // page without it.
    EXPECT_EQ(notices, std::count(test.keys.begin(), test.keys.end(), '9'));
    EXPECT_EQ(files.content(kLaunchBatch), kReturnBatch);
  }
  expect_each_sleep_ends_as_the_minute_turns();
}

TEST_F(Visit, EmptyListShowsUndevelopedLand) {
  const std::string empty_line = "\n  (Currently Undeveloped Land)";
  const std::pair<std::string, std::string> cases[] = {
      {"template", module_template()},
      {"empty file", ""},
      {"command line without menu text", crlf_lines({"CMD1 *"})},
  };
  // A command line whose menu text is missing at the end of the file makes no entry, so the third
  // list is as empty as the other two.
  for (const auto& [name, content] : cases) {
    SCOPED_TRACE(name);
    files.put(kModuleList, content);
    console.forget_events();
    RecordedRemoteLine empty_line_remote;
    // Neither 1 nor 9 has an entry or a label behind it here, so each is echoed and the prompt is
    // given again on the same page, and Q ends the visit.
    empty_line_remote.queue_bytes("19Q");
    DoorPlatform empty_platform{console, files, clock, empty_line_remote, waiter};
    run_door(read_visit_files("3", empty_platform.files), empty_platform);
    const std::string prompt = "\n\n  Whats your pleasure? : [Q] :";
    EXPECT_EQ(console.transcript(), page(empty_line, "1") + prompt + "9" + prompt + "Q\n\n");
    // The colours are the reverse of an entry's: the brackets are bright and the text between them
    // is not.
    EXPECT_NE(console.coloured_transcript().find("\n{10}  ({2}Currently Undeveloped Land{10})"),
              std::string::npos);
    const std::string remote = empty_line_remote.sent_bytes();
    EXPECT_NE(remote.find("\r\n" + kLG + "  (" + kG + "Currently Undeveloped Land" + kLG + ")"),
              std::string::npos);
    EXPECT_EQ(files.content(kLaunchBatch), kReturnBatch);
  }
}

TEST_F(Visit, EmptyCommandLineEndsThePage) {
  // The second pair has an empty command line, which hides the third one too, although that is
  // complete. The 2 then has no slot to act on and just brings a new prompt.
  files.put(kModuleList, crlf_lines({"CMD1 *", "One", "", "Two", "CMD3", "Three"}));
  console.queue_keys("2Q");
  run();
  EXPECT_EQ(console.transcript(),
            page("\n  (1) One", "2") + "\n\n  Whats your pleasure? : [Q] :Q\n\n");
  EXPECT_EQ(batch(), kReturnBatch);
}

TEST_F(Visit, CommentAfterCompletePairsIsOneMoreEntry) {
  // After a whole pair the comment line is taken as a command line with no menu text of its own.
  // It gets slot 2 and is shown with the words of the next-page label, but it is an entry: picking
  // it launches the line as it stands.
  files.put(kModuleList, crlf_lines({"CMD1 *", "One", ";just a note"}));
  console.queue_keys("2");
  run();
  // The echoed key and the notice before the launch follow on the same page, so the comparison
  // stops after the prompt.
  EXPECT_EQ(last_page().substr(0, page("\n  (1) One\n  (2) More Other Places").size()),
            page("\n  (1) One\n  (2) More Other Places"));
  EXPECT_EQ(batch(), crlf_lines({"@ECHO OFF", "CD C:\\LORD\\.", "CALL ;just a note",
                                 "CD C:\\DOORS\\MENU\\."}));
}

// --- keys --------------------------------------------------------------------

TEST_F(Visit, KeyActions) {
  struct Case {
    std::string name;
    int entries;
    std::vector<std::string> keys;
    int pages;                        // pages drawn
    std::optional<std::string> pick;  // launched command line, or back to the game
    std::string echoes;               // keys echoed, in order
  };
  // The number of pages tells a key that was acted on from one that was not: "?" and a page change
  // draw again, while 0, X or a digit without an entry just give a new prompt. On the second page
  // of ten entries slot 9 is empty, so the second 9 does nothing and the two quits go back a page
  // and then out. An extended key arrives as two characters, a zero and a letter, and both are
  // echoed.
  const Case cases[] = {
      {"Enter quits", 3, {"\r"}, 1, std::nullopt, "Q"},
      {"q quits", 3, {"q"}, 1, std::nullopt, "Q"},
      {"? draws again", 3, {"?", "Q"}, 2, std::nullopt, "?Q"},
      {"digit launches", 3, {"2"}, 1, "CMD2 3", "2"},
      {"0 is not acted on", 3, {"0", "1"}, 1, "CMD1 3", "01"},
      {"letter is not acted on", 3, {"x", "3"}, 1, "CMD3 3", "X3"},
      {"digit past the list", 3, {"4", "\r"}, 1, std::nullopt, "4Q"},
      {"extended key", 3, {std::string("\0H", 2), "1"}, 1, "CMD1 3", std::string("\0H1", 3)},
      {"9 pages forward", 10, {"9", "2"}, 2, "CMD10 3", "92"},
      {"9 launches a ninth entry that is last", 9, {"9"}, 1, "CMD9 3", "9"},
      {"Q goes back a page", 10, {"9", "Q", "Q"}, 3, std::nullopt, "9QQ"},
      {"9 on a page without slot 9", 10, {"9", "9", "q", "Q"}, 3, std::nullopt, "99QQ"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    MemoryFileSystem key_files;
    key_files.put("vantorix.cfg", crlf_lines({kProgramDir, kGameDir}));
    key_files.put(kGameDir + "info.3", drop.text());
    key_files.put(kModuleList, numbered_modules(test.entries));
    RecordedConsole key_console;
    for (const auto& key : test.keys) key_console.queue_key(key);
    RecordedRemoteLine key_line;
    DoorPlatform key_platform{key_console, key_files, clock, key_line, waiter};
    run_door(read_visit_files("3", key_platform.files), key_platform);

    const std::string shown = key_console.transcript();
    EXPECT_EQ(std::count(shown.begin(), shown.end(), '\f'), test.pages);
    const auto& reads = key_files.reads();
    // The list is read again for each page drawn, also when the same page is drawn a second time,
    // so a list changed during a visit shows from the next page on.
    EXPECT_EQ(std::count(reads.begin(), reads.end(), kModuleList), test.pages);
    std::string echoes;
    for (const auto& event : key_console.events()) {
      // Echoed keys are found by their colour, 15. The three fixed texts in the same colour have
      // to be left out by name, so a further one on these pages must be added here or it will be
      // taken for an echo.
      if (event.kind == testing::ScreenEvent::Kind::text && event.colour == 15 &&
          event.text != "  Other Options" && event.text != "More Other Places" &&
          event.text != " HOLD ON..") {
        echoes += event.text;
      }
    }
    EXPECT_EQ(echoes, test.echoes);
    const std::string expected_batch =
        test.pick ? crlf_lines({"@ECHO OFF", "CD C:\\LORD\\.", "CALL " + *test.pick,
                                "CD C:\\DOORS\\MENU\\."})
                  : kReturnBatch;
    EXPECT_EQ(key_files.content(kLaunchBatch), expected_batch);
    // The clock stands still in these cases, so the 30 minutes are written back as they were,
    // after a pick as well as after a quit.
    EXPECT_EQ(key_files.content(kGameDir + "info.3"), drop_after("30", drop));
    EXPECT_EQ(key_line.closes(), 1);
  }
}

TEST_F(Visit, PromptAfterAKeyNotActedOnAndTheNoticeBeforeALaunch) {
  console.queue_keys("x1");
  run();
  // The notice blinks on both sides: colour 20 on the screen stands where the line gets 5;31,
  // blinking red, and the words between the stars are in steady white.
  EXPECT_EQ(console.coloured_transcript().substr(console.coloured_transcript().find("{15}X")),
            "{15}X\n\n{2}  Whats your pleasure? : [{10}Q{2}] :{15}1"
            "\n\n{20}  **{15} HOLD ON..{20} **\n\n");
  const std::string remote = line.sent_bytes();
  EXPECT_EQ(
      remote.substr(remote.find(kW + "X")),
      kW + "X\r\n\r\n" + kG + "  Whats your pleasure? : [\x1b[1mQ" + kG + "] :" + kW +
          "1\r\n\r\n\x1b[0;30m\x1b[5;31m  ** \x1b[0;30m\x1b[1;37mHOLD ON..\x1b[0;30m\x1b[5;31m"
          " **\r\n\r\n");
  // A pick sets one level more than a quit does: the waiting bytes are dropped twice.
  EXPECT_EQ(line.carrier_levels(), (std::vector<CarrierWatch>{CarrierWatch::ignore_carrier,
                                                              CarrierWatch::drop_waiting_bytes,
                                                              CarrierWatch::drop_waiting_bytes}));
}

TEST_F(Visit, RemoteKeyIsTakenBeforeALocalOne) {
  line.queue_bytes("1");
  console.queue_key("2");
  run();
  // Both keys are waiting when the prompt first looks. Had the local one been taken, this would be
  // CMD2.
  EXPECT_EQ(batch(),
            crlf_lines({"@ECHO OFF", "CD C:\\LORD\\.", "CALL CMD1 3", "CD C:\\DOORS\\MENU\\."}));
}

// --- time ----------------------------------------------------------------------

TEST_F(Visit, NoMinutesLeftTimesOutAtTheFirstPass) {
  // A value below zero is written back as it came and is not raised to 0.
  const std::pair<std::string, std::string> cases[] = {{"0", "0"}, {"-1", "-1"}};
  for (const auto& [minutes, written] : cases) {
    SCOPED_TRACE(minutes);
    drop.minutes = minutes;
    files.put(kGameDir + "info.3", drop.text());
    console.forget_events();
    RecordedRemoteLine time_line;
    // A key in the same pass is not acted on.
    time_line.queue_bytes("1");
    DoorPlatform time_platform{console, files, clock, time_line, waiter};
    run_door(read_visit_files("3", time_platform.files), time_platform);
    // The local screen gets one line end more after the warning than the player's line does.
    EXPECT_EQ(console.coloured_transcript().substr(console.coloured_transcript().find("] :")),
              "] :\n\n{15}" + kWarning + "\n\n\n");
    const std::string remote = time_line.sent_bytes();
    EXPECT_EQ(remote.substr(remote.find("] :")), "] :\r\n\r\n" + kW + kWarning + "\r\n\r\n");
    EXPECT_EQ(files.content(kLaunchBatch), kReturnBatch);
    EXPECT_EQ(files.content(kGameDir + "info.3"), drop_after(written, drop));
    EXPECT_EQ(time_line.closes(), 1);
  }
}

TEST_F(Visit, TimeOutWinsOverAKeyInTheSamePass) {
  drop.minutes = "2";
  files.put(kGameDir + "info.3", drop.text());
  // Two minutes from 12:00 run out at 12:02, the very minute in which the key arrives. The pick
  // loses: no notice, the quit's batch, and 0 minutes written back.
  key_at(12, 2, "1");
  run();
  EXPECT_EQ(shown_now(), "12:02");
  EXPECT_EQ(console.transcript().find("HOLD ON"), std::string::npos);
  EXPECT_NE(console.transcript().find(kWarning), std::string::npos);
  EXPECT_EQ(batch(), kReturnBatch);
  EXPECT_EQ(files.content(kGameDir + "info.3"), drop_after("0", drop));
  expect_each_sleep_ends_as_the_minute_turns();
}

TEST_F(Visit, MinutesSpentAreWrittenBack) {
  key_at(12, 4, "Q");
  run();
  // Four shown minutes have passed, from 12:00 to 12:04, and 30 less 4 is 26.
  EXPECT_EQ(files.content(kGameDir + "info.3"), drop_after("26", drop));
  expect_each_sleep_ends_as_the_minute_turns();
}

TEST_F(Visit, HourWrapMovesTheStartBackOnce) {
  struct Case {
    std::string name;
    int start_hour, start_minute;
    std::string minutes;
    std::optional<std::pair<int, int>> key_time;  // quit at hh:mm, else wait for the time-out
    int end_hour, end_minute;
    std::string written;
  };
  // Minutes spent are the minute now less the start minute, which moves back by 60 the first time
  // the hour turns. From 11:58 the start becomes -2, so at 12:08 ten minutes are spent. From 10:30
  // it becomes -30: at 11:00 that makes 30 spent and 90 left, at 11:59 it makes 89 and 31. It does
  // not move again, so 12:00 gives 90 once more and 13:15 gives 75.
  const Case cases[] = {
      {"58 with 10 minutes", 11, 58, "10", std::nullopt, 12, 8, "0"},
      {"starting in minute 0", 12, 0, "10", std::nullopt, 12, 10, "0"},
      {"first top of the hour", 10, 30, "120", std::pair{11, 0}, 11, 0, "90"},
      {"end of that hour", 10, 30, "120", std::pair{11, 59}, 11, 59, "31"},
      {"second top of the hour", 10, 30, "120", std::pair{12, 0}, 12, 0, "90"},
      {"third hour", 10, 30, "120", std::pair{13, 15}, 13, 15, "75"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    clock.set(test.start_hour, test.start_minute, 0, 30);
    drop.minutes = test.minutes;
    files.put(kGameDir + "info.3", drop.text());
    console.forget_events();
    // Clears the hook of the case before, so that the cases without a key time get no key and
    // really run into the time-out.
    console.on_poll({});
    if (test.key_time) key_at(test.key_time->first, test.key_time->second, "Q");
    RecordedRemoteLine time_line;
    DoorPlatform time_platform{console, files, clock, time_line, waiter};
    run_door(read_visit_files("3", time_platform.files), time_platform);
    EXPECT_EQ(shown_now(), shown_time(test.end_hour, test.end_minute));
    EXPECT_EQ(files.content(kGameDir + "info.3"), drop_after(test.written, drop));
    // The warning goes with the time-out alone: it must be missing wherever the case ended by its
    // Q.
    EXPECT_EQ(console.transcript().find(kWarning) != std::string::npos, !test.key_time);
  }
  expect_each_sleep_ends_as_the_minute_turns();
}

TEST(WaitBeforePass, UntilTheNextShownMinuteAndNoLonger) {
  struct Case {
    int seconds, hundredths;
    int expected_ms;
  };
  // The shown minute changes at 59.50 seconds, because the hundredths are rounded. From 0.00 that
  // is 59.5 seconds away and from 59.49 just 10 milliseconds. At 59.50 the next minute already
  // shows, so the wait is a full 60 seconds, and from 59.99 it is 59.51.
  const Case cases[] = {
      {0, 0, 59'500}, {0, 1, 59'490}, {30, 0, 29'500},  {59, 0, 500},     {59, 1, 490},
      {59, 10, 400},  {59, 49, 10},   {59, 50, 60'000}, {59, 51, 59'990}, {59, 99, 59'510},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(wait_before_pass(TimeOfDay{10, 15, test.seconds, test.hundredths}),
              milliseconds(test.expected_ms))
        << test.seconds << "." << test.hundredths;
  }
}

// --- hang-up -------------------------------------------------------------------

// The hang-up is acted on before a pick still waiting, from the line or the
// keyboard: bytes that keep coming could otherwise hold the visit for ever.
TEST_F(Visit, HangUpAtThePromptEndsAsAQuitBeforeAWaitingPick) {
  files.put(kModuleList, numbered_modules(10));
  for (const bool from_the_line : {true, false}) {
    SCOPED_TRACE(from_the_line ? "pick waiting on the line" : "pick waiting on the keyboard");
    files.put(kGameDir + "info.3", drop.text());
    RecordedConsole keyboard;
    RecordedRemoteLine hung_up_line;
    if (from_the_line) {
      hung_up_line.queue_bytes("1");
    } else {
      keyboard.queue_key("1");
    }
    // The pick was queued before the hang-up, so the byte or key is ready at the very first pass
    // and the visit has to choose between the two.
    hung_up_line.hang_up();
    DoorPlatform platform{keyboard, files, clock, hung_up_line, waiter, log};
    run_door(read_visit_files("3", platform.files), platform);
    EXPECT_EQ(keyboard.transcript().find("HOLD ON"), std::string::npos);
    EXPECT_EQ(batch(), kReturnBatch);
    EXPECT_EQ(files.content(kGameDir + "info.3"), drop_after("30", drop));
    EXPECT_EQ(hung_up_line.closes(), 1);
  }
  // No sleep came before the end in either case; the hang-up was acted on in the first pass, so
  // all 30 minutes are still there.
  EXPECT_EQ(shown_now(), "12:00");
}

// --- launch and leave ----------------------------------------------------------

TEST_F(Visit, LaunchBatchAndDropFileForAPick) {
  struct Case {
    std::string node;
    std::string command_line;
    std::string call;
  };
  // Each star in the command line becomes the node text as given, letters included: "GAME * /N*"
  // for node 5X calls "GAME 5X /N5X". A line without a star is called unchanged, with no node
  // added.
  const Case cases[] = {
      {"3", "C:\\LORD\\4TH\\PROGRAM.EXE *", "CALL C:\\LORD\\4TH\\PROGRAM.EXE 3"},
      {"5X", "C:\\LORD\\4TH\\PROGRAM.EXE *", "CALL C:\\LORD\\4TH\\PROGRAM.EXE 5X"},
      {"5X", "GAME * /N*", "CALL GAME 5X /N5X"},
      {"3", "NOSTAR", "CALL NOSTAR"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.node + " " + test.command_line);
    MemoryFileSystem pick_files;
    pick_files.put("vantorix.cfg", crlf_lines({kProgramDir, kGameDir}));
    // The file gets two lines more than the drop file has, and the result is compared with the
    // rewrite of long_drop alone, so what follows the drop file's own lines is not carried over.
    DropFile long_drop;
    pick_files.put(kGameDir + "info." + test.node,
                   long_drop.text() + crlf_lines({"fifteen", "sixteen"}));
    pick_files.put(kModuleList, crlf_lines({test.command_line, "`%Program"}));
    const std::string launch_batch = kProgramDir + "!IGM" + test.node + ".BAT";
    pick_files.put(launch_batch, "old batch\r\n");
    RecordedConsole pick_console;
    pick_console.queue_key("1");
    RecordedRemoteLine pick_line;
    DoorPlatform pick_platform{pick_console, pick_files, clock, pick_line, waiter};
    run_door(read_visit_files(test.node, pick_platform.files), pick_platform);
    EXPECT_EQ(pick_files.content(launch_batch),
              crlf_lines({"@ECHO OFF", "CD C:\\LORD\\.", test.call, "CD C:\\DOORS\\MENU\\."}));
    EXPECT_EQ(pick_files.content(kGameDir + "info." + test.node), drop_after("30", long_drop));
    // The earlier batch made harmless before the first key, the pick's
    // batch, then the drop file after the line is closed.
    EXPECT_EQ(pick_files.committed(), (std::vector<std::string>{launch_batch, launch_batch,
                                                                kGameDir + "info." + test.node}));
    const std::string remote = pick_line.sent_bytes();
    // Seven characters: a space and two stars, then two line ends of two bytes each. They are the
    // end of the notice and the last thing the player gets before the close.
    EXPECT_EQ(remote.substr(remote.size() - 7), " **\r\n\r\n");
    EXPECT_EQ(pick_line.log().back(), "close");
  }
}

TEST_F(Visit, ModuleListFailuresEndTheVisitWithoutWriting) {
  // In the second list the comment lines run from the last command line to the end of the file,
  // where its menu text should be. That is a failure, unlike a single command line with nothing
  // after it, which the empty-list test shows as a list without entries.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"missing", std::nullopt},
      {"comments after a command line", crlf_lines({"CMD1 *", "One", "CMD2", ";note", ";more"})},
  };
  for (const auto& [name, content] : cases) {
    SCOPED_TRACE(name);
    if (content) {
      files.put(kModuleList, *content);
    } else {
      files.remove(kModuleList);
    }
    console.forget_events();
    RecordedRemoteLine failing_line;
    DoorPlatform failing_platform{console, files, clock, failing_line, waiter};
    run_door(read_visit_files("3", failing_platform.files), failing_platform);
    // The heading is drawn before the list is read, so it is already on the screen when the
    // failure clears it and the message takes its place.
    EXPECT_EQ(console.coloured_transcript(),
              "\f\n\n{15}  Other Options\n{2}" + kRule + "\f{10}Vantorix was never installed!\n");
    // The player got the header, nothing more.
    EXPECT_EQ(failing_line.sent_bytes(),
              "\x1b[2J\x1b[H\x1b[0;30;40m\r\n\r\n" + kW + "  Other Options\r\n" + kG + kRule);
    EXPECT_EQ(failing_line.log().back(), "close");
    EXPECT_TRUE(files.committed().empty());
    EXPECT_EQ(files.content(kGameDir + "info.3"), drop.text());
  }
}

TEST_F(Visit, ModuleListFailingOnALaterPage) {
  files.put(kModuleList, numbered_modules(10));
  // The list goes at the second poll, after the first page has been drawn from it, so the failure
  // meets the read for the next page.
  console.on_poll([this] {
    if (console.polls() == 2) files.remove(kModuleList);
  });
  // The empty key lets the first pass go by without a pick, so that the 9 is taken when the list
  // is already gone.
  console.queue_key("");
  console.queue_key("9");
  run();
  EXPECT_EQ(console.transcript().substr(console.transcript().rfind('\f')),
            "\fVantorix was never installed!\n");
  EXPECT_EQ(line.closes(), 1);
  EXPECT_TRUE(files.committed().empty());
  expect_each_sleep_ends_as_the_minute_turns();
}

TEST_F(Visit, LaunchBatchThatCannotBeWrittenLeavesTheDropFile) {
  files.fail_creating_under(kLaunchBatch, FailureKind::permission_denied);
  console.queue_key("1");
  run();
  const std::string shown = console.coloured_transcript();
  EXPECT_EQ(shown.substr(shown.rfind('\f')), "\f{10}Vantorix was never installed!\n");
  // The batch is written before the drop file, so when the batch fails the minutes are not written
  // back either.
  EXPECT_EQ(files.content(kGameDir + "info.3"), drop.text());
  EXPECT_TRUE(files.committed().empty());
  EXPECT_EQ(line.closes(), 1);
  // No last texts for the player once the batch failed.
  const std::string remote = line.sent_bytes();
  EXPECT_EQ(remote.substr(remote.size() - 3), " **");
}

// The batch is shared by every node: after a failed write the wrapper must
// not find an earlier player's batch and run that player's module here.
TEST_F(Visit, LaunchBatchThatCannotBeWrittenTakesTheEarlierBatchAway) {
  const std::string earlier =
      crlf_lines({"@ECHO OFF", "CD C:\\LORD\\.", "CALL OTHER.EXE 7", "CD C:\\DOORS\\MENU\\."});
  struct Case {
    std::string name;
    std::string key;
    bool removal_fails;
  };
  const Case cases[] = {
      {"launch, the batch removed", "1", false},
      {"quit, the batch removed", "\r", false},
      {"launch, removing fails as well", "1", true},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    MemoryFileSystem full_disk;
    full_disk.put("vantorix.cfg", crlf_lines({kProgramDir, kGameDir}));
    full_disk.put(kGameDir + "info.3", drop.text());
    full_disk.put(kModuleList, numbered_modules(2));
    full_disk.put(kLaunchBatch, earlier);
    // Before the first key the earlier pick was made harmless (the quit's
    // one line over it); the leave's batch is the next write, and with
    // `removal_fails` every later operation fails too.
    MemoryFileSystem counting;
    // The directory has to exist for the write that follows. The earlier content of the batch is
    // not needed to count its operations.
    counting.put_directory(kProgramDir);
    write_lines(counting, kLaunchBatch, return_batch_lines(kProgramDir));
    // Counting starts at zero, so the number of operations the trial write took is also the index
    // of the first one after it. Because the trial goes through write_lines with the same lines,
    // the index follows by itself when the way of writing changes.
    full_disk.fail_operation(counting.operations(), FailureKind::disk_full, test.removal_fails);
    RecordedConsole screen;
    screen.queue_key(test.key);
    RecordedRemoteLine player;
    DoorPlatform full_platform{screen, full_disk, clock, player, waiter};

    ASSERT_NO_THROW(run_door(read_visit_files("3", full_platform.files), full_platform));

    const std::string shown = screen.coloured_transcript();
    EXPECT_EQ(shown.substr(shown.rfind('\f')), "\f{10}Vantorix was never installed!\n");
    // Where the removal fails as well, what stays is the harmless line, never
    // the earlier player's pick.
    EXPECT_EQ(full_disk.content(kLaunchBatch),
              test.removal_fails ? std::optional<std::string>(kReturnBatch) : std::nullopt);
    EXPECT_EQ(full_disk.removed(),
              test.removal_fails ? std::vector<std::string>{} : std::vector{kLaunchBatch});
    EXPECT_EQ(full_disk.content(kGameDir + "info.3"), drop.text());
    // The one write that was completed is the harmless line before the first key; the batch of the
    // leave never took its place.
    EXPECT_EQ(full_disk.committed(), std::vector{kLaunchBatch});
    // The writer of the failed batch must not stay open, whether the removal after it worked or
    // not.
    EXPECT_EQ(full_disk.open_writers(), 0);
    EXPECT_EQ(player.closes(), 1);
  }
}

// A drop file that cannot be written (a game directory the door may not
// write in, a link it refuses to follow, a disk that fills part way) stays
// whole and is told by its name and reason. A pick would run with the
// player's minutes never written back, so it is taken away again, unless
// removing it fails as well; a quit's one line is harmless and stays.
TEST_F(Visit, DropFileThatCannotBeWrittenStaysWholeAndTakesThePickAway) {
  const std::string earlier = "CALL C:\\LORD\\OTHER.EXE 3\r\n";
  const std::string pick =
      crlf_lines({"@ECHO OFF", "CD C:\\LORD\\.", "CALL CMD1 3", "CD C:\\DOORS\\MENU\\."});
  const std::string not_started =
      "The module picked was not started: the minutes left could not be written back\n";
  // A board where every removal is refused.
  struct RemovalRefused : MemoryFileSystem {
    // Taking a file away is the one thing refused here, and by the program's own kind of failure;
    // writes go through as on any other board.
    void remove_file(std::string_view name) override {
      throw Failure(FailureKind::permission_denied, std::string(name));
    }
  };
  // `refused` stops the drop file before it can be created. `full_part_way` lets it be created and
  // fails the next operation, so there is a half-written file that must not take the old one's
  // place.
  enum class Fault { refused, full_part_way };
  struct Case {
    std::string name;
    std::string key;
    Fault fault;
    bool removal_refused;
    bool old_wrapper;
    std::optional<std::string> batch_left;
    std::string message;
  };
  const Case cases[] = {
      {"pick, the game directory refused", "1", Fault::refused, false, false, std::nullopt,
       "\f{10}C:\\LORD\\info.3 cannot be written: Permission denied\n" + not_started},
      {"pick, the disk full part way", "1", Fault::full_part_way, false, false, std::nullopt,
       "\f{10}C:\\LORD\\info.3 cannot be written: Disk full\n" + not_started},
      {"pick under an earlier install's shared batch", "1", Fault::refused, false, true,
       std::nullopt, "\f{10}C:\\LORD\\info.3 cannot be written: Permission denied\n" + not_started},
      {"pick, and its removal refused too", "1", Fault::refused, true, false, pick,
       "\f{10}C:\\LORD\\info.3 cannot be written: Permission denied\n"},
      {"quit", "\r", Fault::full_part_way, false, false, kReturnBatch,
       "\f{10}C:\\LORD\\info.3 cannot be written: Disk full\n"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    RemovalRefused refusing;
    MemoryFileSystem plain;
    // A reference, not a copy: a copy would be a plain MemoryFileSystem and lose the override that
    // refuses the removal.
    MemoryFileSystem& board = test.removal_refused ? refusing : plain;
    board.put("vantorix.cfg", crlf_lines({kProgramDir, kGameDir}));
    board.put(kGameDir + "info.3", drop.text());
    board.put(kModuleList, numbered_modules(3));
    if (test.old_wrapper) board.put(kProgramDir + "vantorix.bat", kOldWrapper);
    const std::string batch = kProgramDir + (test.old_wrapper ? "!IGMRUN!.BAT" : "!IGM3.BAT");
    board.put(batch, earlier);
    if (test.fault == Fault::refused) {
      // The refusal covers the game directory alone. The batch in the program directory can still
      // be written, which is what makes a pick that has to be taken back.
      board.fail_creating_under(kGameDir, FailureKind::permission_denied);
    } else {
      // The drop file's first write, after the earlier pick made harmless
      // (not for the shared batch) and this visit's batch.
      MemoryFileSystem counting;
      counting.put_directory(kProgramDir);
      write_lines(counting, batch, return_batch_lines(kProgramDir));
      // The number of operations can depend on the lines written, so the trial uses the batch this
      // case's key will lead to.
      write_lines(counting, batch,
                  test.key == "1" ? launch_batch_lines(kProgramDir, kGameDir, "CMD1 *", "3")
                                  : return_batch_lines(kProgramDir));
      // The first operation after both batches is left to succeed, and the one after it fails,
      // which is the write into the new drop file.
      board.fail_operation(counting.operations() + 1, FailureKind::disk_full);
    }
    RecordedConsole keyboard;
    keyboard.queue_key(test.key);
    RecordedRemoteLine player;
    testing::RecordedLog visit_log;
    DoorPlatform board_platform{keyboard, board, clock, player, waiter, visit_log};
    run_door(read_visit_files("3", board_platform.files), board_platform);

    const std::string shown = keyboard.coloured_transcript();
    EXPECT_EQ(shown.substr(shown.rfind('\f')), test.message);
    EXPECT_EQ(board.content(kGameDir + "info.3"), drop.text());
    EXPECT_EQ(board.content(batch), test.batch_left);
    EXPECT_EQ(board.open_writers(), 0);
    EXPECT_EQ(player.closes(), 1);
    // The player's line got the last texts and nothing of the failure.
    EXPECT_TRUE(player.sent_bytes().ends_with("\r\n\r\n")) << player.sent_bytes();
    const auto logged = [&](const std::string& start) {
      return std::any_of(visit_log.lines().begin(), visit_log.lines().end(),
                         [&](const auto& line) { return line.starts_with(start); });
    };
    EXPECT_TRUE(logged("error: node 3: drop file not written: "));
    // This warning needs both a pick and a removal that worked. After a quit there is nothing to
    // take back, and where the removal is refused the pick is still there, so the log must not say
    // otherwise.
    EXPECT_EQ(logged("warning: node 3: pick taken back, its module not started: no minutes "
                     "written back"),
              test.key == "1" && !test.removal_refused);
    EXPECT_EQ(logged("error: node 3: launch batch not taken back: Permission denied"),
              test.removal_refused);
  }
}

}  // namespace
}  // namespace vantorix
