// The sysop's log of a visit, line by line: the start, the way the menu was
// left, the minutes written back, and what really happened behind each fixed
// message.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "door/visit.h"
#include "testing/visit_bench.h"

namespace vantorix {
namespace {

using testing::kGameDir;
using testing::kLaunchBatch;
using testing::kModuleList;
using testing::kProgramDir;
using testing::numbered_modules;
using testing::VisitBench;

// The start line of an unchanged Scene; cases that alter the port, rate, driver, graphics or
// minutes spell out their own.
const std::string kStart =
    "info: node 3: visit start: port 1 on /dev/ttyUSB0, 38400 bps asked, 38400 bps 8N1 held, "
    "FOSSIL rules, telnet off, ANSI, 30 minutes left";
const std::string kEnd30 = "info: node 3: visit end: 30 minutes left written to C:\\LORD\\info.3";

// Ends every line with CR LF, the last one too.
std::string lines(const std::vector<std::string>& texts) {
  std::string out;
  for (const auto& text : texts) out += text + "\r\n";
  return out;
}

std::string drop_file(const std::string& graphics, const std::string& minutes,
                      const std::string& port, const std::string& driver) {
  return lines({"Player", graphics, "3", "4", minutes, "6", "7", "8", port, "38400", "11", driver,
                "13", "14"});
}

// Node 3 on a FOSSIL port with ten modules, its line on a known device.
struct Scene : VisitBench {
  Scene() {
    files.put(kGameDir + "info.3", drop_file("3", "30", "1", "FOSSIL"));
    files.put(kModuleList, numbered_modules(10));
    line.set_device("/dev/ttyUSB0");
  }

