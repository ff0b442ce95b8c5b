// The time of day as the program reads it, and a pause.
#pragma once

#include <chrono>

namespace vantorix {

struct TimeOfDay {
  int hours = 0;       // 0 to 23
  int minutes = 0;     // 0 to 59
  int seconds = 0;     // 0 to 59
  int hundredths = 0;  // 0 to 99
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual TimeOfDay time_of_day() = 0;
  // A short pause in which nothing is read or shown.
  virtual void sleep_for(std::chrono::milliseconds duration) = 0;
};

}  // namespace vantorix
