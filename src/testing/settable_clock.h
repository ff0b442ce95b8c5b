// A clock for tests: shows the time it is set to; a pause moves it on. Its
// elapsed time moves only forward, with every pause and advance, never with
// a setting of the time.
#pragma once

#include <chrono>
#include <functional>

#include "core/clock.h"

namespace vantorix::testing {

class SettableClock : public Clock {
 public:
  TimeOfDay time_of_day() override {
    ++reads_;
    if (read_hook_) read_hook_(time_);
    return time_;
  }
  void sleep_for(std::chrono::milliseconds duration) override {
    slept_ += duration;
    advance(duration);
  }

  void set(int hours, int minutes, int seconds = 0, int hundredths = 0) {
    time_ = TimeOfDay{hours, minutes, seconds, hundredths};
  }
  std::chrono::microseconds elapsed() override { return elapsed_; }

  // Moves the time on, wrapping at midnight.
  void advance(std::chrono::milliseconds duration) {
    elapsed_ += duration;
    long long total = ((time_.hours * 60LL + time_.minutes) * 60 + time_.seconds) * 1000 +
                      time_.hundredths * 10 + duration.count();
    total %= 24LL * 3600 * 1000;
    time_.hundredths = static_cast<int>(total % 1000 / 10);
    time_.seconds = static_cast<int>(total / 1000 % 60);
    time_.minutes = static_cast<int>(total / 60000 % 60);
    time_.hours = static_cast<int>(total / 3600000);
  }
  // Time passes while the time of day stands still.
  void advance_elapsed(std::chrono::microseconds duration) { elapsed_ += duration; }
  // Called at every reading, with the time about to be given (may change it).
  void on_read(std::function<void(TimeOfDay&)> hook) { read_hook_ = std::move(hook); }

  const TimeOfDay& now() const { return time_; }
  int reads() const { return reads_; }
  std::chrono::milliseconds slept() const { return slept_; }

 private:
  TimeOfDay time_{12, 0, 0, 0};
  std::function<void(TimeOfDay&)> read_hook_;
  int reads_ = 0;
  std::chrono::milliseconds slept_{0};
  std::chrono::microseconds elapsed_{0};
};

}  // namespace vantorix::testing
