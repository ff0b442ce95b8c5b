// Start-up's read of the visit's files before any console exists: each file
// read once, the port known exactly where the visit would read it, and an
// exception from outside the program's failures thrown at the step of the
// visit that uses the read, as if the visit read as it went.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/failure.h"
#include "core/text_conventions.h"
#include "door/visit.h"
#include "testing/clock_waiter.h"
#include "testing/drop_file.h"
#include "testing/memory_file_system.h"
#include "testing/recorded_console.h"
#include "testing/recorded_remote_line.h"
#include "testing/settable_clock.h"

namespace vantorix {
namespace {

using testing::ClockWaiter;
using testing::crlf_lines;
using testing::DropFile;
using testing::MemoryFileSystem;
using testing::RecordedConsole;
using testing::RecordedRemoteLine;
using testing::SettableClock;

const std::string kConfiguration = "vantorix.cfg";
const std::string kProgramDir = "C:\\DOORS\\MENU\\";
const std::string kGameDir = "C:\\LORD\\";
const std::string kWrapper = kProgramDir + "vantorix.bat";
const std::string kDropFile = kGameDir + "info.3";
const std::string kSettings = kProgramDir + "vantorix.003";
const std::string kModuleList = kProgramDir + "4thparty.dat";
const std::string kLaunchBatch = kProgramDir + "!IGM3.BAT";
const std::string kEarlierPick = "CALL EARLIER\r\n";

// Reading a file whose name ends in `fault` throws what no step of the
// program handles (case ignored, as in DOS names); so does arming a removal
// on a signal, when asked.
class FaultyFiles : public MemoryFileSystem {
 public:
  std::string fault;
  bool arming_fails = false;
  // Arming fails with the program's own failure instead.
  std::optional<FailureKind> arming_failure;
  std::string read_file(std::string_view name) override {
    if (!fault.empty() && ends_with(name, fault)) throw std::runtime_error("foreign");
    return MemoryFileSystem::read_file(name);
  }
  void remove_on_signal(std::string_view name) override {
    if (arming_fails) throw std::runtime_error("foreign");
    if (arming_failure) throw Failure(*arming_failure, std::string(name));
    MemoryFileSystem::remove_on_signal(name);
  }

