// PosixRemoteLine with the descriptors that "stdio" stands for given, so that
// the standard-streams line can run over a socket pair or a pipe, and with
// the terminal calls given, so that a device can be made to refuse settings.
#pragma once

#include <memory>

#include "posix/terminal_guard.h"
#include "remote_line/remote_line_posix.h"

namespace vantorix {

struct StandardStreamDescriptors {
  int input = 0;
  int output = 1;
  const TerminalCalls* terminal_calls = &system_terminal_calls();
};

std::unique_ptr<PosixRemoteLine> create_posix_remote_line(Environment environment,
                                                          RemoteLineOptions options,
                                                          StandardStreamDescriptors streams);

}  // namespace vantorix
