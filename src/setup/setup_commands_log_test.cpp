// What the setup commands tell the sysop's log: what each did, and behind
// every fixed message what really went wrong.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/files.h"
#include "setup/setup_commands.h"
#include "testing/board_names.h"
#include "testing/memory_file_system.h"
#include "testing/recorded_console.h"
#include "testing/recorded_log.h"

namespace vantorix {
namespace {

using testing::kGameDir;
using testing::kProgramDir;

using testing::MemoryFileSystem;
using testing::RecordedConsole;
using testing::RecordedLog;

// The two lines the commands read back from vantorix.cfg: the program directory first, then the
// game directory, each ended by CR LF. Cases that store this text start from a recorded install.
const std::string kConfiguration = kProgramDir + "\r\n" + kGameDir + "\r\n";
// The entry as the host's module list holds it: the command line, then the menu text. With
// vantorix.cfg in place, this pair decides whether install refuses or installs again.
const std::string kEntryPair = "CALL " + kProgramDir + "VANTORIX.BAT *\r\n`%More Other Places\r\n";

// One board in memory with its operator and its log. The constructor puts both programs in place,
// so a case states only how its board differs from a good one.
struct Scene {
  MemoryFileSystem files;
  RecordedConsole console;
  RecordedLog log;

  Scene() {
    files.put(kProgramDir + "VANTORIX.EXE", "program");
    files.put(kGameDir + "LORD.EXE", "game");
  }
  // Queues all the lines before the keys, so a case cannot interleave the two. The install cases
  // leave `keys` empty.
  void answer(const std::vector<std::string>& lines, std::string_view keys = {}) {
    for (const auto& line : lines) console.queue_line(line);
    console.queue_keys(keys);
  }
};

// One row of the table: `run` arranges the scene and runs a single command, and `expected` is the
// whole log afterwards, in order, with the level in front of each line.
struct Case {
  const char* name;
  std::function<void(Scene&)> run;
  std::vector<std::string> expected;
};

// Runs every row on a board of its own and compares only the log; the screen and the commands'
// return values are not looked at here.
TEST(SetupLog, RecordsWhatEachCommandDid) {
  const Case cases[] = {
      {"install",
       [](Scene& scene) {
         scene.answer({kProgramDir, kGameDir});
         run_install(scene.console, scene.files, scene.log);
       },
       {"info: install: done: program directory C:\\DOORS\\MENU\\, game directory C:\\LORD\\"}},
      {"install without the program",
       [](Scene& scene) {
         // Undoes part of the Scene constructor. One answer is enough, since the error about
         // VANTORIX.EXE is the only line expected.
         scene.files.remove(kProgramDir + "VANTORIX.EXE");
         scene.answer({kProgramDir});
         run_install(scene.console, scene.files, scene.log);
       },
       {"error: install: C:\\DOORS\\MENU\\VANTORIX.EXE cannot be opened: File not found in "
        "C:\\DOORS\\MENU\\VANTORIX.EXE"}},
      {"install without the game",
       [](Scene& scene) {
         scene.files.put("C:\\GAME\\README.TXT", "");
         scene.answer({kProgramDir, "C:\\GAME\\"});
         run_install(scene.console, scene.files, scene.log);
       },
       {"error: install: C:\\GAME\\LORD.EXE cannot be opened: File not found in "
        "C:\\GAME\\LORD.EXE"}},
      {"install with a game directory that is not there",
       [](Scene& scene) {
         scene.answer({kProgramDir, "C:\\NOGAME\\"});
         run_install(scene.console, scene.files, scene.log);
       },
       {"error: install: C:\\NOGAME\\LORD.EXE cannot be opened: Path not found in "
        "C:\\NOGAME\\LORD.EXE"}},
      {"install twice",
       [](Scene& scene) {
         // The refusal needs both files: the configuration and a host list that holds the entry.
         // The next case keeps the configuration but empties the list, and install goes ahead with
         // a warning.
         scene.files.put(kProgramDir + "vantorix.cfg", kConfiguration);
         scene.files.put(kGameDir + "3rdparty.dat", kEntryPair);
         scene.answer({kProgramDir, kGameDir});
         run_install(scene.console, scene.files, scene.log);
       },
       {"warning: install: refused: C:\\DOORS\\MENU\\vantorix.cfg shows an install that stands"}},
      // Files named as the disk spells them.
      {"install after a remove cut short",
       [](Scene& scene) {
         scene.files.put(kProgramDir + "vantorix.cfg", kConfiguration);
         // Upper case on purpose: the expected warning says 3RDPARTY.DAT, while the cases that
         // store 3rdparty.dat see that spelling in their messages.
         scene.files.put(kGameDir + "3RDPARTY.DAT", "");
         scene.answer({kProgramDir, kGameDir});
         run_install(scene.console, scene.files, scene.log);
       },
       {"warning: install: C:\\DOORS\\MENU\\vantorix.cfg shows an install, but "
        "C:\\LORD\\3RDPARTY.DAT does not list its entry (a remove cut short): installed again",
        "info: install: done: program directory C:\\DOORS\\MENU\\, game directory C:\\LORD\\"}},
      {"remove",
       [](Scene& scene) {
         // Remove and config look for vantorix.cfg by its bare name, unlike install, which uses
         // the directory the operator typed. That is why the messages for a missing file carry no
         // path.
         scene.files.put("vantorix.cfg", kConfiguration);
         // An empty list has no entry to take out, and remove still reports that it is done.
         scene.files.put(kGameDir + "3rdparty.dat", "");
         run_remove(scene.console, scene.files, scene.log);
       },
       {"info: remove: done"}},
      {"remove when not installed",
       [](Scene& scene) { run_remove(scene.console, scene.files, scene.log); },
       {"error: remove: not done: File not found in vantorix.cfg"}},
      {"remove after an install cut short",
       [](Scene& scene) {
         // There is no vantorix.cfg here. The wrapper batch, built from both directories and
         // stored under its bare name, stands in for it, and the entry in the game's list is then
         // found and removed.
         write_lines(scene.files, "vantorix.bat", wrapper_batch_lines(kProgramDir, kGameDir));
         scene.files.put(kGameDir + "3rdparty.dat", kEntryPair);
         run_remove(scene.console, scene.files, scene.log);
       },
       {"warning: remove: no install recorded, but C:\\LORD\\3rdparty.dat lists the entry of "
        "C:\\DOORS\\MENU\\ (an install cut short): taking it out",
        "info: remove: done"}},
      {"config",
       [](Scene& scene) {
         scene.files.put("vantorix.cfg", kConfiguration);
         // Node 7, the key y, then five settings: 4, 8, 0, 1 and 0. The log pads the node to three
         // digits, 007, as the settings file's extension does.
         scene.answer({"7", "4", "8", "0", "1", "0"}, "y");
         run_node_settings(scene.console, scene.files, scene.log);
       },
       {"info: config: node 007: settings written"}},
      {"config when not installed",
       [](Scene& scene) {
         scene.answer({"7"}, "y");
         run_node_settings(scene.console, scene.files, scene.log);
       },
       {"error: config: node 007: configuration unreadable: File not found in vantorix.cfg"}},
      {"config on a full disk",
       [](Scene& scene) {
         scene.files.put("vantorix.cfg", kConfiguration);
         // Only the settings file fails, so the configuration is still read. The path in the
         // message comes from the program directory recorded there, not from the bare name.
         scene.files.fail_creating_under(kProgramDir + "vantorix.007", FailureKind::disk_full);
         // The system's own wording is expected in brackets after the failure's fixed text.
         scene.files.set_failure_system_text("No space left on device");
         scene.answer({"7", "4", "8", "0", "1", "0"}, "y");
         run_node_settings(scene.console, scene.files, scene.log);
       },
       {"error: config: node 007: settings not written: Disk full in "
        "C:\\DOORS\\MENU\\vantorix.007 (No space left on device)"}},
      {"install over a configuration file too large to read",
       [](Scene& scene) {
         // One byte over the limit: 1048576 + 1 = 1048577. Both numbers are spelled out in the
         // expected text, so a change to kMostFileBytes must be made there too. Install only warns
         // and goes on.
         scene.files.put(kProgramDir + "vantorix.cfg", std::string(kMostFileBytes + 1, 'x'));
         scene.answer({kProgramDir, kGameDir});
         run_install(scene.console, scene.files, scene.log);
       },
       {"warning: install: C:\\DOORS\\MENU\\vantorix.cfg unreadable, taken as no install: "
        "Path/File access error in C:\\DOORS\\MENU\\vantorix.cfg (the file holds 1048577 "
        "bytes, more than the 1048576 the program reads)",
        "info: install: done: program directory C:\\DOORS\\MENU\\, game directory C:\\LORD\\"}},
      {"remove with a host list too large to read",
       [](Scene& scene) {
         scene.files.put("vantorix.cfg", kConfiguration);
         // The same size in the host list stops remove with an error, where install carried on
         // past an unreadable configuration.
         scene.files.put(kGameDir + "3rdparty.dat", std::string(kMostFileBytes + 1, 'x'));
         run_remove(scene.console, scene.files, scene.log);
       },
       {"error: remove: not done: Path/File access error in C:\\LORD\\3rdparty.dat (the file "
        "holds 1048577 bytes, more than the 1048576 the program reads)"}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // Built anew for each row, so no file, queued answer or log line carries over to the next.
    Scene scene;
    test.run(scene);
    // Compares the full list, so an extra or reordered line fails as well as a missing one. A
    // failed row does not stop the rows after it.
    EXPECT_EQ(scene.log.lines(), test.expected);
  }
}

}  // namespace
}  // namespace vantorix
