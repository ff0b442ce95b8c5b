/*
 * Runs a table of argument lists through command_tail and then choose_role, and compares the role
 * that comes out. The rows therefore pin both steps together: choose_role matches upper-case words
 * exactly, so "config" and "   CONFIG" pass only because the tail arrives upper-cased and without
 * its leading blanks. A change to either function can break a row.
 */
#include "core/dispatch.h"

#include <gtest/gtest.h>

#include "core/text_conventions.h"

namespace vantorix {
namespace {

struct DispatchCase {
  // One element per argument, empty ones included, since the joining blanks decide the role:
  // "check", "--user" leaves " --USER" after the command and matches, while an empty argument
  // between them adds a second blank and does not.
  std::vector<std::string> arguments;
  Role role;
};

TEST(Dispatch, ChoosesTheRoleFromTheCommandTail) {
  // Rows matching no command or option fall to the number test: "5X" reads as nonzero and gives
  // door, "00" reads as 0 without being the exact text "0" and gives instructions.
  const DispatchCase cases[] = {
      {{}, Role::instructions},
      {{"config"}, Role::node_settings},
      {{"Config"}, Role::node_settings},
      {{"   CONFIG"}, Role::node_settings},
      {{"CONFIG "}, Role::instructions},
      {{"CONFIGURE"}, Role::instructions},
      {{"install"}, Role::install},
      {{"install", ""}, Role::instructions},  // "INSTALL " keeps its blank
      {{"remove"}, Role::remove},
      {{"check"}, Role::check},
      {{"  Check"}, Role::check},
      {{"CHECK "}, Role::instructions},
      {{"checkup"}, Role::instructions},
      {{"check", "1"}, Role::instructions},
      {{"check", "--user", "bbs"}, Role::check},
      {{"CHECK", "--colour=always"}, Role::check},
      {{"check --user=bbs"}, Role::check},
      {{"check", "--"}, Role::check},  // an option the check refuses by name
      {{"check", "-u"}, Role::instructions},
      {{"check", "", "--user"}, Role::instructions},
      {{"checkup", "--user"}, Role::instructions},
      {{"0"}, Role::door},
      {{"00"}, Role::instructions},
      {{"0.0"}, Role::instructions},
      {{"000"}, Role::instructions},
      {{"1"}, Role::door},
      {{"12"}, Role::door},
      {{"255"}, Role::door},
      {{"5X"}, Role::door},
      {{"X5"}, Role::instructions},
      {{"-1"}, Role::door},
      {{"2 "}, Role::door},
      {{"hello"}, Role::instructions},
      {{"--help"}, Role::usage},
      {{"--HELP"}, Role::usage},
      {{" --help"}, Role::usage},
      {{"--help", "install"}, Role::usage},
      {{"--help "}, Role::usage},
      {{"--helpme"}, Role::instructions},
      {{"-help"}, Role::instructions},
      {{"help"}, Role::instructions},
      {{"install", "--help"}, Role::instructions},
      {{"1", "--help"}, Role::door},
      {{"--version"}, Role::version},
      {{"--Version", "x"}, Role::version},
      {{"--versions"}, Role::instructions},
      {{"--ver"}, Role::instructions},
      {{"-v"}, Role::instructions},
  };
  for (const auto& test_case : cases) {
    std::string tail = command_tail(test_case.arguments);
    // The brackets make a trailing blank in the tail visible when a row fails.
    EXPECT_EQ(choose_role(tail), test_case.role) << "tail [" << tail << "]";
  }
}

}  // namespace
}  // namespace vantorix
