// choose_role: the run's Role from the command tail alone.
//
// "--help" and "--version" first give Role::usage and Role::version, as a
// Linux user expects; their tails read as 0 would otherwise show the
// instructions screen, which waits for keys. CHECK's "--" options are read by
// its role from the arguments as given.
#pragma once

#include <string_view>

namespace vantorix {

enum class Role { node_settings, install, remove, check, door, instructions, usage, version };

Role choose_role(std::string_view command_tail);

}  // namespace vantorix
