// Waiting without spinning: the key wait asks this to sleep until the line or
// the keyboard has something, or the timeout passes, before each pass. The
// timeout runs to the turn of the shown minute, or to the end of the hold on
// the start of a key sequence from the line when that comes first.
#pragma once

#include <chrono>

namespace vantorix {

class InputWaiter {
 public:
  virtual ~InputWaiter() = default;
  virtual void wait_for_input(std::chrono::milliseconds timeout) = 0;
};

}  // namespace vantorix
