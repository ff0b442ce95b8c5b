// Visit start-up: from what was read of the configuration file, the drop
// file and the node settings file to an open remote line, with the visit
// state filled.
#pragma once

#include <string_view>

#include "door/visit.h"
#include "door/visit_state.h"

namespace vantorix {

// False for a node text that could steer a file name away from the node's
// own files (separators, a drive, wildcards, redirection, control bytes).
bool node_text_is_safe(std::string_view node_text);

// The launch batch the wrapper found in `directory` runs after the visit:
// the shared one where that wrapper names it, otherwise the node's own; ""
// when the node text forms no valid name for it. A directory the host cannot
// reach (or a text that names none) is not where the wrapper runs it: the
// node's own batch is then the one in the current directory, where the
// wrapper started the program, unless the wrapper there runs the shared one.
std::string launch_batch_for(FileReader& files, std::string_view directory,
                             std::string_view node_text);

// Where start-up stops short of opening the line, in the order the visit
// tells it. A read that threw stops it as well, at the step that uses it.
enum class StartupStop {
  none,             // the visit goes on to the node settings and the line
  invalid_node,     // the node text could leave the node's files or forms no launch batch
  never_installed,  // the configuration cannot be read
  no_drop_file,     // the drop file cannot be read
};
// The one statement of those conditions: start-up reads the node settings
// only when this gives none, and the visit tells what it gives.
StartupStop startup_stop(const VisitFiles& visit_files);

// Fills the state from the reads and opens the line. False when the visit
// cannot go on: the reason has been shown on the local screen, and nothing
// was sent or written (the line is not open then). A read that threw is
// thrown again at its step.
bool start_visit(VisitState& state, const VisitFiles& visit_files, DoorPlatform& platform);

}  // namespace vantorix
