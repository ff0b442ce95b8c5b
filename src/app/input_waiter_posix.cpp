#include "app/input_waiter_posix.h"

#include <malloc.h>
#include <poll.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <utility>

#include "posix/exit_guard.h"
#include "posix/system_calls.h"

namespace vantorix {

namespace {

// The timer itself never needs to go off: it is only there to be cancelled
// when the clock is set, so it is set far ahead.
constexpr time_t kTimerAhead = 24 * 60 * 60;

constexpr std::chrono::milliseconds kLongSleep{1000};

// Made at the first wait, not before: the first page goes out first.
class WallClockTimer final : public ClockStepWatch {
 public:
  WallClockTimer() = default;
  ~WallClockTimer() override {
    if (timer_ >= 0) ::close(timer_);
  }
  WallClockTimer(const WallClockTimer&) = delete;
  WallClockTimer& operator=(const WallClockTimer&) = delete;

  int descriptor() const override {
    if (!made_) {
      made_ = true;
      timer_ = timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
      if (timer_ >= 0 && !arm()) {
        ::close(timer_);
        timer_ = -1;
      }
    }
    return timer_;
  }
  void rearm() override {
    if (timer_ < 0) return;
    // ECANCELED after a clock step; a count should the timer ever expire.
    std::uint64_t expirations = 0;
    static_cast<void>(robust_read(timer_, &expirations, sizeof expirations));
    arm();
  }

 private:
  bool arm() const {
    itimerspec when{};
    if (clock_gettime(CLOCK_REALTIME, &when.it_value) != 0) return false;
    when.it_value.tv_sec += kTimerAhead;
    return timerfd_settime(timer_, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &when, nullptr) ==
           0;
  }

  mutable bool made_ = false;
  mutable int timer_ = -1;
};

}  // namespace

std::unique_ptr<ClockStepWatch> watch_wall_clock_steps() {
  return std::make_unique<WallClockTimer>();
}

void PollInputWaiter::wait_for_input(std::chrono::milliseconds timeout) {
  // The line and the keyboard hear whether the sleep ran out with nothing
  // come, so that the pass after it asks the kernel nothing more.
  const bool quiet = sleep(timeout);
  line_.note_quiet_wait(quiet);
  console_.note_quiet_wait(quiet);
}

bool PollInputWaiter::sleep(std::chrono::milliseconds timeout) {
  const bool after_quiet_sleep = std::exchange(slept_quietly_, false);
  console_.flush_screen();
  line_.flush();
  log_.flush();
  // Received bytes already held must be handled in this pass, not slept on.
  if (line_.bytes_held()) return false;
  // A key held by the console is either complete (the pass takes it at once)
  // or the start of an escape sequence that becomes a key within a few tens
  // of milliseconds: nap briefly instead of spinning until then.
  constexpr std::chrono::milliseconds kHeldKeyNap{5};
  if (console_.key_held()) timeout = std::min(timeout, kHeldKeyNap);
  // The timeout is measured in elapsed time, as the clock runs; only a step
  // of the clock needs the timer.
  const int step_descriptor = steps_ ? steps_->descriptor() : -1;
  // SIGHUP, the player's hang-up, may come just before the sleep: its pipe
  // wakes it then.
  if (hang_up_signalled()) return false;
  pollfd watched[4];
  nfds_t count = 0;
  for (int descriptor : {hang_up_descriptor(), line_.wait_descriptor(),
                         console_.keyboard_descriptor(), step_descriptor}) {
    if (descriptor >= 0) watched[count++] = pollfd{descriptor, POLLIN, 0};
  }
  // Before a long sleep (the wait for the player's next key), the heap pages
  // freed since the last one, by start-up's reading and drawing above all, go
  // back to the system: a waiting visit holds only what it still uses. A
  // sleep that follows one that only ran out has nothing new to give back;
  // trimming again would walk the heap's free lists at every turn of the
  // minute for nothing.
  if (timeout >= kLongSleep && !after_quiet_sleep) malloc_trim(0);
  const int ready = poll(watched, count, static_cast<int>(timeout.count()));
  slept_quietly_ = ready == 0 && timeout >= kLongSleep;
  if (ready <= 0) return ready == 0;
  if (step_descriptor >= 0 && (watched[count - 1].revents & POLLIN)) steps_->rearm();
  return false;
}

}  // namespace vantorix
