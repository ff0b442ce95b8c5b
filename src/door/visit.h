// The door role: one player's visit, from the drop file to the launch batch.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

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
  // Called once, when the first page is on the line: the program's hand-off of what waited for it.
  std::function<void()> after_first_page = [] {};
};

// One read of start-up: not made, what its reader returned, or what it
// threw. Held because the reads come before any console exists; result()
// throws it again at the step that uses the read, as if read then.
template <typename Result>
class StartupRead {
 public:
  // Not made: the visit stops before it would use the read.
  StartupRead() = default;

  // Makes the read, its result kept in place.
  template <typename Read>
  void make(Read read) {
    try {
      outcome_.template emplace<Result>(read());
    } catch (...) {
      outcome_ = std::current_exception();
    }
  }

  // What the reader returned; nothing when the read was not made or threw.
  const Result* returned() const { return std::get_if<Result>(&outcome_); }
  // What the reader returned, for the step that uses it.
  const Result& result() const {
    if (const auto* thrown = std::get_if<std::exception_ptr>(&outcome_)) {
      std::rethrow_exception(*thrown);
    }
    if (returned() == nullptr) throw std::logic_error("a start-up read taken that was not made");
    return *returned();
  }

 private:
  std::variant<std::monostate, Result, std::exception_ptr> outcome_;
};

// The visit's files, read before any console exists because the local screen
// depends on port(); startup_stop says which reads are made.
struct VisitFiles {
  std::string node_text;
  StartupRead<FileRead<Configuration>> configuration;
  // "" when the node text forms no name for it.
  StartupRead<std::string> launch_batch;
  // What arming the launch batch's removal on a signal threw, if it did.
  std::exception_ptr removal_not_armed;
  // Read for the port also for a node the visit refuses.
  StartupRead<FileRead<DropLines>> drop_file;
  StartupRead<NodeSettingsRead> node_settings;

  // The port the drop file names; none when it was not read or cannot be.
  // Never throws: it is asked before there is a console.
  std::optional<PortNumber> port() const;
};

// From the moment the launch batch is known, a signal removes it: until the
// visit writes its own, what is there is an earlier player's pick.
VisitFiles read_visit_files(std::string_view node_text, FileSystem& files);

// Runs the whole visit from what start-up read. Returns when the program is
// to end; the line is closed on every way out once it was opened.
void run_door(const VisitFiles& visit_files, DoorPlatform& platform);

}  // namespace vantorix
