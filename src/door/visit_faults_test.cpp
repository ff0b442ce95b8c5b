// Leaving the menu under write failures: every create, write and commit of
// the launch batch and the drop file is failed in turn, once and for good.
// Each failure must end the visit with its message on the local screen
// alone ("Vantorix was never installed!" for the launch batch, the drop
// file's name and reason for the drop file), the line closed, the drop file
// whole (old or new), nothing else touched and no writer left open. A launch
// batch that cannot be written is taken away, and so is a pick whose drop
// file cannot be written, unless removing it fails too; the earlier visit's
// pick was made harmless before the first key, and a failure there is only
// logged.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/failure.h"
#include "core/files.h"
#include "core/text_conventions.h"
#include "door/visit.h"
#include "testing/commit_recorder.h"
#include "testing/drop_file.h"
#include "testing/memory_file_system.h"
#include "testing/visit_bench.h"

namespace vantorix {
namespace {

using testing::CommitRecorder;
using testing::content_in;
using testing::damage_after_failure;
using testing::DropFile;
using testing::kGameDir;
using testing::kLaunchBatch;
using testing::kModuleList;
using testing::kProgramDir;
using testing::MemoryFileSystem;
using testing::same_file;
using testing::Snapshot;
using testing::VisitBench;
using testing::without;

const std::string kDropFile = kGameDir + "info.3";
const std::string kNeverInstalledScreen = "\f{10}Vantorix was never installed!\n";
const std::string kDropFileScreen = "\f{10}C:\\LORD\\info.3 cannot be written: Disk full\n";
const std::string kPickNotStarted =
    "The module picked was not started: the minutes left could not be written back\n";
const std::string kEarlierBatch =
    "@ECHO OFF\r\nCD C:\\LORD\\.\r\nCALL CMD2\r\nCD C:\\DOORS\\MENU\\.\r\n";

// One visit on node 3 that leaves the menu with the player's keys.
struct Visit : VisitBench {
  explicit Visit(const std::string& keys)
      : VisitBench(DropFile{.after = {"something of the host's"}}) {
    files.put(kModuleList, "CMD1 * *\r\nModule 1\r\nCMD2\r\nModule 2\r\n");
    // An earlier visit's batch, which the wrapper must not find after a
    // failed write.
    files.put(kLaunchBatch, kEarlierBatch);
    line.queue_bytes(keys);
  }

  void run(FileSystem& through) {
    DoorPlatform platform{console, through, clock, line, waiter, log};
    run_door(read_visit_files("3", platform.files), platform);
  }
};

class LeaveUnderFailures : public ::testing::TestWithParam<const char*> {};

TEST_P(LeaveUnderFailures, EndsWithTheMessageAndLeavesEveryFileWhole) {
  const std::string keys = GetParam();
  Visit good(keys);
  CommitRecorder recorder(good.files);
  good.run(recorder);
  const std::vector<std::string> order = good.files.committed();
  // The earlier batch made harmless, the launch batch, the drop file.
  ASSERT_EQ(order.size(), 3u);
  ASSERT_TRUE(same_file(order[0], kLaunchBatch));
  ASSERT_TRUE(same_file(order[1], kLaunchBatch));
  ASSERT_TRUE(same_file(order[2], kDropFile));
  const std::vector<Snapshot>& after = recorder.after_commits();
  MemoryFileSystem counting;
  counting.put_directory(kProgramDir);
  write_lines(counting, kLaunchBatch, return_batch_lines(kProgramDir));
  const int harmless_operations = counting.operations();

  for (const bool sticky : {false, true}) {
    for (int index = 0;; ++index) {
      SCOPED_TRACE("operation " + std::to_string(index) + (sticky ? ", sticky" : ", once"));
      ASSERT_LT(index, 1000);
      Visit visit(keys);
      visit.files.fail_operation(index, FailureKind::disk_full, sticky);
      ASSERT_NO_THROW(visit.run(visit.files));
      EXPECT_EQ(visit.files.open_writers(), 0);

      if (visit.files.operations() <= index) {
        EXPECT_EQ(visit.files.snapshot(), after.back());
        EXPECT_EQ(index, good.files.operations());
        break;
      }

      const std::string screen = visit.console.coloured_transcript();
      if (index < harmless_operations && !sticky) {
        // Only the earlier pick stayed for a moment; the visit ends as the
        // good one did.
        EXPECT_EQ(visit.files.snapshot(), after.back());
        continue;
      }
      // The message is the operator's: the player gets nothing of it, and
      // the line is closed with nothing sent after.
      EXPECT_EQ(visit.line.sent_bytes().find("never installed"), std::string::npos);
      ASSERT_GE(visit.line.closes(), 1);
      const std::vector<std::string>& log = visit.line.log();
      const auto first_close = std::find(log.begin(), log.end(), "close");
      EXPECT_EQ(std::find(first_close, log.end(), "send"), log.end());

      const std::size_t finished = visit.files.committed().size();
      ASSERT_LT(finished, order.size());
      // A failed launch batch leaves the drop file unwritten too.
      const std::string& being_written = order[finished];
      const Snapshot now = visit.files.snapshot();
      if (same_file(being_written, kLaunchBatch)) {
        EXPECT_TRUE(screen.ends_with(kNeverInstalledScreen)) << screen;
        EXPECT_EQ(without(now, being_written), without(after[finished], being_written))
            << "while writing " << being_written;
        // Gone; only where removing it fails as well does a batch stay: the
        // harmless line, or the earlier one where nothing could be written
        // at all.
        const std::optional<std::string> left = content_in(now, being_written);
        const std::string harmless = "CD " + kProgramDir + ".\r\n";
        const std::optional<std::string> expected =
            !sticky ? std::nullopt
                    : std::optional<std::string>(finished == 0 ? kEarlierBatch : harmless);
        EXPECT_EQ(left, expected) << "launch batch left: " << left.value_or("<none>");
      } else {
        // A pick goes with its minutes unwritten, unless removing it fails
        // as well; a quit's line is harmless and stays.
        const bool launch = keys == "1";
        const bool taken_back = launch && !sticky;
        EXPECT_TRUE(screen.ends_with(kDropFileScreen + (taken_back ? kPickNotStarted : "")))
            << screen;
        EXPECT_EQ(content_in(now, kLaunchBatch),
                  taken_back ? std::nullopt : content_in(after[finished], kLaunchBatch));
        std::vector<Snapshot> after_but_batch;
        for (const Snapshot& files : after) after_but_batch.push_back(without(files, kLaunchBatch));
        EXPECT_EQ(
            damage_after_failure(after_but_batch, order, finished, without(now, kLaunchBatch)), "");
      }
    }
  }
}

// A launch writes the four-line batch, a quit the one line; a time-out goes
// the quit's way.
INSTANTIATE_TEST_SUITE_P(Ways, LeaveUnderFailures, ::testing::Values("1", "Q"),
                         [](const auto& info) {
                           return std::string(info.param) == "Q" ? "Quit" : "Launch";
                         });

}  // namespace
}  // namespace vantorix
