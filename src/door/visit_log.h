// The sysop's log of a visit: one line at the start, one for the way the
// menu was left, one for the minutes written back, and one for every failure
// the visit handles with a fixed message, saying what really happened. Every
// line begins with the node, so the visits of several nodes can be told apart.
#pragma once

#include <string_view>

#include "core/failure.h"
#include "core/file_system.h"
#include "core/log.h"
#include "door/module_menu.h"
#include "door/visit_state.h"

namespace vantorix {

void log_invalid_node(Log& log, std::string_view node_text);

// `device` is what the port maps to on this host; empty when not known.
void log_visit_start(Log& log, const VisitState& state, std::string_view device);

// "node 3: <what>: Disk full in C:\MENU\!IGMRUN!.BAT (No space left on device)"
void log_visit_failure(Log& log, const VisitState& state, std::string_view what,
                       const Failure& failure);

// The pick with its launch command, the quit, the time-out or the hang-up.
void log_menu_exit(Log& log, const VisitState& state, const MenuExit& exit);

void log_minutes_written(Log& log, const VisitState& state);

// Each file the visit reads (the configuration, the module list, the node's
// settings and drop file) that has a twin in its directory whose name differs
// only in case: both names, and the one read.
void log_case_twins(Log& log, const VisitState& state, FileReader& files);

}  // namespace vantorix
