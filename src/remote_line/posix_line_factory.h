// PosixRemoteLine with the descriptors that "stdio" stands for given, so that
// the standard-streams line can run over a socket pair or a pipe.
#pragma once

#include <memory>

#include "remote_line/remote_line_posix.h"

namespace vantorix {

struct StandardStreamDescriptors {
  int input = 0;
  int output = 1;
};

std::unique_ptr<PosixRemoteLine> create_posix_remote_line(Environment environment,
                                                          RemoteLineOptions options,
                                                          StandardStreamDescriptors streams);

}  // namespace vantorix
