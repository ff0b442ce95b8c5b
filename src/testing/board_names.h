// The DOS names of the board the unit tests lay out in memory: where the
// program and the game are installed, and the module list beside the
// program.
#pragma once

#include <string>

namespace vantorix::testing {

inline const std::string kProgramDir = "C:\\DOORS\\MENU\\";
inline const std::string kGameDir = "C:\\LORD\\";
inline const std::string kModuleList = kProgramDir + "4thparty.dat";

}  // namespace vantorix::testing
