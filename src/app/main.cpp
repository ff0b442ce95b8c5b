// vantorix: the program on its own POSIX parts.
#include <string>
#include <vector>

#include "app/program.h"

extern char** environ;

int main(int argc, char** argv) {
  return vantorix::run_program(std::vector<std::string>(argv + 1, argv + argc),
                               vantorix::ProgramParts{environ, vantorix::posix_files});
}
