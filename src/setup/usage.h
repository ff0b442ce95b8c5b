// The short texts a Linux user asks for with --help and --version. Unlike
// every other role they are plain text for standard output: no screen is
// cleared, no key is waited for.
#pragma once

#include <string>
#include <string_view>

namespace vantorix {

// The commands, the environment variables and where the files live; each
// line ends with a line feed and fits 80 columns.
std::string usage_text();
// "vantorix " and the version the program was built as, then "built for
// Linux on " and the machine of built_for_machine(); each line ends with a
// line feed.
std::string version_text();
// Debian's name for the machine the program was compiled for ("amd64",
// "arm64", "armhf", ...), the name a sysop meets on the board's own system.
std::string_view built_for_machine();

}  // namespace vantorix
