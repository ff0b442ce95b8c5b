// Sleeps in poll(2) on the remote line and the local keyboard.
#pragma once

#include "console/console_posix.h"
#include "core/input_waiter.h"
#include "remote_line/remote_line_posix.h"

namespace vantorix {

class PollInputWaiter : public InputWaiter {
 public:
  PollInputWaiter(PosixConsole& console, PosixRemoteLine& line) : console_(console), line_(line) {}
  void wait_for_input(std::chrono::milliseconds timeout) override;

 private:
  PosixConsole& console_;
  PosixRemoteLine& line_;
};

}  // namespace vantorix
