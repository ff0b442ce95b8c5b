// The door role: one player's visit, from the drop file to the launch batch.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "console/console.h"
#include "core/clock.h"
#include "core/failure.h"
#include "core/file_system.h"
#include "core/files.h"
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

// How one read of start-up ended: what it gave, the program's own failure,
// or an exception from outside the program's failures, held to be thrown
// again at the step of the visit that uses the read.
template <typename Content>
struct HeldRead {
  std::optional<Content> content;
  std::optional<Failure> failure;
  std::exception_ptr thrown;

  void throw_again_if_thrown() const {
    if (thrown) std::rethrow_exception(thrown);
  }
};

// What a visit reads of its files before any console exists (the program
// must know the player's port to choose its local screen): the configuration,
// the launch batch the wrapper runs, the drop file and the node's settings,
// each read once. Nothing is shown or logged here; the visit tells what went
// wrong at the step where it uses the read, so that the screens, the log and
// their order are those of a visit that reads as it goes. A read the visit
// would never reach is not made, except the drop file, which is read
// whenever the configuration was and the node text is safe, as the port
// must be known even for a node the visit refuses.
struct VisitFiles {
  std::string node_text;
  HeldRead<Configuration> configuration;
  // "" when the node text forms no name for it. Thrown: by the read of the
  // wrapper batch (no name then), or by arming the name's removal on a
  // signal.
  HeldRead<std::string> launch_batch;
  HeldRead<DropLines> drop_file;
  // The settings read up to a failure, which leaves the rest at their defaults.
  HeldRead<LineSettings> node_settings;

  // The port the drop file names; none when the visit stops at start-up
  // before it reads the drop file, or cannot read it.
  std::optional<std::int16_t> port() const;
};

// From the moment the launch batch is known, a signal removes it: until the
// visit writes its own, what is there is an earlier player's pick.
VisitFiles read_visit_files(std::string_view node_text, FileSystem& files);

// Runs the whole visit from what start-up read. Returns when the program is
// to end; the line is closed on every way out once it was opened.
void run_door(const VisitFiles& visit_files, DoorPlatform& platform);

}  // namespace vantorix
