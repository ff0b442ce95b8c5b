#include <gtest/gtest.h>

#include <csignal>
#include <exception>
#include <stdexcept>

namespace {

struct NotAnException {};

[[noreturn]] void end_with(void (*thrower)()) {
  try {
    thrower();
  } catch (...) {
    std::terminate();
  }
  std::terminate();
}

// What the program says on its way out when an exception escapes, and that
// it still aborts (the exit guard puts the terminal back on SIGABRT).
TEST(TerminateHandler, NamesTheExceptionAndAborts) {
  EXPECT_EXIT(end_with([] { throw std::runtime_error("disk on fire"); }),
              testing::KilledBySignal(SIGABRT),
              "terminate called after throwing an instance of 'St13runtime_error'\n"
              "  what\\(\\):  disk on fire\n");
  EXPECT_EXIT(end_with([] { throw NotAnException{}; }), testing::KilledBySignal(SIGABRT),
              "terminate called after throwing an instance of '[^']*NotAnException[^']*'\n$");
  EXPECT_EXIT(std::terminate(), testing::KilledBySignal(SIGABRT),
              "terminate called without an active exception\n");
}

}  // namespace
