#include "console/failure_report.h"

#include <chrono>
#include <string>

#include "core/files.h"

namespace vantorix {

namespace {

constexpr std::string_view kHitAnyKey = "Hit any key to return to system";
constexpr std::chrono::milliseconds kPause{500};
constexpr std::string_view kLookedFor = "Looked for ";
constexpr std::string_view kLookedIn = " in ";
constexpr std::string_view kRunInProgramDirectory = ": run this in the program directory";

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

void show_break_report(Console& console, Clock& clock) {
  console.discard_pending_keys();
  console.show("*Break*");
  console.show_line("");
  wait_for_the_last_key(console, clock);
}

}  // namespace vantorix
