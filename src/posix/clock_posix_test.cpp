#include "posix/clock_posix.h"

#include <gtest/gtest.h>

#include <chrono>

namespace vantorix {
namespace {

using namespace std::chrono_literals;

// The hold on a key sequence is measured in this time: a pause must show in
// full, whatever the wall clock does.
TEST(SystemClock, ElapsedTimeRunsForwardAcrossAPause) {
  SystemClock clock;
  const std::chrono::microseconds before = clock.elapsed();
  clock.sleep_for(20ms);
  const std::chrono::microseconds after = clock.elapsed();
  EXPECT_GE(after - before, 20ms);
  EXPECT_GE(clock.elapsed(), after);
}

}  // namespace
}  // namespace vantorix
