// vantorix: picks the run's role from the command tail and runs it. The door
// role and the instructions screen end with exit code 0 on every way out; the
// operator's commands tell a script how they ended: 0 when they did their job,
// 1 when they ended on a failure message (check: when it found a problem).
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "app/input_waiter_posix.h"
#include "console/console_posix.h"
#include "console/failure_report.h"
#include "core/clock_posix.h"
#include "core/dispatch.h"
#include "core/exit_guard.h"
#include "core/failure.h"
#include "core/file_system_posix.h"
#include "core/log_posix.h"
#include "core/text_conventions.h"
#include "door/visit.h"
#include "remote_line/remote_line_posix.h"
#include "setup/setup_commands.h"
#include "setup/usage.h"

extern char** environ;

namespace vantorix {
namespace {

// A board that hands the door its connection on the standard streams maps the
// node's port to "stdio"; the local screen then must not be those streams, or
// even the start-up messages would reach the player. The port is in the drop
// file, read here once before the console exists; when it cannot be read the
// visit only tells so on the local screen, and then any port mapped to
// "stdio" keeps that message off the player's streams. Whatever the early
// read throws, the visit's own read meets again and reports.
bool player_on_standard_streams(const std::string& node_text, FileReader& files) {
  // Without a port on the standard streams there is nothing to read early.
  if (!some_port_uses_standard_streams(environ)) return false;
  std::optional<std::int16_t> port;
  try {
    port = node_port(node_text, files);
  } catch (...) {
  }
  if (port) return port_uses_standard_streams(system_environment(), *port);
  return some_port_uses_standard_streams(environ);
}

#ifdef VANTORIX_FAULT_HOOKS
// Built into the test program only, never into vantorix itself: reading the
// file whose DOS name ends in VANTORIX_FAULT_READ throws an exception from
// outside the program's own failures (VANTORIX_FAULT_KIND "bad_alloc", else a
// std::system_error), so that tests can see every such way out restore the
// terminal and the line.
class FaultyFiles final : public FileSystem {
 public:
  explicit FaultyFiles(Log& log) : files_(log) {}
  std::string read_file(std::string_view name) override {
    fault(name);
    return files_.read_file(name);
  }
  void probe(std::string_view name) override {
    fault(name);
    files_.probe(name);
  }
  std::unique_ptr<FileWriter> create(std::string_view name) override { return files_.create(name); }
  void remove_file(std::string_view name) override { files_.remove_file(name); }
  std::unique_ptr<FileLock> lock(std::string_view name) override { return files_.lock(name); }
  std::optional<char> unmapped_drive(std::string_view name) override {
    return files_.unmapped_drive(name);
  }
  std::string current_directory() override { return files_.current_directory(); }
  void remove_on_signal(std::string_view name) override { files_.remove_on_signal(name); }
  void keep_on_signal() override { files_.keep_on_signal(); }
  std::vector<std::string> stale_temporary_files(std::string_view directory) override {
    return files_.stale_temporary_files(directory);
  }
  std::optional<WriteRights> write_rights(std::string_view name) override {
    return files_.write_rights(name);
  }
  std::vector<std::vector<std::string>> case_twins(std::string_view directory) override {
    return files_.case_twins(directory);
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

// The run's exit code.
int run_role(Role role, const std::string& tail, PosixConsole& console, Clock& clock,
             FileSystem& files, Log& log) {
  switch (role) {
    case Role::node_settings:
      return run_node_settings(console, files, log) ? 0 : 1;
    case Role::install:
      return run_install(console, files, log) ? 0 : 1;
    case Role::remove:
      return run_remove(console, files, log) ? 0 : 1;
    case Role::instructions:
      run_instructions(console);
      return 0;
    case Role::check:
      return run_check(console, files);
    default:
      break;
    case Role::door: {
      RemoteLineOptions options;
      options.before_waiting = [&console, &log] {
        console.flush_screen();
        log.flush();
      };
      options.log = &log;
      auto line = PosixRemoteLine::create(system_environment(), options);
      PollInputWaiter waiter(console, *line, watch_wall_clock_steps(), log);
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

// The roles whose exit code is read by scripts: a run of theirs that the
// failure report ended (input at its end included) did not do its job.
bool is_operator_command(Role role) {
  return role == Role::install || role == Role::remove || role == Role::node_settings ||
         role == Role::check;
}

int run(const std::vector<std::string>& arguments) {
  install_exit_signal_handlers();
  const std::string tail = command_tail(arguments);
  const Role role = choose_role(tail);
  // A script that runs an operator's command learns from the exit code that
  // a signal cut it short; a visit and the instructions end with 0 always.
  const bool operator_command = role == Role::install || role == Role::remove ||
                                role == Role::node_settings || role == Role::check;
  set_signal_exit(operator_command ? SignalExit::signal_number : SignalExit::zero);
  if (role == Role::usage || role == Role::version) {
    const std::string text = role == Role::usage ? usage_text() : version_text();
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
  }
  SyslogLog log(log_socket_path(system_environment()));
  ProgramFiles files(log);
  const bool player_on_streams = role == Role::door && player_on_standard_streams(tail, files);
  if (player_on_streams && PosixConsole::controlling_terminal_is(STDIN_FILENO, STDOUT_FILENO)) {
    leave_hang_up_to_the_line();
  }
  auto console = player_on_streams
                     ? PosixConsole::on_controlling_terminal(STDIN_FILENO, STDOUT_FILENO)
                     : PosixConsole::on_standard_streams();
  SystemClock clock;
  int exit_code = 0;
  // Every way out, an exception from anywhere included, ends here: the line
  // was closed on the way (standard streams back as found), and the console
  // is restored last.
  const bool ran_to_its_end = run_with_failure_report(
      *console, clock, [&] { exit_code = run_role(role, tail, *console, clock, files, log); },
      FailureReportContext{&log, &files});
  if (!ran_to_its_end && is_operator_command(role)) exit_code = 1;
  console->restore();
  return exit_code;
}

}  // namespace
}  // namespace vantorix

int main(int argc, char** argv) {
  return vantorix::run(std::vector<std::string>(argv + 1, argv + argc));
}
