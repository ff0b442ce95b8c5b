// How a run ends when a failure reaches no handler, or Ctrl-C breaks a typed
// line: a report on the local screen, a short pause, keys typed ahead thrown
// away, and one key waited for.
#pragma once

#include <optional>
#include <string>

#include "console/clock.h"
#include "console/console.h"
#include "core/failure.h"
#include "core/file_system.h"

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
// looked for (the failure is that of reading it).
void show_configuration_hint(Console& console, FileReader& files, const Failure& failure);

}  // namespace vantorix
