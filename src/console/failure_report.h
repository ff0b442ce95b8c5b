// How a run ends when a failure reaches no handler, or Ctrl-C breaks a typed
// line: a report on the local screen, a short pause, keys typed ahead thrown
// away, and one key waited for.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "console/console.h"
#include "core/clock.h"
#include "core/failure.h"
#include "core/file_system.h"
#include "core/log.h"

namespace vantorix {

// A hint, when given, is one more line right after the failure's own line:
// what the operator can do about it.
void show_failure_report(Console& console, Clock& clock, const Failure& failure,
                         const std::optional<std::string>& hint = std::nullopt);
void show_break_report(Console& console, Clock& clock);

// Lines that follow a fixed failure message, in the colour in force, to say
// what the operator can do about it:
// when the name is on a drive with no mapping, how to map it;
void show_drive_hint(Console& console, FileReader& files, std::string_view name);
// when the configuration file is not in the current directory, where it was
// looked for (the failure is that of reading it), ending with this advice;
inline constexpr std::string_view kRunInProgramDirectory = ": run this in the program directory";
void show_configuration_hint(Console& console, FileReader& files, const Failure& failure);
// when a write was refused for want of rights, which directory must be
// writable and for which user (the failure is that of the write);
void show_write_rights_hint(Console& console, FileSystem& files, const Failure& failure);
// when a shared file's lock was refused for its lock file, which file that
// is and what is wrong with it.
void show_lock_file_hint(Console& console, const Failure& failure);

// What the report of a run may use beyond the screen: the log that records
// it, and the files through which a hint on an unmapped drive is found.
struct FailureReportContext {
  Log* log = nullptr;
  FileReader* files = nullptr;
};

// Runs `body`; a failure that no step handled, a break, and any other
// exception as well (the standard library's own, an allocation failure) end
// it with the report. An exception from outside the program's own failures
// is reported as a device failure: its own text is for no one's screen.
// True when the body ran to its end, false when the report ended it.
bool run_with_failure_report(Console& console, Clock& clock, const std::function<void()>& body,
                             FailureReportContext context = {});

}  // namespace vantorix
