// The program's entry: picks the run's role from the command tail and runs
// it on the POSIX parts, with the file system it is given. The door role and
// the instructions screen end with exit code 0 on every way out; the
// operator's commands tell a script how they ended: 0 when they did their
// job, 1 when they ended on a failure message (check: when it found a
// problem).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/environment.h"
#include "core/file_system.h"
#include "core/log.h"
#include "door/visit.h"

namespace vantorix {

// What a run is built on beyond the POSIX console, line and clock.
struct ProgramParts {
  // The environment as NAME=VALUE entries ended by a null pointer: the one
  // source of the drive mappings, the line devices and the log's socket.
  const char* const* environment = nullptr;
  // The run's file system, made once the log exists, with the look-up in
  // `environment`.
  std::function<std::unique_ptr<FileSystem>(Environment, Log&)> make_files;
};

// The file system of the program itself.
std::unique_ptr<FileSystem> posix_files(Environment environment, Log& log);

// The run's exit code; `arguments` are those after the program's name.
int run_program(const std::vector<std::string>& arguments, const ProgramParts& parts);

// A board that hands the door its connection on the standard streams maps the
// node's port to "stdio"; the local screen then must not be those streams, or
// even the start-up messages would reach the player. The port is the one the
// visit read from the drop file; a visit that stops before it knows its port
// tells why on the local screen alone, and then any port mapped to "stdio"
// keeps that message off the player's streams.
bool player_on_standard_streams(const VisitFiles& visit_files, const char* const* environment);

}  // namespace vantorix
