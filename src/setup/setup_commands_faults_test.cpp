// The setup commands under write failures: every create, write and commit
// that Install, Remove and CONFIG make is failed in turn, once and for good,
// and what each command leaves behind is checked against a run that went
// through: the files finished before the failure, the file being written
// whole (old or new), every other file untouched, no writer left open.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/failure.h"
#include "core/text_conventions.h"
#include "setup/setup_commands.h"
#include "testing/board_names.h"
#include "testing/commit_recorder.h"
#include "testing/memory_file_system.h"
#include "testing/recorded_console.h"

namespace vantorix {
namespace {

using testing::kGameDir;
using testing::kProgramDir;

using testing::CommitRecorder;
using testing::damage_after_failure;
using testing::MemoryFileSystem;
using testing::RecordedConsole;
using testing::same_file;
using testing::Snapshot;

const std::string kConfiguration = kProgramDir + "\r\n" + kGameDir + "\r\n";
const std::string kInstalledConfiguration = kProgramDir + "vantorix.cfg";
const std::string kNeverInstalledScreen = "\f{10}Vantorix was never installed!\n";
const std::string kEntryPair = "CALL C:\\DOORS\\MENU\\VANTORIX.BAT *\r\n`%More Other Places\r\n";

struct Command {
  const char* name;
  // Puts the files in place and queues the operator's answers.
  std::function<void(MemoryFileSystem&, RecordedConsole&)> prepare;
  bool (*run)(Console&, FileSystem&, Log&);
  // Install leaves write failures to the failure report; the others show
  // "Vantorix was never installed!" themselves.
  bool failure_reaches_caller;
};

struct Attempt {
  MemoryFileSystem files;
  RecordedConsole console;
  std::optional<Failure> failure;
};

void run_attempt(const Command& command, Attempt& attempt, FileSystem& files) {
  try {
    command.run(attempt.console, files, no_log());
  } catch (const Failure& failure) {
    attempt.failure = failure;
  }
}

// Fails each write-side operation in turn, from the first until a run no
// longer reaches the one asked to fail.
void fail_every_operation(const Command& command) {
  Attempt good;
  command.prepare(good.files, good.console);
  CommitRecorder recorder(good.files);
  run_attempt(command, good, recorder);
  ASSERT_FALSE(good.failure) << good.failure->what();
  const std::vector<Snapshot>& after = recorder.after_commits();
  const std::vector<std::string> order = good.files.committed();
  ASSERT_EQ(after.size(), order.size() + 1);

  for (const bool sticky : {false, true}) {
    for (int index = 0;; ++index) {
      SCOPED_TRACE(std::string(command.name) + ": operation " + std::to_string(index) +
                   (sticky ? ", sticky" : ", once"));
      ASSERT_LT(index, 10000) << "the runs never stop reaching the failure";
      Attempt attempt;
      command.prepare(attempt.files, attempt.console);
      attempt.files.fail_operation(index, FailureKind::disk_full, sticky);
      run_attempt(command, attempt, attempt.files);
      EXPECT_EQ(attempt.files.open_writers(), 0);

      if (attempt.files.operations() <= index) {
        // The run is over before the operation: it must have gone through.
        EXPECT_FALSE(attempt.failure);
        EXPECT_EQ(attempt.files.snapshot(), after.back());
        EXPECT_EQ(attempt.console.coloured_transcript(), good.console.coloured_transcript());
        EXPECT_EQ(index, good.files.operations());
        break;
      }

      if (command.failure_reaches_caller) {
        ASSERT_TRUE(attempt.failure);
        EXPECT_EQ(attempt.failure->kind(), FailureKind::disk_full);
      } else {
        EXPECT_FALSE(attempt.failure) << attempt.failure->what();
        const std::string screen = attempt.console.coloured_transcript();
        EXPECT_TRUE(screen.ends_with(kNeverInstalledScreen)) << screen;
      }

      // The files finished before the failure are as the good run left them
      // at that point, in the same order; nothing is written after it.
      const std::vector<std::string>& committed = attempt.files.committed();
      ASSERT_LT(committed.size(), order.size());
      const std::size_t finished = committed.size();
      EXPECT_EQ(committed, std::vector<std::string>(order.begin(), order.begin() + finished));
      EXPECT_EQ(damage_after_failure(after, order, finished, attempt.files.snapshot()), "");
    }
  }
}

void install_board(MemoryFileSystem& files, RecordedConsole& console) {
  files.put(kProgramDir + "VANTORIX.EXE", "program");
  files.put(kGameDir + "LORD.EXE", "game");
  console.queue_line("c:\\doors\\menu");
  console.queue_line("c:\\lord");
}

TEST(FaultInjection, InstallIntoAGameWithAModuleListAndAnEndOfFileMark) {
  fail_every_operation({"install",
                        [](MemoryFileSystem& files, RecordedConsole& console) {
                          install_board(files, console);
                          files.put(kProgramDir + "4thparty.dat", "CMD1 *\r\nModule 1\r\n");
                          files.put(kGameDir + "3RDPARTY.DAT",
                                    ";places\r\nCALL INN.EXE *\r\nThe Inn\r\n\x1a");
                          files.put(kInstalledConfiguration, "");  // as Remove leaves it
                        },
                        run_install, true});
}

TEST(FaultInjection, InstallIntoAnEmptyGameDirectory) {
  // Creates the host module list and the module list template as well.
  fail_every_operation(
      {"install on a bare board",
       [](MemoryFileSystem& files, RecordedConsole& console) { install_board(files, console); },
       run_install, true});
}

TEST(FaultInjection, InstallNeverWritesTheConfigurationFileWhenItStops) {
  // The sweep above checks the files against the good run; this states the
  // mark of a finished install on its own, for every failing operation.
  for (int index = 0;; ++index) {
    SCOPED_TRACE("operation " + std::to_string(index));
    Attempt attempt;
    install_board(attempt.files, attempt.console);
    attempt.files.fail_operation(index, FailureKind::permission_denied, true);
    run_attempt({"install", nullptr, run_install, true}, attempt, attempt.files);
    if (!attempt.failure) break;
    EXPECT_EQ(attempt.failure->kind(), FailureKind::permission_denied);
    EXPECT_FALSE(attempt.files.exists(kInstalledConfiguration));
    for (const std::string& name : attempt.files.committed()) {
      EXPECT_FALSE(same_file(name, kInstalledConfiguration));
    }
  }
}

TEST(FaultInjection, Remove) {
  fail_every_operation({"remove",
                        [](MemoryFileSystem& files, RecordedConsole&) {
                          files.put("vantorix.cfg", kConfiguration);
                          files.put(kInstalledConfiguration, kConfiguration);
                          files.put(kGameDir + "3RDPARTY.DAT",
                                    ";places\r\nCALL INN.EXE *\r\nThe Inn\r\n" + kEntryPair +
                                        "\r\nCALL BAR.EXE *\r\nBar\r\n");
                        },
                        run_remove, false});
}

TEST(FaultInjection, NodeSettings) {
  fail_every_operation({"node settings",
                        [](MemoryFileSystem& files, RecordedConsole& console) {
                          files.put("vantorix.cfg", kConfiguration);
                          files.put(kProgramDir + "vantorix.001", "3\r\n7\r\n1\r\n2\r\n2\r\n");
                          console.queue_line("1");
                          console.queue_keys("Y");
                          for (const char* answer : {"4", "8", "0", "1", "1"}) {
                            console.queue_line(answer);
                          }
                        },
                        run_node_settings, false});
}

}  // namespace
}  // namespace vantorix
