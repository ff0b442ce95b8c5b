// Temporary files left by runs that ended between writing a file and
// putting it in place: how a writer names them, and the cleaner that finds
// and removes them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vantorix {

// The end of a temporary file's name: ".TARGET.PID.N.locked.tmp".
inline constexpr std::string_view kLockedSuffix = ".locked.tmp";

// The leftovers in a directory given by its host path ("" for the current
// one, otherwise ending with "/"), in byte order; with `remove`, each is
// removed too. Nothing where the directory cannot be opened.
std::vector<std::string> leftovers_in(const std::string& directory, bool remove);

}  // namespace vantorix
