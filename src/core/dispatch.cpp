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

}  // namespace

Role choose_role(std::string_view command_tail) {
  for (const auto& [command, role] : kCommands) {
    if (command_tail == command) return role;
  }
  // Zero is told apart from "no number" only by the exact text "0".
  if (command_tail != "0" && numeric_value(command_tail) == 0) return Role::instructions;
  return Role::door;
}

}  // namespace vantorix
