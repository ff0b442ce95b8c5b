// The time of day as the program reads it, a pause, and the time that has
// passed, which no setting of the wall clock moves.
#pragma once

#include <chrono>

namespace vantorix {

struct TimeOfDay {
  int hours = 0;       // 0 to 23
  int minutes = 0;     // 0 to 59
  int seconds = 0;     // 0 to 59
  int hundredths = 0;  // 0 to 99
};

// Time that only ever runs forward at its own pace: for holding the bytes of
// a key sequence a few character times, whatever the wall clock does meanwhile.
class MonotonicClock {
 public:
  virtual ~MonotonicClock() = default;
  // Since some fixed point of the run.
  virtual std::chrono::microseconds elapsed() = 0;
};

class Clock : public MonotonicClock {
 public:
  virtual TimeOfDay time_of_day() = 0;
  // A short pause in which nothing is read or shown.
  virtual void sleep_for(std::chrono::milliseconds duration) = 0;
};

}  // namespace vantorix
