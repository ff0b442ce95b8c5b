// vantorix: picks the run's role from the command tail and runs it. Every way
// out ends with exit code 0, except the check, whose code tells a script
// whether the board has a problem.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "console/clock_posix.h"
#include "console/console_posix.h"
#include "console/failure_report.h"
#include "core/dispatch.h"
#include "core/exit_guard.h"
#include "core/failure.h"
#include "core/file_system_posix.h"
#include "core/log_posix.h"
#include "core/text_conventions.h"
#include "door/input_waiter_posix.h"
#include "door/visit.h"
#include "remote_line/remote_line_posix.h"
#include "setup/setup_commands.h"
#include "setup/usage.h"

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

// The run's exit code.
int run_role(Role role, const std::string& tail, PosixConsole& console, Clock& clock,
             PosixFileSystem& files, Log& log) {
  switch (role) {
    case Role::node_settings:
      run_node_settings(console, files, log);
      return 0;
    case Role::install:
      run_install(console, files, log);
      return 0;
    case Role::remove:
      run_remove(console, files, log);
      return 0;
    case Role::instructions:
      run_instructions(console);
      return 0;
    case Role::check:
      return run_check(console, files);
    case Role::usage:
    case Role::version:
      return 0;  // plain standard output, written before any console exists
    case Role::door: {
      RemoteLineOptions options;
      options.before_waiting = [&console] { console.flush_screen(); };
      options.log = &log;
      auto line = PosixRemoteLine::create(system_environment(), options);
      PollInputWaiter waiter(console, *line);
      DoorPlatform platform{console, files, clock, *line, waiter, log};
      try {
        run_door(tail, platform);
      } catch (...) {
        line->close();
        throw;
      }
      line->close();
      return 0;
    }
  }
  return 0;
}

int run(const std::vector<std::string>& arguments) {
  install_exit_signal_handlers();
  const std::string tail = command_tail(arguments);
  const Role role = choose_role(tail);
  if (role == Role::usage || role == Role::version) {
    const std::string text = role == Role::usage ? usage_text() : version_text();
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
  }
  auto console = (role == Role::door && player_on_standard_streams())
                     ? PosixConsole::on_controlling_terminal()
                     : PosixConsole::on_standard_streams();
  SystemClock clock;
  SyslogLog log;
  PosixFileSystem files;
  int exit_code = 0;
  try {
    exit_code = run_role(role, tail, *console, clock, files, log);
  } catch (const Failure& failure) {
    log.error("failure report: " + failure_account(failure));
    show_failure_report(*console, clock, failure, drive_hint(files, failure.where()));
  } catch (const BreakPressed&) {
    log.error("failure report: broken off with Ctrl-C (*Break*)");
    show_break_report(*console, clock);
  }
  console->restore();
  return exit_code;
}

}  // namespace
}  // namespace vantorix

int main(int argc, char** argv) {
  return vantorix::run(std::vector<std::string>(argv + 1, argv + argc));
}
