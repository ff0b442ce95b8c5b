// --help and --version through the built program: the text on standard
// output, nothing on standard error, exit code 0 and no key wait, on a pipe
// that is never closed and on a terminal alike; and nothing of the board
// touched.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "setup/usage.h"
#include "support/board_files.h"
#include "support/child_process.h"

namespace vantorix {
namespace {

using namespace std::chrono_literals;
using e2e::Child;
using e2e::ChildOptions;
using e2e::program_path;
using e2e::TempDir;

std::string on_terminal(std::string text) {
  std::string shown;
  for (char c : text) {
    if (c == '\n') shown += '\r';
    shown += c;
  }
  return shown;
}

struct OptionCase {
  std::vector<std::string> arguments;
  std::string output;
};

// The machine the program under test was built for: this build's own, or
// the one a test run of a cross build names (the program then runs under
// an emulator).
std::string machine_under_test() {
  const char* named = std::getenv("VANTORIX_E2E_MACHINE");
  return named != nullptr && *named != '\0' ? named : std::string(built_for_machine());
}

std::vector<OptionCase> option_cases() {
  const std::string version = std::string("vantorix ") + VANTORIX_PROJECT_VERSION +
                              "\nbuilt for Linux on " + machine_under_test() + "\n";
  return {
      {{"--help"}, usage_text()},
      {{"--HELP"}, usage_text()},
      {{"--help", "install"}, usage_text()},
      {{"--version"}, version},
      {{"--Version", "1"}, version},
  };
}

ChildOptions options_in(const TempDir& board, const std::vector<std::string>& arguments) {
  ChildOptions options;
  options.argv = {program_path("vantorix")};
  options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
  options.env = {{"VANTORIX_DRIVE_C", board.path()}};
  options.cwd = board.path();
  return options;
}

TEST(Options, WriteTheirTextAndEndWithoutWaitingForAKey) {
  for (const OptionCase& c : option_cases()) {
    SCOPED_TRACE(c.arguments.front() + (c.arguments.size() > 1 ? " " + c.arguments[1] : ""));
    TempDir board;
    // Standard input stays open: a run that waited for a key would not end.
    Child child = Child::spawn_piped(options_in(board, c.arguments), "", true);
    EXPECT_EQ(child.wait(20s), 0);
    EXPECT_EQ(child.output(), c.output);
    EXPECT_EQ(child.error_output(), "");
    EXPECT_TRUE(std::filesystem::is_empty(board.path()));
  }
}

TEST(Options, OnATerminalThePlainTextAndNoTerminalCodes) {
  for (const OptionCase& c : option_cases()) {
    SCOPED_TRACE(c.arguments.front());
    TempDir board;
    Child child = Child::spawn_on_pty(options_in(board, c.arguments));
    EXPECT_EQ(child.wait(20s), 0);
    EXPECT_EQ(child.output(), on_terminal(c.output));
  }
}

// The variable a line names as its first word, "VANTORIX_COM" of both
// "  VANTORIX_COM<N>     the line ..." and ".BI VANTORIX_COM N"; empty when
// it names none.
std::string variable_named(const std::string& first_word) {
  if (!first_word.starts_with("VANTORIX_")) return {};
  return first_word.substr(0, first_word.find('<'));
}

// Every variable --help tells of, and every one the manual page's
// ENVIRONMENT section has an entry for: the same set, so that neither can
// gain or lose one alone.
TEST(Options, HelpAndTheManualPageNameTheSameVariables) {
  TempDir board;
  Child child = Child::spawn_piped(options_in(board, {"--help"}), "");
  ASSERT_EQ(child.wait(20s), 0);
  std::set<std::string> in_help;
  std::istringstream help(child.output());
  for (std::string line; std::getline(help, line);) {
    std::istringstream words(line);
    std::string first;
    // An entry starts at the second column; its continuations further in.
    if (line.starts_with("  ") && !line.starts_with("   ") && words >> first) {
      if (const std::string name = variable_named(first); !name.empty()) in_help.insert(name);
    }
  }

  std::set<std::string> in_page;
  std::istringstream page(e2e::read_whole(std::string(VANTORIX_SOURCE_DIR) + "/doc/vantorix.1.in"));
  bool in_environment = false;
  bool entry_next = false;
  for (std::string line; std::getline(page, line);) {
    if (line.starts_with(".SH")) in_environment = line == ".SH ENVIRONMENT";
    if (!in_environment) continue;
    if (entry_next) {
      std::istringstream words(line);
      std::string macro;
      std::string first;
      if (words >> macro >> first) {
        if (const std::string name = variable_named(first); !name.empty()) in_page.insert(name);
      }
    }
    entry_next = line == ".TP";
  }
  EXPECT_EQ(in_help, (std::set<std::string>{"VANTORIX_COM", "VANTORIX_DRIVE_",
                                            "VANTORIX_LOG_SOCKET", "VANTORIX_TELNET"}));
  EXPECT_EQ(in_help, in_page);
}

}  // namespace
}  // namespace vantorix
