// Sleeps on the remote line and the local keyboard, and wakes when the wall
// clock is set.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <span>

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

// The descriptors a sleep watches, kept in one epoll set from one sleep to
// the next: a wake-up then costs the kernel a look at the set's ready list,
// where poll(2) adds the sleeper to each descriptor's wait queue and takes it
// off again at every turn of the minute. Where a descriptor cannot go in such
// a set (a regular file as the keyboard) or the host has none, it is poll(2).
class WatchSet {
 public:
  static constexpr std::size_t kMost = 4;

  WatchSet() = default;
  ~WatchSet();
  WatchSet(const WatchSet&) = delete;
  WatchSet& operator=(const WatchSet&) = delete;

  // Sleeps as poll(2) for POLLIN on `descriptors` (at most kMost) would, at
  // most `timeout_ms`: how many are ready (0 when the time ran out, -1 for a
  // signal or an error), and in `ready` a bit for each of them, by position.
  int wait(std::span<const int> descriptors, int timeout_ms, unsigned& ready);

 private:
  bool watch(std::span<const int> descriptors);
  int poll_once(std::span<const int> descriptors, int timeout_ms, unsigned& ready);

  int epoll_ = -1;
  bool plain_poll_ = false;
  std::array<int, kMost> watched_{};
  std::size_t watched_count_ = 0;
};

class PosixInputWaiter : public InputWaiter {
 public:
  PosixInputWaiter(PosixConsole& console, PosixRemoteLine& line,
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
  WatchSet watched_;
};

}  // namespace vantorix
