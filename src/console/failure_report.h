// How a run ends when a failure reaches no handler, or Ctrl-C breaks a typed
// line: a report on the local screen, a short pause, keys typed ahead thrown
// away, and one key waited for.
#pragma once

#include <functional>

#include "console/clock.h"
#include "console/console.h"
#include "core/failure.h"

namespace vantorix {

void show_failure_report(Console& console, Clock& clock, const Failure& failure);
void show_break_report(Console& console, Clock& clock);

// Runs `body`; a failure that no step handled, a break, and any other
// exception as well (the standard library's own, an allocation failure) end
// it with the report. An exception from outside the program's own failures
// is reported as a device failure: its own text is for no one's screen.
void run_with_failure_report(Console& console, Clock& clock, const std::function<void()>& body);

}  // namespace vantorix
