#include "console/failure_report.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <system_error>

#include "testing/recorded_console.h"
#include "testing/settable_clock.h"

namespace vantorix {
namespace {

using testing::RecordedConsole;
using testing::ScreenEvent;
using testing::SettableClock;

// The kinds of the events shown, in order.
std::vector<ScreenEvent::Kind> kinds(const RecordedConsole& console) {
  std::vector<ScreenEvent::Kind> result;
  for (const ScreenEvent& event : console.events()) result.push_back(event.kind);
  return result;
}

TEST(FailureReport, ShowsTheTextWhereAndTheLastKeyPrompt) {
  struct Case {
    Failure failure;
    std::string_view shown;
  };
  const Case cases[] = {
      {Failure(FailureKind::file_not_found, "VANTORIX.CFG"),
       "\nFile not found in VANTORIX.CFG\n\nHit any key to return to system\n"},
      {Failure(FailureKind::overflow, ""), "\nOverflow\n\nHit any key to return to system\n"},
      // Texts that the failure tests check by their shape alone.
      {Failure(FailureKind::bad_file_name, "C:\\LORD\\"),
       "\nBad file name in C:\\LORD\\\n\nHit any key to return to system\n"},
      {Failure(FailureKind::too_many_files, "MODULES.DAT"),
       "\nToo many files in MODULES.DAT\n\nHit any key to return to system\n"},
  };
  for (const Case& c : cases) {
    RecordedConsole console;
    SettableClock clock;
    console.queue_keys("typed ahead");
    show_failure_report(console, clock, c.failure);
    EXPECT_EQ(console.transcript(), c.shown);
    EXPECT_GT(clock.slept().count(), 0);
    // Keys typed ahead are thrown away after the prompt, before the wait.
    using Kind = ScreenEvent::Kind;
    EXPECT_EQ(kinds(console),
              (std::vector<Kind>{Kind::line_end, Kind::text, Kind::line_end, Kind::line_end,
                                 Kind::text, Kind::discard, Kind::line_end}));
  }
}

TEST(BreakReport, DiscardsFirstThenShowsBreakAndThePrompt) {
  RecordedConsole console;
  SettableClock clock;
  console.queue_keys("abc");
  show_break_report(console, clock);
  EXPECT_EQ(console.transcript(), "*Break*\nHit any key to return to system\n");
  EXPECT_EQ(console.events().front().kind, ScreenEvent::Kind::discard);
}

// Whatever ends the body, the run comes back to its caller (which restores
// the terminal and the line) after the report, and is told that the report
// ended it; a foreign exception's own text is shown to no one.
TEST(RunWithFailureReport, EveryExceptionEndsWithTheReport) {
  const std::string device_failure =
      "\nDevice I/O error in program\n\nHit any key to return to system\n";
  const struct {
    const char* what;
    std::function<void()> body;
    std::string shown;
  } cases[] = {
      {"nothing", [] {}, ""},
      {"own failure", [] { throw Failure(FailureKind::disk_full, "X.DAT"); },
       "\nDisk full in X.DAT\n\nHit any key to return to system\n"},
      {"break", [] { throw BreakPressed(); }, "*Break*\nHit any key to return to system\n"},
      {"system error",
       [] { throw std::system_error(std::make_error_code(std::errc::io_error), "secret"); },
       device_failure},
      {"allocation", [] { throw std::bad_alloc(); }, device_failure},
      {"not even an exception", [] { throw 42; }, device_failure},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    RecordedConsole console;
    SettableClock clock;
    // Only a body that ran to its end says so: the run's exit code rests on it.
    EXPECT_EQ(run_with_failure_report(console, clock, test.body), test.shown.empty());
    EXPECT_EQ(console.transcript(), test.shown);
    EXPECT_EQ(console.transcript().find("secret"), std::string::npos);
  }
}

}  // namespace
}  // namespace vantorix

namespace vantorix {
namespace {

TEST(FailureReport, AHintFollowsTheFailuresLine) {
  testing::RecordedConsole console;
  testing::SettableClock clock;
  show_failure_report(console, clock,
                      Failure(FailureKind::path_not_found, "C:\\LORD\\3rdparty.dat"),
                      "Drive C: is not mapped: set VANTORIX_DRIVE_C to its directory");
  EXPECT_EQ(console.transcript(),
            "\nPath not found in C:\\LORD\\3rdparty.dat\n"
            "Drive C: is not mapped: set VANTORIX_DRIVE_C to its directory\n"
            "\nHit any key to return to system\n");
}

}  // namespace
}  // namespace vantorix
