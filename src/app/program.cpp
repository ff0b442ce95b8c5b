#include "app/program.h"

#include <unistd.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/input_waiter_posix.h"
#include "console/console_posix.h"
#include "console/failure_report.h"
#include "core/dispatch.h"
#include "core/text_conventions.h"
#include "posix/accounts.h"
#include "posix/clock_posix.h"
#include "posix/exit_guard.h"
#include "posix/file_system_posix.h"
#include "posix/log_posix.h"
#include "remote_line/remote_line_posix.h"
#include "setup/setup_commands.h"
#include "setup/usage.h"

namespace vantorix {
namespace {

// What a visit holds until its first page is on the line: the handlers of
// every signal but the faults', those signals blocked meanwhile.
// budget: first page (45 system calls fewer before it)
class FirstPageHandOff {
 public:
  FirstPageHandOff() noexcept { install_fault_handlers_holding_the_rest(); }
  FirstPageHandOff(const FirstPageHandOff&) = delete;
  FirstPageHandOff& operator=(const FirstPageHandOff&) = delete;

  // Lets the held signals through, one that came meanwhile acting now; later calls do nothing.
  void hand_off() noexcept { install_held_signal_handlers(); }
};

// One visit on the POSIX line and waiter; the line is closed on every way out.
void run_visit(const VisitFiles& visit_files, FirstPageHandOff& first_page, PosixConsole& console,
               Clock& clock, FileSystem& files, const Environment& environment, Log& log) {
  // A visit that ends before its first page, a failure included, hands off before the report.
  struct HandOffAtEnd {
    FirstPageHandOff& first_page;
    ~HandOffAtEnd() { first_page.hand_off(); }
  } hand_off_at_end{first_page};
  // A send that waits for the player's side hands off: that wait is no reason to hold signals.
  struct BeforeWaiting {
    FirstPageHandOff& first_page;
    PosixConsole& console;
    Log& log;
    void operator()() const {
      first_page.hand_off();
      console.flush_screen();
      log.flush();
    }
  } before_waiting{first_page, console, log};
  RemoteLineOptions options;
  // By reference: a copy of the three references would not fit in the std::function's own room.
  // budget: first page (an allocation, some 1,000 instructions, fewer before it)
  options.before_waiting = std::ref(before_waiting);
  options.log = &log;
  auto line = PosixRemoteLine::create(environment, options);
  PosixInputWaiter waiter(console, *line, watch_wall_clock_steps(), log);
  DoorPlatform platform{
      console, files, clock, *line, waiter, log, [&first_page] { first_page.hand_off(); }};
  // From the first page to the last write, SIGHUP is the player's
  // hang-up; a failure report after the visit may be ended by it again.
  leave_hang_up_to_the_line();
  try {
    run_door(visit_files, platform);
  } catch (...) {
    line->close();
    end_program_on_hang_up();
    throw;
  }
  line->close();
  end_program_on_hang_up();
}

// The run's exit code; `first_page` is a visit's alone.
int run_role(Role role, const std::optional<VisitFiles>& visit_files, FirstPageHandOff* first_page,
             PosixConsole& console, Clock& clock, FileSystem& files, const Environment& environment,
             Log& log, const CheckOptions& check_options) {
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
      return run_check(console, files, check_options);
    case Role::usage:
    case Role::version:
      return 0;  // plain standard output, written before any console exists
    case Role::door:
      run_visit(*visit_files, *first_page, console, clock, files, environment, log);
      return 0;
  }
  return 0;
}

// The roles whose exit code is read by scripts: a run of theirs that the
// failure report ended (input at its end included) did not do its job.
bool is_operator_command(Role role) {
  return role == Role::install || role == Role::remove || role == Role::node_settings ||
         role == Role::check;
}

void tell_error(const std::string& line) {
  const std::string text = line + "\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
}

// What the check is asked to do, from its words: whose access it judges (the
// named user's, or the running user's own), whether it draws colours, and
// where the log goes. Nothing, the words refused on standard error, when
// they cannot be taken.
std::optional<CheckOptions> check_options_of(const std::vector<std::string>& arguments,
                                             const Environment& environment, SyslogLog& log,
                                             ColourChoice& colour) {
  const CheckArguments taken = read_check_arguments(arguments);
  if (taken.refused) {
    tell_error(*taken.refused);
    return std::nullopt;
  }
  CheckOptions options;
  options.account = running_account();
  if (taken.user) {
    const std::optional<Account> named = account_named(*taken.user);
    if (!named) {
      tell_error(check_user_unknown(*taken.user));
      return std::nullopt;
    }
    if (const std::optional<std::string> refused = check_user_refused(*options.account, *named)) {
      tell_error(*refused);
      return std::nullopt;
    }
    options.account = named;
  }
  colour = taken.colour;
  // As ls decides: colours on a terminal, none into a pipe or a file.
  options.colours = colour == ColourChoice::always ||
                    (colour == ColourChoice::automatic && ::isatty(STDOUT_FILENO) == 1);
  const std::optional<std::string> variable = environment("VANTORIX_LOG_SOCKET");
  options.log = LogDestination{log_socket_path(environment), variable && !variable->empty(),
                               log.reaches_a_log()};
  return options;
}

}  // namespace

