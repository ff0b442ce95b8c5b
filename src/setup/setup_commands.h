// The operator's commands and the instructions screen. Each runs to its own
// end on the local screen and keyboard; a failure that the command does not
// handle itself is thrown to main.
#pragma once

#include "console/console.h"
#include "core/file_system.h"

namespace vantorix {

void run_install(Console& console, FileSystem& files);
void run_remove(Console& console, FileSystem& files);
void run_node_settings(Console& console, FileSystem& files);
void run_instructions(Console& console);
// CHECK: shows the menu's pages as a player would see them and every problem
// of the installation that would spoil a visit, in plain text on the screen.
// Gives the run's exit code: 0 when nothing is wrong, 1 otherwise.
int run_check(Console& console, FileReader& files);

}  // namespace vantorix
