// Visit start-up: from the node text to an open remote line, with the visit
// state filled from the configuration file, the drop file and the node
// settings file.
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
// when the node text forms no valid name for it.
std::string launch_batch_for(FileReader& files, std::string_view directory,
                             std::string_view node_text);

// Fills the state and opens the line. False when the visit cannot go on: the
// reason has been shown on the local screen, and nothing was sent or written
// (the line is not open then). From the moment the launch batch is known a
// signal removes it.
bool start_visit(VisitState& state, std::string_view node_text, DoorPlatform& platform);

}  // namespace vantorix