std::unique_ptr<FileSystem> posix_files(Environment environment, Log& log) {
  return std::make_unique<PosixFileSystem>(std::move(environment), log);
}

bool player_on_standard_streams(const VisitFiles& visit_files, const char* const* environment) {
  if (!some_port_uses_standard_streams(environment)) return false;
  if (const std::optional<PortNumber> port = visit_files.port()) {
    return port_uses_standard_streams(environment_of(environment), *port);
  }
  return true;
}

int run_program(const std::vector<std::string>& arguments, const ProgramParts& parts) {
  const std::string tail = command_tail(arguments);
  const Role role = choose_role(tail);
  // A visit's first page goes out before most handlers are in; any other role has them all at once.
  std::optional<FirstPageHandOff> first_page;
  if (role == Role::door) {
    first_page.emplace();
  } else {
    install_exit_signal_handlers();
  }
  // A script that runs an operator's command learns from the exit code that
  // a signal cut it short; a visit and the instructions end with 0 always.
  set_signal_exit(is_operator_command(role) ? SignalExit::signal_number : SignalExit::zero);
  if (role == Role::usage || role == Role::version) {
    const std::string text = role == Role::usage ? usage_text() : version_text();
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
  }
  const Environment environment = environment_of(parts.environment);
  SyslogLog log(log_socket_path(environment));
  CheckOptions check_options;
  ColourChoice colour = ColourChoice::automatic;
  if (role == Role::check) {
    std::optional<CheckOptions> options = check_options_of(arguments, environment, log, colour);
    if (!options) return 1;
    check_options = std::move(*options);
  }
  const std::unique_ptr<FileSystem> files = parts.make_files(environment, log);
  // A visit reads its files before there is a console: the port they name
  // chooses the local screen.
  std::optional<VisitFiles> visit_files;
  if (role == Role::door) visit_files = read_visit_files(tail, *files);
  const bool player_on_streams =
      visit_files && player_on_standard_streams(*visit_files, parts.environment);
  auto console = player_on_streams
                     ? PosixConsole::on_controlling_terminal(STDIN_FILENO, STDOUT_FILENO)
                     : PosixConsole::on_standard_streams(colour == ColourChoice::always
                                                             ? ScreenColours::always
                                                             : ScreenColours::on_terminal);
  // Lines the log never takes are counted where the sysop sees them.
  log.count_losses_on(console->screen_descriptor(), console->screen_line_end());
  SystemClock clock;
  int exit_code = 0;
  // Every way out, an exception from anywhere included, ends here: the line
  // was closed on the way (standard streams back as found), and the console
  // is restored last.
  const bool ran_to_its_end = run_with_failure_report(
      *console, clock,
      [&] {
        exit_code = run_role(role, visit_files, first_page ? &*first_page : nullptr, *console,
                             clock, *files, environment, log, check_options);
      },
      FailureReportContext{&log, files.get()});
  if (!ran_to_its_end && is_operator_command(role)) exit_code = 1;
  console->restore();
  // The run's last lines, and the count of any the log never took, as the
  // screen's last line: after the restore, while the screen is still open.
  log.end_run();
  return exit_code;
}

}  // namespace vantorix
