/*
 * Checks two questions about standard input and output: whether one given port uses them, and
 * whether some port in a whole environment does. Each test walks a table of cases, and its trace
 * label names the row that failed. The first builds an Environment from one port mapping; the
 * second passes a raw, null-terminated array of entries, the form environ has.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "remote_line/remote_line_posix.h"
#include "testing/line_test_support.h"

namespace vantorix {
namespace {

using testing::device_environment;

TEST(PortDevice, OnlyTheMappedPortUsesTheStandardStreams) {
  const struct {
    const char* what;
    int mapped_port;
    // The value must match exactly: "stdio " with a trailing space counts as a device. A
    // descriptor is compared as a number, so "fd:00" is 0 and counts, while "fd:x" is no number
    // and does not.
    std::string device;
    std::int16_t port;
    bool standard_streams;
  } cases[] = {
      {"the mapped port", 1, "stdio", 1, true},
      {"another port", 2, "stdio", 1, false},
      {"port 3 mapped", 3, "stdio", 3, true},
      {"a device", 1, "/dev/ttyUSB0", 1, false},
      {"not exactly stdio", 1, "stdio ", 1, false},
      {"no line on port 0", 0, "stdio", 0, false},
      // An inherited descriptor that is standard input or output is them.
      {"fd:0", 1, "fd:0", 1, true},
      {"fd:1", 1, "fd:1", 1, true},
      {"fd:2", 1, "fd:2", 1, true},
      {"fd:3", 1, "fd:3", 1, false},
      {"fd:00", 1, "fd:00", 1, true},
      {"fd:x", 1, "fd:x", 1, false},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    const Environment environment = device_environment(test.mapped_port, test.device);
    EXPECT_EQ(port_uses_standard_streams(environment, test.port), test.standard_streams);
  }
  // With no mapping at all the answer is false, not an error.
  EXPECT_FALSE(port_uses_standard_streams(Environment{}, 1));
}

TEST(PortDevice, AnyPortMappedToTheStandardStreams) {
  const struct {
    const char* what;
    std::vector<const char*> entries;
    bool standard_streams;
  } cases[] = {
      {"none", {"PATH=/bin", "HOME=/root"}, false},
      {"port 4", {"PATH=/bin", "VANTORIX_COM4=stdio"}, true},
      {"a device", {"VANTORIX_COM1=/dev/ttyS0"}, false},
      {"a longer value", {"VANTORIX_COM1=stdio2"}, false},
      {"standard input inherited", {"VANTORIX_COM2=fd:0"}, true},
      {"another descriptor", {"VANTORIX_COM2=fd:7"}, false},
      {"another variable", {"XVANTORIX_COM1=stdio", "VANTORIX_COMX=/dev/null"}, false},
      {"entries cut short", {"VANTORIX_CO", "VANTORIX_COM", "V"}, false},
  };
  // Taken by value because the terminating null is appended to the row's own list, and the table
  // is const.
  for (auto test : cases) {
    SCOPED_TRACE(test.what);
    test.entries.push_back(nullptr);
    EXPECT_EQ(some_port_uses_standard_streams(test.entries.data()), test.standard_streams);
  }
}

}  // namespace
}  // namespace vantorix