 private:
  static bool ends_with(std::string_view name, std::string_view tail) {
    return upper_case(name).ends_with(upper_case(tail));
  }
};

// A board installed for node 3 on port 2, with an earlier player's pick
// still there for the wrapper to run.
void lay_out_board(MemoryFileSystem& files) {
  files.put(kConfiguration, crlf_lines({kProgramDir, kGameDir}));
  DropFile drop;
  drop.port = "2";
  files.put(kDropFile, drop.text());
  files.put(kSettings, crlf_lines({"5", "7", "2", "1", "1"}));
  files.put(kModuleList, crlf_lines({"CMD1 *", "Module 1"}));
  files.put(kLaunchBatch, kEarlierPick);
}

TEST(VisitFiles, EachFileIsReadOnceAndTheVisitReadsOnlyTheModuleList) {
  MemoryFileSystem files;
  lay_out_board(files);
  const VisitFiles visit_files = read_visit_files("3", files);
  // The wrapper batch is looked for to learn which launch batch it runs.
  const std::vector<std::string> start_up = {kConfiguration, kWrapper, kDropFile, kSettings};
  EXPECT_EQ(files.reads(), start_up);
  EXPECT_EQ(files.removed_on_signal(), std::optional<std::string>(kLaunchBatch));

  RecordedConsole console;
  SettableClock clock;
  clock.set(12, 0, 0, 0);
  RecordedRemoteLine line;
  line.queue_bytes("Q");
  ClockWaiter waiter{clock};
  DoorPlatform platform{console, files, clock, line, waiter};
  run_door(visit_files, platform);
  std::vector<std::string> whole_visit = start_up;
  whole_visit.push_back(kModuleList);
  // Looked at once after the first page, to make an earlier pick harmless.
  whole_visit.push_back(kLaunchBatch);
  EXPECT_EQ(files.reads(), whole_visit);
  ASSERT_TRUE(line.opened());
  EXPECT_EQ(line.opened()->port, 2);
  EXPECT_EQ(line.opened()->irq, 5);
  EXPECT_EQ(line.opened()->handshake, 1);
}

// The port chooses the local screen: it is known wherever the drop file
// could be read, also for a node the visit then refuses, and a read the
// visit never reaches is not made.
TEST(VisitFiles, ThePortAndTheReadsUpToWhereTheVisitStops) {
  const std::optional<PortNumber> none;
  const std::optional<PortNumber> port_2 = 2;
  const struct {
    const char* what;
    std::string node;
    std::string missing;  // a file taken away
    std::string fault;    // a file whose read throws
    std::optional<PortNumber> port;
    std::vector<std::string> reads;
    bool arming_fails = false;
  } cases[] = {
      {"all there", "3", "", "", port_2, {kConfiguration, kWrapper, kDropFile, kSettings}},
      {"no configuration: the wrapper of the current directory",
       "3",
       kConfiguration,
       "",
       none,
       {kConfiguration, "vantorix.bat"}},
      {"no drop file", "3", kDropFile, "", none, {kConfiguration, kWrapper, kDropFile}},
      {"a node text that leaves the node's files", "3/", "", "", none, {kConfiguration, kWrapper}},
      {"a node that forms no launch batch name",
       "12345",
       "",
       "",
       port_2,
       {kConfiguration, kWrapper, kGameDir + "info.12345"}},
      {"the configuration throws", "3", "", "vantorix.cfg", none, {}},
      {"the wrapper throws", "3", "", "vantorix.bat", port_2, {kConfiguration, kDropFile}},
      {"the drop file throws", "3", "", "info.3", none, {kConfiguration, kWrapper}},
      {"the settings throw",
       "3",
       "",
       "vantorix.003",
       port_2,
       {kConfiguration, kWrapper, kDropFile}},
      {"arming the launch batch's removal throws",
       "3",
       "",
       "",
       port_2,
       {kConfiguration, kWrapper, kDropFile},
       true},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    FaultyFiles files;
    lay_out_board(files);
    files.put(kGameDir + "info.12345", files.content(kDropFile).value());
    if (!test.missing.empty()) files.remove(test.missing);
    files.fault = test.fault;
    files.arming_fails = test.arming_fails;
    const VisitFiles visit_files = read_visit_files(test.node, files);
    EXPECT_EQ(visit_files.port(), test.port);
    EXPECT_EQ(files.reads(), test.reads);
  }
}

// What the visit does when a read of start-up threw: the same exception
// comes out of the visit at the step that uses the read, after what that
// step's forerunners did. Before the launch batch is known nothing is
// removed; from then on the earlier player's pick goes.
TEST(VisitFiles, AReadThatThrewThrowsAgainAtItsStep) {
  const struct {
    const char* what;
    const char* fault;
    bool arming_fails;
    bool earlier_pick_removed;
    bool armed;
  } cases[] = {
      {"the configuration", "vantorix.cfg", false, false, false},
      {"the wrapper batch", "vantorix.bat", false, false, false},
      {"arming the launch batch's removal", "", true, true, false},
      {"the drop file", "info.3", false, true, true},
      {"the node settings", "vantorix.003", false, true, true},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    FaultyFiles files;
    lay_out_board(files);
    files.fault = test.fault;
    files.arming_fails = test.arming_fails;
    const VisitFiles visit_files = read_visit_files("3", files);
    RecordedConsole console;
    SettableClock clock;
    RecordedRemoteLine line;
    ClockWaiter waiter{clock};
    DoorPlatform platform{console, files, clock, line, waiter};
    EXPECT_THROW(
        {
          try {
            run_door(visit_files, platform);
          } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "foreign");
            throw;
          }
        },
        std::runtime_error);
    EXPECT_EQ(console.transcript(), "");
    EXPECT_FALSE(line.opened());
    EXPECT_EQ(files.exists(kLaunchBatch), !test.earlier_pick_removed);
    EXPECT_EQ(files.removed_on_signal().has_value(), test.armed);
  }
}

// Arming the launch batch's removal has no fallback: the program's own
// failure there goes on to the failure report, where a stop of start-up
// would have been told on the screen.
TEST(VisitFiles, AFailureWithoutAFallbackIsThrownAtItsStep) {
  FaultyFiles files;
  lay_out_board(files);
  files.arming_failure = FailureKind::bad_file_name;
  const VisitFiles visit_files = read_visit_files("3", files);
  EXPECT_EQ(files.reads(), (std::vector<std::string>{kConfiguration, kWrapper, kDropFile}));
  RecordedConsole console;
  SettableClock clock;
  RecordedRemoteLine line;
  ClockWaiter waiter{clock};
  DoorPlatform platform{console, files, clock, line, waiter};
  try {
    run_door(visit_files, platform);
    ADD_FAILURE() << "the visit went on";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.kind(), FailureKind::bad_file_name);
    EXPECT_EQ(failure.where(), kLaunchBatch);
  }
  EXPECT_EQ(console.transcript(), "");
  EXPECT_FALSE(line.opened());
  EXPECT_FALSE(files.exists(kLaunchBatch));
}

}  // namespace
}  // namespace vantorix
