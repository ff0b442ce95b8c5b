// The host's local time of day, and its monotonic clock.
#pragma once

#include "core/clock.h"

namespace vantorix {

class SystemClock : public Clock {
 public:
  TimeOfDay time_of_day() override;
  void sleep_for(std::chrono::milliseconds duration) override;
  std::chrono::microseconds elapsed() override;
};

}  // namespace vantorix
