#include "console/failure_report.h"

#include <chrono>
#include <exception>
#include <string>

#include "core/files.h"

namespace vantorix {

namespace {

constexpr std::string_view kHitAnyKey = "Hit any key to return to system";
constexpr std::chrono::milliseconds kPause{500};
constexpr std::string_view kLookedFor = "Looked for ";
constexpr std::string_view kLookedIn = " in ";
constexpr std::string_view kUnexpectedWhere = "program";

// What the exception being handled says of itself, for the log alone.
std::string unexpected_account() {
  try {
    throw;
  } catch (const std::exception& exception) {
    return exception.what();
  } catch (...) {
    return "not a standard exception";
  }
}

void wait_for_the_last_key(Console& console, Clock& clock) {
  console.show(kHitAnyKey);
  console.flush_screen();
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

void show_failure_report(Console& console, Clock& clock, const Failure& failure,
                         const std::optional<std::string>& hint) {
  console.show_line("");
  std::string line(failure_text(failure.kind()));
  if (!failure.where().empty()) line += " in " + failure.where();
  console.show_line(line);
  if (hint) console.show_line(*hint);
  console.show_line("");
  wait_for_the_last_key(console, clock);
}

void show_drive_hint(Console& console, FileReader& files, std::string_view name) {
  if (const std::optional<std::string> hint = drive_hint(files, name)) console.show_line(*hint);
}

void show_configuration_hint(Console& console, FileReader& files, const Failure& failure) {
  // Only a file that is not there says the run was in the wrong place; an
  // empty one is that of a removed install.
  if (failure.kind() != FailureKind::file_not_found) return;
  std::string line(kLookedFor);
  line += kConfigurationFile;
  line += kLookedIn;
  line += files.current_directory();
  line += kRunInProgramDirectory;
  console.show_line(line);
}

void show_write_rights_hint(Console& console, FileSystem& files, const Failure& failure) {
  if (failure.kind() != FailureKind::permission_denied) return;
  if (const std::optional<std::string> hint = write_rights_hint(files, failure.where())) {
    console.show_line(*hint);
  }
}

void show_lock_file_hint(Console& console, const Failure& failure) {
  if (const std::optional<std::string> hint = lock_file_hint(failure)) console.show_line(*hint);
}

void show_break_report(Console& console, Clock& clock) {
  console.discard_pending_keys();
  console.show(kBreakText);
  console.show_line("");
  wait_for_the_last_key(console, clock);
}

bool run_with_failure_report(Console& console, Clock& clock, const std::function<void()>& body,
                             FailureReportContext context) {
  Log& log = context.log != nullptr ? *context.log : no_log();
  try {
    body();
    return true;
  } catch (const Failure& failure) {
    log.error("failure report: " + failure_account(failure));
    log.flush();  // before the report waits for its key
    std::optional<std::string> hint;
    if (context.files != nullptr) hint = drive_hint(*context.files, failure.where());
    if (!hint) hint = lock_file_hint(failure);
    show_failure_report(console, clock, failure, hint);
  } catch (const BreakPressed&) {
    log.error("failure report: broken off with Ctrl-C (" + std::string(kBreakText) + ")");
    log.flush();
    show_break_report(console, clock);
  } catch (...) {
    // The report itself may fail the same way (no memory left): the way
    // out must still be taken, so that the caller restores what it changed.
    try {
      log.error("failure report: unexpected exception: " + unexpected_account());
      log.flush();
      show_failure_report(console, clock,
                          Failure(FailureKind::device_io, std::string(kUnexpectedWhere)));
    } catch (...) {
    }
  }
  return false;
}

}  // namespace vantorix
