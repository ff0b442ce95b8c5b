// A key wait's sleep for tests: moves a settable clock on by the timeout, as
// a wait with nothing arriving would, and keeps every timeout asked for.
#pragma once

#include <chrono>
#include <vector>

#include "core/input_waiter.h"
#include "testing/settable_clock.h"

namespace vantorix::testing {

class ClockWaiter : public InputWaiter {
 public:
  explicit ClockWaiter(SettableClock& clock) : clock_(clock) {}
  void wait_for_input(std::chrono::milliseconds timeout) override {
    waits_.push_back({clock_.now(), timeout});
    clock_.advance(timeout);
  }

  struct Wait {
    TimeOfDay at;
    std::chrono::milliseconds timeout;
  };
  const std::vector<Wait>& waits() const { return waits_; }

 private:
  SettableClock& clock_;
  std::vector<Wait> waits_;
};

}  // namespace vantorix::testing
