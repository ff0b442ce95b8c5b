// Terminal calls for tests that act on the real device but fail as a device
// can: a set call refused outright (EINVAL, or EIO from a device that went
// away) leaves nothing of it in force. One script for the whole test
// program; reset it at the start of each test.
#pragma once

#include <cerrno>
#include <csignal>

#include "posix/terminal_guard.h"

namespace vantorix::testing {

struct TerminalScript {
  int sets_to_fail = 0;             // the next this many set calls fail; -1: all
  bool refuse_new_format = false;   // a set that changes the character format fails
  bool refuse_exact_speed = false;  // speeds by value cannot be set
  int error = EINVAL;
  // The set call with this number (1: the next one) first raises
  // `signal_to_raise`, as if it came from outside just then; 0: none.
  int raise_before_set = 0;
  int signal_to_raise = 0;
  int sets = 0;  // set calls made, failed ones included
  int failed_sets = 0;
};

TerminalScript& terminal_script();
// Resets the script and gives the calls that follow it.
const TerminalCalls& scripted_terminal_calls(TerminalScript script = {});

}  // namespace vantorix::testing