  // Does both halves of a visit in their order: the startup files are read first, then the door
  // runs on what was read. Whatever a case changes in the files must therefore be in place before
  // this call.
  void run(std::string_view node = "3") {
    DoorPlatform platform{console, files, clock, line, waiter, log};
    run_door(read_visit_files(node, platform.files), platform);
  }
};

// One visit: `prepare` changes a fresh Scene before it runs, and `expected` is the whole log in
// order, with the level before each line.
struct Case {
  const char* name;
  std::function<void(Scene&)> prepare;
  std::vector<std::string> expected;
};

TEST(VisitLog, RecordsEachWayAVisitGoes) {
  const Case cases[] = {
      {"pick",
       [](Scene& scene) { scene.console.queue_key("2"); },
       {kStart, "info: node 3: picked 2 (entry 2): CMD2 3", kEnd30}},
      {"pick on the second page",
       [](Scene& scene) {
         // Ten modules do not fit on one page. The 9 turns to the second page, which begins after
         // entry 8, so the 2 that follows picks entry 10.
         scene.console.queue_key("9");
         scene.console.queue_key("2");
       },
       {kStart, "info: node 3: picked 2 (entry 10): CMD10 3", kEnd30}},
      {"quit",
       [](Scene& scene) { scene.console.queue_key("Q"); },
       {kStart, "info: node 3: quit to the game", kEnd30}},
      {"time-out",
       [](Scene& scene) {
         // With 0 minutes in the drop file the time is over without any key being queued, and the
         // 0 is still written back.
         scene.files.put(kGameDir + "info.3", drop_file("3", "0", "1", "FOSSIL"));
       },
       {"info: node 3: visit start: port 1 on /dev/ttyUSB0, 38400 bps asked, 38400 bps 8N1 "
        "held, FOSSIL rules, telnet off, ANSI, 0 minutes left",
        "info: node 3: time ran out",
        "info: node 3: visit end: 0 minutes left written to C:\\LORD\\info.3"}},
      {"hang-up",
       [](Scene& scene) { scene.line.hang_up(); },
       {kStart, "info: node 3: the player hung up", kEnd30}},
      {"direct line, plain text, no device known",
       [](Scene& scene) {
         // Graphics mode 1 is plain text, as only 3 counts as ANSI, and a driver line that does
         // not begin with FOSSIL means direct.
         scene.files.put(kGameDir + "info.3", drop_file("1", "30", "2", "DIRECT"));
         // An empty device name drops the " on ..." part of the start line.
         scene.line.set_device("");
         scene.console.queue_key("Q");
       },
       {"info: node 3: visit start: port 2, 38400 bps asked, 38400 bps 8N1 held, direct, telnet "
        "off, plain text, 30 minutes left",
        "info: node 3: quit to the game", kEnd30}},
      {"the line holds another rate and format than asked",
       [](Scene& scene) {
         // Written out in full because the rate asked for has to differ from the 38400 that the
         // line holds. The log shows both numbers side by side.
         scene.files.put(kGameDir + "info.3", lines({"Player", "3", "3", "4", "30", "6", "7", "8",
                                                     "1", "33600", "11", "DIRECT", "13", "14"}));
         LineOpening opening;
         opening.held = HeldLine{true, 38400, 8, 'N', 1};
         scene.line.set_opening(opening);
         scene.console.queue_key("Q");
       },
       {"info: node 3: visit start: port 1 on /dev/ttyUSB0, 33600 bps asked, 38400 bps 8N1 "
        "held, direct, telnet off, ANSI, 30 minutes left",
        "info: node 3: quit to the game", kEnd30}},
      {"speed as found, a socket without terminal settings that speaks telnet",
       [](Scene& scene) {
         // A rate of 0 asks for no speed, which the start line words as "speed as found".
         scene.files.put(kGameDir + "info.3", lines({"Player", "3", "3", "4", "30", "6", "7", "8",
                                                     "1", "0", "11", "DIRECT", "13", "14"}));
         scene.line.set_device("stdio");
         // The held settings are left at their defaults, which report no terminal, so the line
         // says "no terminal settings" in place of a speed and format.
         LineOpening opening;
         opening.telnet = true;
         scene.line.set_opening(opening);
         scene.console.queue_key("Q");
       },
       {"info: node 3: visit start: port 1 on stdio, speed as found, no terminal settings, "
        "direct, telnet on, ANSI, 30 minutes left",
        "info: node 3: quit to the game", kEnd30}},
      {"a line that cannot be opened",
       [](Scene& scene) {
         // The visit puts the port and device before `problem` to form the sentence. Since the
         // line never opened, neither a start line nor an end line is expected.
         LineOpening opening;
         opening.fault = LineFault::no_permission;
         opening.problem = "cannot be opened: Permission denied";
         scene.line.set_opening(opening);
       },
       {"error: node 3: visit ended before the menu: Port 1 on /dev/ttyUSB0 cannot be opened: "
        "Permission denied"}},
      {"earlier launch batch that cannot be removed",
       [](Scene& scene) {
         // The missing list ends the visit without a pick, and on the way out the batch left by an
         // earlier visit has to go. Its removal fails as well, so two errors follow the start
         // line, in the order they happened.
         scene.files.remove(kProgramDir + "4thparty.dat");
         scene.files.put(kLaunchBatch, "CALL C:\\LORD\\OTHER.EXE 3\r\n");
         scene.files.fail_operation(0, FailureKind::permission_denied);
         scene.files.set_failure_system_text("Operation not permitted");
       },
       {kStart,
        "error: node 3: module list unreadable: File not found in C:\\DOORS\\MENU\\4thparty.dat",
        "error: node 3: earlier launch batch not removed: Permission denied in "
        "C:\\DOORS\\MENU\\!IGM3.BAT (Operation not permitted)"}},
      {"no remote line",
       [](Scene& scene) {
         // Port 0 cuts the start line short: the FOSSIL driver and the rate of 38400 in this drop
         // file do not appear in it.
         scene.files.put(kGameDir + "info.3", drop_file("3", "30", "0", "FOSSIL"));
         scene.console.queue_key("Q");
       },
       {"info: node 3: visit start: port 0 (no remote line), ANSI, 30 minutes left",
        "info: node 3: quit to the game", kEnd30}},
      {"launch batch on a full disk",
       [](Scene& scene) {
         // The pick is logged before its batch is written, so the log keeps both the choice and
         // the reason it came to nothing. No end line follows, as no minutes are written back.
         scene.files.fail_creating_under(kLaunchBatch, FailureKind::disk_full);
         scene.files.set_failure_system_text("No space left on device");
         scene.console.queue_key("1");
       },
       {kStart, "info: node 3: picked 1 (entry 1): CMD1 3",
        "error: node 3: launch batch not written: Disk full in C:\\DOORS\\MENU\\!IGM3.BAT "
        "(No space left on device)"}},
      {"drop file not written",
       [](Scene& scene) {
         // Leaving the menu works and only the writing fails, so the error stands where the end
         // line would have been.
         scene.files.fail_creating_under(kGameDir + "info.3", FailureKind::permission_denied);
         scene.files.set_failure_system_text("Read-only file system");
         scene.console.queue_key("Q");
       },
       {kStart, "info: node 3: quit to the game",
        "error: node 3: drop file not written: Permission denied in C:\\LORD\\info.3 (Read-only "
        "file system)"}},
      {"drop file missing",
       [](Scene& scene) { scene.files.remove(kGameDir + "info.3"); },
       {"error: node 3: drop file unreadable: File not found in C:\\LORD\\info.3"}},
      {"drop file short",
       [](Scene& scene) { scene.files.put(kGameDir + "info.3", lines({"Player", "3"})); },
       {"error: node 3: drop file unreadable: Input past end of file in C:\\LORD\\info.3"}},
      {"not installed",
       [](Scene& scene) { scene.files.remove("vantorix.cfg"); },
       {"error: node 3: configuration unreadable: File not found in vantorix.cfg"}},
      {"module list missing",
       [](Scene& scene) { scene.files.remove(kProgramDir + "4thparty.dat"); },
       {kStart,
        "error: node 3: module list unreadable: File not found in C:\\DOORS\\MENU\\4thparty.dat"}},
      {"a module list saved beside Install's in upper case",
       [](Scene& scene) {
         // The visit still reads the lower-case file; the warning about the twin comes after the
         // end line.
         scene.files.put_case_twin(kProgramDir + "4THPARTY.DAT");
         scene.console.queue_key("Q");
       },
       {kStart, "info: node 3: quit to the game", kEnd30,
        "warning: node 3: C:\\DOORS\\MENU\\ holds 4THPARTY.DAT and 4thparty.dat, one file to "
        "DOS: read 4thparty.dat"}},
      {"twins of the node's files, and of another node's drop file",
       [](Scene& scene) {
         // Warnings follow the order in which the directories are searched: current directory,
         // program directory, game directory.
         scene.files.put(kProgramDir + "VANTORIX.003", lines({"4", "8", "0", "1", "0"}));
         scene.files.put_case_twin(kProgramDir + "vantorix.003");
         scene.files.put_case_twin(kGameDir + "INFO.3");
         scene.files.put(kGameDir + "info.4", "another node's");
         // Node 4's drop file has a twin in a directory that is searched, but node 3 does not read
         // that file, so no warning names it.
         scene.files.put_case_twin(kGameDir + "Info.4");
         scene.files.put_case_twin("VANTORIX.CFG");
         scene.console.queue_key("Q");
       },
       {kStart, "info: node 3: quit to the game", kEnd30,
        "warning: node 3: /current holds VANTORIX.CFG and vantorix.cfg, one file to DOS: read "
        "vantorix.cfg",
        "warning: node 3: C:\\DOORS\\MENU\\ holds VANTORIX.003 and vantorix.003, one file to "
        "DOS: read vantorix.003",
        "warning: node 3: C:\\LORD\\ holds INFO.3 and info.3, one file to DOS: read info.3"}},
      {"control bytes in a command line",
       [](Scene& scene) {
         // Bytes that could act on the sysop's terminal are logged as text: 0x1B becomes \x1B and
         // 0xB0 becomes \xB0. The * is replaced by the node's text, 3.
         scene.files.put(kProgramDir + "4thparty.dat", lines({"RUN\x1b[2J *\xb0", "Module"}));
         scene.console.queue_key("1");
       },
       {kStart, "info: node 3: picked 1 (entry 1): RUN\\x1B[2J 3\\xB0", kEnd30}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // A new Scene for each case keeps queued keys, planned failures and log lines from reaching
    // the next one.
    Scene scene;
    test.prepare(scene);
    scene.run();
    // Comparing the whole list also catches a line too many or one in the wrong place.
    EXPECT_EQ(scene.log.lines(), test.expected);
  }
}

// The line a signal would leave, as the visit last prepared it: from the
// start on it says the drop file was left alone, once the minutes are
// written back it says so; before the node is known there is none of the
// visit's own.
TEST(VisitLog, PreparesTheLineASignalLeaves) {
  const std::string kNotWritten =
      "warning: node 3: visit ended by SIGTERM, no minutes written back";
  const std::string kWritten =
      "warning: node 3: visit ended by SIGTERM, minutes already written back";
  // Each case ends its visit at a different point; the expected text is the one prepared last
  // before that point.
  const struct {
    const char* name;
    std::function<void(Scene&)> prepare;
    std::string expected;
  } cases[] = {
      {"quit", [](Scene& scene) { scene.console.queue_key("Q"); }, kWritten},
      {"pick", [](Scene& scene) { scene.console.queue_key("1"); }, kWritten},
      {"drop file not written",
       [](Scene& scene) {
         // The text prepared before the line was opened still stands, because the minutes never
         // reached the drop file.
         scene.files.fail_creating_under(kGameDir + "info.3", FailureKind::permission_denied);
         scene.console.queue_key("Q");
       },
       kNotWritten},
      {"launch batch not written",
       [](Scene& scene) {
         // Without a launch batch the pick cannot go ahead, and the visit ends with the drop file
         // untouched.
         scene.files.fail_creating_under(kLaunchBatch, FailureKind::disk_full);
         scene.console.queue_key("1");
       },
       kNotWritten},
      {"module list missing",
       [](Scene& scene) { scene.files.remove(kProgramDir + "4thparty.dat"); }, kNotWritten},
      {"not installed", [](Scene& scene) { scene.files.remove("vantorix.cfg"); }, ""},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    Scene scene;
    test.prepare(scene);
    scene.run();
    // Asks the log for the line it would leave for this signal; the test raises none.
    EXPECT_EQ(scene.log.signal_line("SIGTERM"), test.expected);
  }
}

// The player sees only the fixed message, while the system's reason for the failure must stay off
// both the local screen and the remote line.
TEST(VisitLog, ShowsTheFixedMessageAndLogsWhatHappened) {
  Scene scene;
  scene.files.fail_creating_under(kLaunchBatch, FailureKind::disk_full);
  scene.files.set_failure_system_text("No space left on device");
  scene.console.queue_key("1");
  scene.run();
  const std::string shown = scene.console.transcript();
  // A form feed begins each new screen, so the text from the last one on is the screen the visit
  // ended with.
  EXPECT_EQ(shown.substr(shown.rfind('\f')), "\fVantorix was never installed!\n");
  EXPECT_EQ(scene.line.sent_bytes().find("Disk full"), std::string::npos);
  EXPECT_EQ(shown.find("Disk full"), std::string::npos);
}

TEST(VisitLog, RefusedNodeTextIsRecordedOnOneLine) {
  Scene scene;
  // The line feed and the slash each make the node text unsafe. The visit is refused before
  // anything else is logged, and the line feed appears as \x0A so that the entry cannot break into
  // two lines.
  scene.run("1\n/2");
  EXPECT_EQ(scene.log.lines(),
            std::vector<std::string>{"error: visit refused: invalid node \"1\\x0A/2\""});
}

}  // namespace
}  // namespace vantorix
