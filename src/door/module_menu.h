// The module menu: the pages of the module list, eight entries to a page, the
// prompt, and the key wait that watches the player's time.
#pragma once

#include <chrono>

#include "core/clock.h"
#include "door/player_output.h"
#include "door/visit.h"
#include "door/visit_state.h"

namespace vantorix {

// How the player leaves the menu.
struct MenuExit {
  enum class Way {
    launch,           // entry chosen
    quit,             // Q on the first page
    time_out,         // the player's minutes ran out
    hung_up,          // the player's side hung up: left as a quit
    list_unreadable,  // the module list could not be read: told, line closed
  };
  Way way;
  int entry = 0;
};

// How long from `time` until the minute the clock shows next changes (the
// shown minute goes up when the rounded seconds carry, at ss.hh 59.50): the
// key wait has nothing to look at before then unless a key comes.
std::chrono::milliseconds wait_before_pass(TimeOfDay time);

// Runs the menu from the drawing of the page at state.page_offset until the
// player leaves it.
MenuExit run_module_menu(VisitState& state, PlayerOutput& output, DoorPlatform& platform);

}  // namespace vantorix
