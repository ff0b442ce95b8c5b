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

// How one read of start-up ended: not made, what it gave, the program's own
// failure, or an exception from outside the program's failures. The reads
// are made before any console exists, so nothing can be told then; the step
// of the visit that uses a read decides whether its failure is told or
// thrown, and an exception from outside is thrown again there, as if the
// visit had read as it went.
template <typename Content>
class StartupRead {
 public:
  // Not made: the visit stops before it would use the read.
  StartupRead() = default;

  template <typename Read>
  static StartupRead made_by(Read read) {
    StartupRead held;
    try {
      held.outcome_.template emplace<Content>(read());
    } catch (const Failure& failure) {
      held.outcome_ = failure;
    } catch (...) {
      held.outcome_ = std::current_exception();
    }
    return held;
  }

  bool gave_content() const { return std::holds_alternative<Content>(outcome_); }
  bool threw() const { return std::holds_alternative<std::exception_ptr>(outcome_); }
  // The program's failure the read ended on, or nullptr. An exception from
  // outside is thrown again.
  const Failure* failure() const {
    rethrow_if_thrown();
    return std::get_if<Failure>(&outcome_);
  }
  // What the read gave; otherwise throws again what it ended on, the
  // program's failure included.
  const Content& content() const {
    rethrow_if_thrown();
    if (const Failure* failure = std::get_if<Failure>(&outcome_)) throw *failure;
    if (!gave_content()) throw std::logic_error("a start-up read taken that was not made");
    return std::get<Content>(outcome_);
  }

 private:
  void rethrow_if_thrown() const {
    if (const auto* thrown = std::get_if<std::exception_ptr>(&outcome_)) {
      std::rethrow_exception(*thrown);
    }
  }

  std::variant<std::monostate, Content, Failure, std::exception_ptr> outcome_;
};

// What a visit reads of its files before any console exists (the program
// must know the player's port to choose its local screen): the
// configuration, the launch batch the wrapper runs, the drop file and the
// node's settings, each read once and only when the visit would use it
// (startup_stop in visit_startup.h says where it stops). The one read made
// past that point is the drop file's, for the port, also for a node the
// visit refuses.
struct VisitFiles {
  std::string node_text;
  StartupRead<Configuration> configuration;
  // "" when the node text forms no name for it.
  StartupRead<std::string> launch_batch;
  // What arming the launch batch's removal on a signal threw, if it did.
  std::exception_ptr removal_not_armed;
  StartupRead<DropLines> drop_file;
  // Failure: the file is there but cannot be read; the visit keeps the
  // defaults.
  StartupRead<LineSettings> node_settings;

  // The port the drop file names; none when it was not read or cannot be.
  // Never throws: the program asks before there is any console to tell on.
  std::optional<PortNumber> port() const;
};

// From the moment the launch batch is known, a signal removes it: until the
// visit writes its own, what is there is an earlier player's pick.
VisitFiles read_visit_files(std::string_view node_text, FileSystem& files);

// Runs the whole visit from what start-up read. Returns when the program is
// to end; the line is closed on every way out once it was opened.
void run_door(const VisitFiles& visit_files, DoorPlatform& platform);

}  // namespace vantorix
