// vantorix: picks the run's role from the command tail and runs it. Every way
// out ends with exit code 0.
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "console/clock_posix.h"
#include "console/console_posix.h"
#include "console/failure_report.h"
#include "core/dispatch.h"
#include "core/exit_guard.h"
#include "core/failure.h"
#include "core/file_system_posix.h"
#include "core/text_conventions.h"
#include "door/input_waiter_posix.h"
#include "door/visit.h"
#include "remote_line/remote_line_posix.h"
#include "setup/setup_commands.h"

extern char** environ;

namespace vantorix {
namespace {

// A board that hands the door its connection on the standard streams maps a
// port to "stdio"; the local screen then must not be those streams, or even
// the start-up messages would reach the player.
bool player_on_standard_streams() {
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::strncmp(*entry, "VANTORIX_COM", 12) == 0) {
      const char* equals = std::strchr(*entry, '=');
      if (equals != nullptr && std::strcmp(equals + 1, "stdio") == 0) return true;
    }
  }
  return false;
}

#ifdef VANTORIX_FAULT_HOOKS
// Built into the test program only, never into vantorix itself: reading the
// file whose DOS name ends in VANTORIX_FAULT_READ throws an exception from
// outside the program's own failures (VANTORIX_FAULT_KIND "bad_alloc", else a
// std::system_error), so that tests can see every such way out restore the
// terminal and the line.
class FaultyFiles final : public FileSystem {
 public:
  std::string read_file(std::string_view name) override {
    fault(name);
    return files_.read_file(name);
  }
  void probe(std::string_view name) override {
    fault(name);
    files_.probe(name);
  }
  std::unique_ptr<FileWriter> create(std::string_view name) override {
    return files_.create(name);
  }

 private:
  // DOS names: case does not count.
  static bool ends_with_name(std::string_view name, std::string_view tail) {
    if (tail.size() > name.size()) return false;
    name.remove_prefix(name.size() - tail.size());
    for (std::size_t i = 0; i < tail.size(); ++i) {
      if (std::toupper(static_cast<unsigned char>(name[i])) !=
          std::toupper(static_cast<unsigned char>(tail[i]))) {
        return false;
      }
    }
    return true;
  }
  static void fault(std::string_view name) {
    const char* read = std::getenv("VANTORIX_FAULT_READ");
    if (read == nullptr || *read == '\0' || !ends_with_name(name, read)) return;
    const char* kind = std::getenv("VANTORIX_FAULT_KIND");
    if (kind != nullptr && std::strcmp(kind, "bad_alloc") == 0) throw std::bad_alloc();
    throw std::system_error(std::make_error_code(std::errc::io_error), "injected");
  }
  PosixFileSystem files_;
};
using ProgramFiles = FaultyFiles;
#else
using ProgramFiles = PosixFileSystem;
#endif

void run_role(Role role, const std::string& tail, PosixConsole& console, Clock& clock) {
  ProgramFiles files;
  switch (role) {
    case Role::node_settings:
      run_node_settings(console, files);
      return;
    case Role::install:
      run_install(console, files);
      return;
    case Role::remove:
      run_remove(console, files);
      return;
    case Role::instructions:
      run_instructions(console);
      return;
    case Role::door: {
      RemoteLineOptions options;
      options.before_waiting = [&console] { console.flush_screen(); };
      auto line = PosixRemoteLine::create(system_environment(), options);
      PollInputWaiter waiter(console, *line);
      DoorPlatform platform{console, files, clock, *line, waiter};
      try {
        run_door(tail, platform);
      } catch (...) {
        line->close();
        throw;
      }
      line->close();
      return;
    }
  }
}

int run(const std::vector<std::string>& arguments) {
  install_exit_signal_handlers();
  const std::string tail = command_tail(arguments);
  const Role role = choose_role(tail);
  const bool player_on_streams = role == Role::door && player_on_standard_streams();
  if (player_on_streams && PosixConsole::controlling_terminal_is(STDIN_FILENO, STDOUT_FILENO)) {
    leave_hang_up_to_the_line();
  }
  auto console = player_on_streams
                     ? PosixConsole::on_controlling_terminal(STDIN_FILENO, STDOUT_FILENO)
                     : PosixConsole::on_standard_streams();
  SystemClock clock;
  // Every way out, an exception from anywhere included, ends here: the line
  // was closed on the way (standard streams back as found), and the console
  // is restored last.
  run_with_failure_report(*console, clock, [&] { run_role(role, tail, *console, clock); });
  console->restore();
  return 0;
}

}  // namespace
}  // namespace vantorix

int main(int argc, char** argv) {
  return vantorix::run(std::vector<std::string>(argv + 1, argv + argc));
}
