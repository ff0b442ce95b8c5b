#include "console/failure_report.h"

#include <chrono>
#include <string>

namespace vantorix {

namespace {

constexpr std::string_view kHitAnyKey = "Hit any key to return to system";
constexpr std::chrono::milliseconds kPause{500};
constexpr std::string_view kUnexpectedWhere = "program";

void wait_for_the_last_key(Console& console, Clock& clock) {
  console.show(kHitAnyKey);
  clock.sleep_for(kPause);
  console.discard_pending_keys();
  try {
    console.wait_key();
  } catch (const Failure&) {
    // No key can come (input at its end): the report ends at once.
  }
  console.show_line("");
}

}  // namespace

void show_failure_report(Console& console, Clock& clock, const Failure& failure) {
  console.show_line("");
  std::string line(failure_text(failure.kind()));
  if (!failure.where().empty()) line += " in " + failure.where();
  console.show_line(line);
  console.show_line("");
  wait_for_the_last_key(console, clock);
}

void show_break_report(Console& console, Clock& clock) {
  console.discard_pending_keys();
  console.show("*Break*");
  console.show_line("");
  wait_for_the_last_key(console, clock);
}

void run_with_failure_report(Console& console, Clock& clock, const std::function<void()>& body) {
  try {
    body();
  } catch (const Failure& failure) {
    show_failure_report(console, clock, failure);
  } catch (const BreakPressed&) {
    show_break_report(console, clock);
  } catch (...) {
    // The report itself may fail the same way (no memory left): the way
    // out must still be taken, so that the caller restores what it changed.
    try {
      show_failure_report(console, clock,
                          Failure(FailureKind::device_io, std::string(kUnexpectedWhere)));
    } catch (...) {
    }
  }
}

}  // namespace vantorix
