// Sleeps in poll(2) on the remote line and the local keyboard, and wakes when
// the wall clock is set.
#pragma once

#include <memory>

#include "console/console_posix.h"
#include "core/input_waiter.h"
#include "core/log.h"
#include "remote_line/remote_line_posix.h"

namespace vantorix {

// Tells that the wall clock was set (stepped by NTP, changed by the operator),
// which a sleep measured in elapsed time would not notice: the key wait then
// reads the clock again at once.
class ClockStepWatch {
 public:
  virtual ~ClockStepWatch() = default;
  // Becomes readable when the clock has been set; -1 when nothing can tell.
  virtual int descriptor() const = 0;
  // Takes the news in, after the descriptor was readable, and watches on.
  virtual void rearm() = 0;
};

// A timer on the wall clock that the kernel cancels when the clock is set;
// its descriptor is -1 where the host has no such timer.
std::unique_ptr<ClockStepWatch> watch_wall_clock_steps();

class PollInputWaiter : public InputWaiter {
 public:
  PollInputWaiter(PosixConsole& console, PosixRemoteLine& line,
                  std::unique_ptr<ClockStepWatch> steps = watch_wall_clock_steps(),
                  Log& log = no_log())
      : console_(console), line_(line), steps_(std::move(steps)), log_(log) {}
  // Writes out the screen, the line and the log, then sleeps until a byte or
  // a key comes, the player hangs up, the clock is set or `timeout` has
  // passed.
  void wait_for_input(std::chrono::milliseconds timeout) override;

 private:
  // The sleep itself; true when it ran out with nothing come.
  bool sleep(std::chrono::milliseconds timeout);

  PosixConsole& console_;
  PosixRemoteLine& line_;
  std::unique_ptr<ClockStepWatch> steps_;
  Log& log_;
  // The last sleep was a long one that ran out with nothing come.
  bool slept_quietly_ = false;
};

}  // namespace vantorix
