// The operator's commands and the instructions screen, each run to its end on
// the local screen and keyboard; a failure it does not handle goes to main.
// The log, where there is one, gets what each did and what really went wrong
// behind each fixed message. Install, remove and config return false when
// they ended on a failure message of their own, for the run's exit code.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "core/account.h"
#include "core/file_system.h"
#include "core/log.h"

namespace vantorix {

bool run_install(Console& console, FileSystem& files, Log& log);
bool run_remove(Console& console, FileSystem& files, Log& log);
bool run_node_settings(Console& console, FileSystem& files, Log& log);
void run_instructions(Console& console);
// Where a visit's log lines go, as the check tells it.
struct LogDestination {
  std::string socket;
  bool named_by_variable = false;  // VANTORIX_LOG_SOCKET, not the system log's own
  bool listening = false;          // a log took a connection there
};

struct CheckOptions {
  // The pages in the player's colours, as the local screen shows them.
  bool colours = false;
  // Whose visits' access to the board's files is judged; nothing: no one's.
  std::optional<Account> account;
  // Where the log goes; nothing: not told.
  std::optional<LogDestination> log;
};

// CHECK: shows the menu's pages as a player would see them and every problem
// of the installation that would spoil a visit, on the screen. Gives the
// run's exit code: 0 when nothing is wrong, 1 otherwise.
int run_check(Console& console, FileReader& files, const CheckOptions& options = {});

// What the words after CHECK ask for.
enum class ColourChoice { automatic, always, never };
struct CheckArguments {
  std::optional<std::string> user;  // --user NAME, as given
  ColourChoice colour = ColourChoice::automatic;
  // The line that says which word cannot be taken; the rest is then unread.
  std::optional<std::string> refused;
};
// From the run's arguments, the first of them CHECK (each may hold several
// words).
CheckArguments read_check_arguments(const std::vector<std::string>& arguments);
// The line that refuses to judge for `named` when the check runs as
// `running`: only root may judge another user; nothing where it may.
std::optional<std::string> check_user_refused(const Account& running, const Account& named);
// The line for a --user that the host's account list does not hold.
std::string check_user_unknown(std::string_view user);

}  // namespace vantorix
