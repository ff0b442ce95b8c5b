// The door role: one player's visit, from the drop file to the launch batch.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "console/console.h"
#include "core/clock.h"
#include "core/file_system.h"
#include "core/input_waiter.h"
#include "core/log.h"
#include "remote_line/remote_line.h"

namespace vantorix {

struct DoorPlatform {
  Console& console;
  FileSystem& files;
  Clock& clock;
  RemoteLine& line;
  InputWaiter& waiter;
  Log& log = no_log();
};

// The port the node's drop file names, read before the visit starts so that
// the local screen can be chosen; none when the node text is unsafe or the
// configuration or the drop file cannot be read (the visit then tells why).
std::optional<std::int16_t> node_port(std::string_view node_text, FileReader& files);

// Runs the whole visit for the node text. Returns when the program is to end;
// the line is closed on every way out once it was opened.
void run_door(std::string_view node_text, DoorPlatform& platform);

}  // namespace vantorix
