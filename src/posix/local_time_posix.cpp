/*
 * Converts a time with localtime_r, into a tm of its own.
 */
#include "posix/local_time_posix.h"

namespace vantorix {

tm local_time(time_t when) {
  tm result{};
  if (localtime_r(&when, &result) == nullptr) return tm{};
  return result;
}

}  // namespace vantorix
