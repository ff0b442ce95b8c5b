// How a run ends when a failure reaches no handler, or Ctrl-C breaks a typed
// line: a report on the local screen, a short pause, keys typed ahead thrown
// away, and one key waited for.
#pragma once

#include "console/clock.h"
#include "console/console.h"
#include "core/failure.h"

namespace vantorix {

void show_failure_report(Console& console, Clock& clock, const Failure& failure);
void show_break_report(Console& console, Clock& clock);

}  // namespace vantorix
