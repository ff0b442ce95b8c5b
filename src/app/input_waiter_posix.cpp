#include "app/input_waiter_posix.h"

#include <malloc.h>
#include <poll.h>
#include <sys/epoll.h>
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

// descriptor() makes the timer at the first sleep, after the first page, and not before.
// budget: first page (two system calls fewer before it)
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

WatchSet::~WatchSet() {
  if (epoll_ >= 0) ::close(epoll_);
}

int WatchSet::wait(std::span<const int> descriptors, int timeout_ms, unsigned& ready) {
  ready = 0;
  if (!watch(descriptors)) return poll_once(descriptors, timeout_ms, ready);
  std::array<epoll_event, kMost> events;
  const int count = epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), timeout_ms);
  for (int index = 0; index < count; ++index) ready |= 1u << events[index].data.u32;
  return count;
}

// Brings the set in line with `descriptors`, which stay the same from one
// sleep to the next but for a line or a keyboard that has ended. False when
// the sleep must be a plain poll.
bool WatchSet::watch(std::span<const int> descriptors) {
  if (plain_poll_ || descriptors.size() > kMost) return false;
  if (descriptors.size() == watched_count_ &&
      std::equal(descriptors.begin(), descriptors.end(), watched_.begin())) {
    return true;
  }
  // Made afresh rather than edited: a descriptor gone from the list may
  // already be closed, and its number given to another file.
  if (epoll_ >= 0) ::close(epoll_);
  watched_count_ = 0;
  epoll_ = epoll_create1(EPOLL_CLOEXEC);
  for (std::size_t index = 0; epoll_ >= 0 && index < descriptors.size(); ++index) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u32 = static_cast<std::uint32_t>(index);
    if (epoll_ctl(epoll_, EPOLL_CTL_ADD, descriptors[index], &event) != 0) {
      ::close(epoll_);
      epoll_ = -1;
    }
  }
  if (epoll_ < 0) {
    plain_poll_ = true;
    return false;
  }
  std::copy(descriptors.begin(), descriptors.end(), watched_.begin());
  watched_count_ = descriptors.size();
  return true;
}

int WatchSet::poll_once(std::span<const int> descriptors, int timeout_ms, unsigned& ready) {
  std::array<pollfd, kMost> watched;
  const std::size_t count = std::min(descriptors.size(), watched.size());
  for (std::size_t index = 0; index < count; ++index) {
    watched[index] = pollfd{descriptors[index], POLLIN, 0};
  }
  const int result = poll(watched.data(), count, timeout_ms);
  for (std::size_t index = 0; result > 0 && index < count; ++index) {
    if (watched[index].revents != 0) ready |= 1u << index;
  }
  return result;
}

void PosixInputWaiter::wait_for_input(std::chrono::milliseconds timeout) {
  // The line and the keyboard hear whether the sleep ran out with nothing
  // come, so that the pass after it asks the kernel nothing more.
  const bool quiet = sleep(timeout);
  line_.note_quiet_wait(quiet);
  console_.note_quiet_wait(quiet);
}

bool PosixInputWaiter::sleep(std::chrono::milliseconds timeout) {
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
  std::array<int, WatchSet::kMost> watched;
  std::size_t count = 0;
  for (int descriptor : {hang_up_descriptor(), line_.wait_descriptor(),
                         console_.keyboard_descriptor(), step_descriptor}) {
    if (descriptor >= 0) watched[count++] = descriptor;
  }
  // Before a kLongSleep the pages start-up and drawing freed go back to the
  // system; after_quiet_sleep has freed nothing since, so no walk of the heap.
  // budget: memory (a page, 4 kB, less private memory in each waiting visit)
  if (timeout >= kLongSleep && !after_quiet_sleep) malloc_trim(0);
  unsigned which = 0;
  const int ready = watched_.wait(std::span<const int>(watched.data(), count),
                                  static_cast<int>(timeout.count()), which);
  slept_quietly_ = ready == 0 && timeout >= kLongSleep;
  if (ready <= 0) return ready == 0;
  if (step_descriptor >= 0 && (which & (1u << (count - 1)))) steps_->rearm();
  return false;
}

}  // namespace vantorix
