#include "core/dispatch.h"

#include <array>
#include <utility>

#include "core/text_conventions.h"

namespace vantorix {

namespace {

constexpr std::array<std::pair<std::string_view, Role>, 4> kCommands = {{
    {"CONFIG", Role::node_settings},
    {"INSTALL", Role::install},
    {"REMOVE", Role::remove},
    {"CHECK", Role::check},
}};

// A command that also takes options: its word, then a blank and an option
// ("--"); anything else after it is not that command.
constexpr std::array<std::pair<std::string_view, Role>, 1> kCommandsWithOptions = {{
    {"CHECK", Role::check},
}};
constexpr std::string_view kOptionStart = " --";

// Matched on the first word only, so "vantorix --help me" is still help.
constexpr std::array<std::pair<std::string_view, Role>, 2> kOptions = {{
    {"--HELP", Role::usage},
    {"--VERSION", Role::version},
}};

bool first_word_is(std::string_view command_tail, std::string_view word) {
  if (!command_tail.starts_with(word)) return false;
  return command_tail.size() == word.size() || command_tail[word.size()] == ' ';
}

}  // namespace

Role choose_role(std::string_view command_tail) {
  for (const auto& [command, role] : kCommands) {
    if (command_tail == command) return role;
  }
  for (const auto& [command, role] : kCommandsWithOptions) {
    if (command_tail.starts_with(command) &&
        command_tail.substr(command.size()).starts_with(kOptionStart)) {
      return role;
    }
  }
  for (const auto& [option, role] : kOptions) {
    if (first_word_is(command_tail, option)) return role;
  }
  // Zero is told apart from "no number" only by the exact text "0".
  if (command_tail != "0" && numeric_value(command_tail) == 0) return Role::instructions;
  return Role::door;
}

}  // namespace vantorix
