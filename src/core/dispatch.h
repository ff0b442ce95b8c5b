// Which role a run takes, decided from the command tail alone.
//
// Besides the DOS commands, "--help" and "--version" as the first word give
// the short usage text and the version on standard output, as a Linux user
// expects; both tails had a numeric value of 0 and so showed the four-page
// instructions screen, which waits for keys. CHECK also takes options,
// "--" words after it, which its role reads from the arguments as given.
#pragma once

#include <string_view>

namespace vantorix {

enum class Role { node_settings, install, remove, check, door, instructions, usage, version };

Role choose_role(std::string_view command_tail);

}  // namespace vantorix
