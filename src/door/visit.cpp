#include "door/visit.h"

#include "door/launch_and_leave.h"
#include "door/module_menu.h"
#include "door/player_output.h"
#include "door/visit_log.h"
#include "door/visit_startup.h"
#include "door/visit_state.h"

namespace vantorix {

void run_door(std::string_view node_text, DoorPlatform& platform) {
  VisitState state;
  if (start_visit(state, node_text, platform)) {
    PlayerOutput output(platform.console, platform.line, state.ansi);
    const MenuExit exit = run_module_menu(state, output, platform);
    leave_visit(state, exit, output, platform);
  }
  // Looked for once the visit is over, so that the first page never waits
  // for a directory to be listed.
  log_case_twins(platform.log, state, platform.files);
}

}  // namespace vantorix
