// The short texts a Linux user asks for with --help and --version. Unlike
// every other role they are plain text for standard output: no screen is
// cleared, no key is waited for.
#pragma once

#include <string>

namespace vantorix {

// The commands, the environment variables and where the files live; each
// line ends with a line feed and fits 80 columns.
std::string usage_text();
// "vantorix " and the version the program was built as, then a line feed.
std::string version_text();

}  // namespace vantorix
