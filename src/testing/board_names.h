// The DOS names of the board the unit tests lay out in memory: where the
// program and the game are installed, and the module list beside the
// program.
#pragma once

#include <string>

namespace vantorix::testing {

inline const std::string kProgramDir = "C:\\DOORS\\MENU\\";
inline const std::string kGameDir = "C:\\LORD\\";
inline const std::string kModuleList = kProgramDir + "4thparty.dat";
// The module list install writes, byte for byte.
inline const std::string kModuleListTemplateBytes =
    ";-=-=-=-= VANTORIX 4TH PARTY SOFTWARE OPTION =-=-=-\r\n"
    ";Example of correct usage:\r\n"
    ";C:\\LORD\\4TH\\PROGRAM.EXE <PARMS>  (* = Node #)\r\n"
    ";`9Name `3As `3It `2Appears `%to `2Users\r\n"
    ";(Yes two lines are needed for each app)\r\n"
    ";An example pair, \"The\" light blue and \"Inn\" white (man vantorix: COLOUR CODES):\r\n"
    ";C:\\LORD\\4TH\\INN.EXE *\r\n"
    ";`9The `%Inn\r\n";

}  // namespace vantorix::testing
