// What the two stand-ins share: the character rules of DOS names and the
// starting of a program the way a shell starts it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vantorix::tools {

// The batch runner's program name, as it names itself and the game finds it.
inline constexpr std::string_view kDosbatchName = "dosbatch";

// An ASCII letter, either case (drive letters, node names).
bool is_letter(char c);
// Both "\" and "/" separate the parts of a name, as in the program's own
// file layer.
bool is_separator(char c);

// Starts words[0] with the words as its arguments (words[0] included) on
// this process's terminal and standard streams, and waits for it. While it
// runs the keyboard's interrupt and quit signals go to it alone, as under a
// shell. With `search_path` the program is looked for on PATH. A child that
// cannot start writes `cannot_start_note`, the system's reason and ")" on
// standard error (nothing when the note is empty) and exits with 127.
struct ProgramRun {
  bool forked = false;
  int fork_error = 0;  // errno of a failed fork
  int status = 0;      // as waitpid gives it
};
ProgramRun run_program(const std::vector<std::string>& words, bool search_path,
                       std::string_view cannot_start_note = {});

// True when the run started nothing: a fork that failed or an exit with 127.
bool did_not_start(const ProgramRun& run);

}  // namespace vantorix::tools
