/*
 * The time of day comes from the wall clock, while elapsed time comes from the monotonic one,
 * which setting the date does not move.
 */
#include "posix/clock_posix.h"

#include <time.h>

#include <cerrno>

#include "posix/local_time_posix.h"

namespace vantorix {

TimeOfDay SystemClock::time_of_day() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const tm local = local_time(now.tv_sec);
  // Hundredths are rounded down: 987,654,321 ns gives 98.
  return TimeOfDay{local.tm_hour, local.tm_min, local.tm_sec,
                   static_cast<int>(now.tv_nsec / 10'000'000)};
}

void SystemClock::sleep_for(std::chrono::milliseconds duration) {
  timespec remaining{static_cast<time_t>(duration.count() / 1000),
                     static_cast<long>((duration.count() % 1000) * 1'000'000)};
  // nanosleep writes the unslept time back into remaining, so after a signal only the rest is
  // slept.
  while (nanosleep(&remaining, &remaining) == -1 && errno == EINTR) {
  }
}

std::chrono::microseconds SystemClock::elapsed() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::microseconds(now.tv_nsec / 1000);
}

}  // namespace vantorix
