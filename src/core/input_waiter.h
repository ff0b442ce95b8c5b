// InputWaiter: the key wait sleeps on it until the line or the keyboard has
// something or `timeout` passes (the shown minute's turn, or the end of a
// line's key-sequence hold), so that the wait never spins.
#pragma once

#include <chrono>

namespace vantorix {

class InputWaiter {
 public:
  virtual ~InputWaiter() = default;
  virtual void wait_for_input(std::chrono::milliseconds timeout) = 0;
};

}  // namespace vantorix
