#include "door/visit.h"

#include "door/launch_and_leave.h"
#include "door/module_menu.h"
#include "door/player_output.h"
#include "door/visit_log.h"
#include "door/visit_startup.h"
#include "door/visit_state.h"

namespace vantorix {

void run_door(const VisitFiles& visit_files, DoorPlatform& platform) {
  VisitState state;
  // Every way out that does not write this node's launch batch takes away
  // the one there, an earlier player's pick that the wrapper would run.
  try {
    if (!start_visit(state, visit_files, platform)) {
      remove_earlier_launch_batch(state, platform);
    } else {
      PlayerOutput output(platform.console, platform.line, state.ansi);
      const MenuExit exit = run_module_menu(state, output, platform);
      if (exit.way == MenuExit::Way::list_unreadable) {
        remove_earlier_launch_batch(state, platform);
      } else {
        leave_visit(state, exit, output, platform);
      }
    }
  } catch (...) {
    try {
      remove_earlier_launch_batch(state, platform);
    } catch (...) {
      // The failure on its way out is the one to report.
    }
    throw;
  }
  // Looked for once the visit is over, so that the first page never waits
  // for a directory to be listed.
  // budget: first page (16 system calls fewer before it)
  log_case_twins(platform.log, state, platform.files);
}

}  // namespace vantorix
