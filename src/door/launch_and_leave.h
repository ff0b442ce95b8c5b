// Launch and leave: the launch notice, the launch batch for a chosen module
// or for going back to the host game, and the leave sequence that ends every
// visit that reached the menu.
#pragma once

#include "door/module_menu.h"
#include "door/player_output.h"
#include "door/visit.h"
#include "door/visit_state.h"

namespace vantorix {

inline constexpr std::string_view kTimeOutWarning =
    "  (*** WARNING!!! GOD IS GOING TO STRIKE YOU UNCONSIOUS ***)";

// "HOLD ON.." on both screens, before a page change or a launch.
void show_launch_notice(PlayerOutput& output);

// Removes the visit's launch batch unless the visit wrote it: what is there
// is an earlier player's pick. A removal that fails is logged.
void remove_earlier_launch_batch(const VisitState& state, DoorPlatform& platform);

// Writes the one-line batch of a quit over an earlier player's pick in the
// node's own launch batch, so that an end the program cannot see (SIGKILL,
// a crash) leaves nothing to run; a missing batch stays missing, and the
// shared batch of an earlier install is not touched. A failure is logged.
void make_earlier_launch_batch_harmless(const VisitState& state, DoorPlatform& platform);

// Ends the visit the way the menu was left: writes the launch batch (the
// module's four lines for a launch, the one line otherwise), then the last
// texts, closes the line and writes the minutes left back into the drop file.
// A batch or drop file that cannot be written is told on the local screen;
// a pick whose minutes cannot be written back is taken away again.
void leave_visit(VisitState& state, const MenuExit& exit, PlayerOutput& output,
                 DoorPlatform& platform);

}  // namespace vantorix
