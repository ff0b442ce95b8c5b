// Which role a run takes, decided from the command tail alone.
#pragma once

#include <string_view>

namespace vantorix {

enum class Role { node_settings, install, remove, check, door, instructions };

Role choose_role(std::string_view command_tail);

}  // namespace vantorix
