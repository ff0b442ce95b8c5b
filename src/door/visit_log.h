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
#include "remote_line/remote_line.h"

namespace vantorix {

void log_invalid_node(Log& log, std::string_view node_text);

// After the line is open: the port with its device, the rate asked for
// beside what the device holds as read back, the driver rules, the graphics
// mode and the minutes.
void log_visit_start(Log& log, const VisitState& state, const LineOpening& opening);

// The visit ends before the menu: the port's device cannot be the line.
void log_line_not_opened(Log& log, const VisitState& state, std::string_view failure);

// "node 3: <what>: Disk full in C:\MENU\!IGMRUN!.BAT (No space left on device)"
void log_visit_failure(Log& log, const VisitState& state, std::string_view what,
                       const Failure& failure);

// The pick with its launch command, the quit, the time-out or the hang-up.
void log_menu_exit(Log& log, const VisitState& state, const MenuExit& exit);

// `drop_file` as the disk spells it.
void log_minutes_written(Log& log, const VisitState& state, std::string_view drop_file);

// The pick's launch batch removed again: its minutes could not be written
// back, so its module is not started.
void log_pick_taken_back(Log& log, const VisitState& state);

// What the log says if a signal ends the visit from now on: "node 3: visit
// ended by SIGTERM, no minutes written back" (a signal's end leaves the drop
// file as the game wrote it), or, once they were, "minutes already written
// back".
void prepare_signal_end_line(Log& log, const VisitState& state, bool minutes_written);

// Each file the visit reads (the configuration, the module list, the node's
// settings and drop file) that has a twin in its directory whose name differs
// only in case: both names, and the one read.
void log_case_twins(Log& log, const VisitState& state, FileReader& files);

}  // namespace vantorix
