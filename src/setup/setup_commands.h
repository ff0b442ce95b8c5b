// The operator's commands and the instructions screen. Each runs to its own
// end on the local screen and keyboard; a failure that the command does not
// handle itself is thrown to main.
//
// The log gets what each command did and, behind every fixed message it
// shows, what really went wrong; without a log nothing is recorded.
//
// Install, remove and config tell whether they did their job: false when
// they ended on a failure message of their own, so that the run's exit code
// can say so to a script.
#pragma once

#include "console/console.h"
#include "core/file_system.h"
#include "core/log.h"

namespace vantorix {

bool run_install(Console& console, FileSystem& files, Log& log);
bool run_remove(Console& console, FileSystem& files, Log& log);
bool run_node_settings(Console& console, FileSystem& files, Log& log);
void run_instructions(Console& console);
// CHECK: shows the menu's pages as a player would see them and every problem
// of the installation that would spoil a visit, in plain text on the screen.
// Gives the run's exit code: 0 when nothing is wrong, 1 otherwise.
int run_check(Console& console, FileReader& files);

}  // namespace vantorix
