// --help and --version through the built program: the text on standard
// output, nothing on standard error, exit code 0 and no key wait, on a pipe
// that is never closed and on a terminal alike; and nothing of the board
// touched.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "setup/usage.h"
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

}  // namespace
}  // namespace vantorix
