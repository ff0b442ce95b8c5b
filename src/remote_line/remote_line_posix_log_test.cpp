// What the POSIX remote line tells the sysop's log: a device that cannot be
// opened or configured, with the host's error text, and nothing when the
// line opens well.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "remote_line/posix_line_factory.h"
#include "remote_line/remote_line_posix.h"
#include "testing/line_test_support.h"
#include "testing/recorded_log.h"

namespace vantorix {
namespace {

using testing::device_environment;
using testing::PseudoTerminal;
using testing::RecordedLog;

// Opens port 1 on the device with a fresh log and returns what was told. The log is declared
// before the line, so it is destroyed after it and the pointer in the options stays valid for the
// line's whole life. The lines are read after the close, so a message from closing would count
// too.
std::vector<std::string> log_of_open(const std::string& device, std::int32_t rate,
                                     std::int16_t fossil) {
  RecordedLog log;
  RemoteLineOptions options;
  options.log = &log;
  auto line = PosixRemoteLine::create(device_environment(1, device), options);
  LineSettings settings;
  settings.port = 1;
  settings.rate = rate;
  settings.fossil = fossil;
  line->open(settings);
  line->close();
  return log.lines();
}

TEST(LineLog, DeviceProblemsAreToldWithTheReason) {
  char file_template[] = "/tmp/vantorix-line-log-XXXXXX";
  // mkstemp writes the real name over the XXXXXX, so the array must be writable and is copied only
  // after this call.
  const int file = mkstemp(file_template);
  ASSERT_GE(file, 0);
  ::close(file);
  const std::string regular_file = file_template;

  // In the last row the rate is what gets reported, although /dev/null is no terminal either:
  // 57600 is refused before the kind of device matters.
  const struct {
    const char* what;
    std::string device;
    std::int32_t rate;
    std::int16_t fossil;
    std::string expected;
  } cases[] = {
      {"missing device", "/nonexistent/ttyUSB7", 38400, 0,
       "error: line: port 1 on /nonexistent/ttyUSB7 cannot be opened: No such file or directory"},
      {"regular file", regular_file, 38400, 0,
       "error: line: port 1 on " + regular_file +
           " cannot be opened: not a line device (a file or a directory)"},
      {"directory", "/tmp", 38400, 0,
       "error: line: port 1 on /tmp cannot be opened: Is a directory"},
      {"rate the FOSSIL rules cannot set", "/dev/null", 57600, 1,
       "error: line: port 1 on /dev/null cannot be opened: 57600 bps is not a rate the FOSSIL "
       "rules can set"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    // Comparing with a list of one also fails when the same problem is told twice.
    EXPECT_EQ(log_of_open(test.device, test.rate, test.fossil),
              std::vector<std::string>{test.expected});
  }
  // Removed only after the loop, since the regular file row needs the file to exist.
  std::remove(file_template);
}

TEST(LineLog, StandardStreamsThatAreNotOpenAreTold) {
  RecordedLog log;
  RemoteLineOptions options;
  options.log = &log;
  // Descriptor -1 makes system calls fail with EBADF, so the test process's own streams stay out
  // of it.
  auto line = create_posix_remote_line(device_environment(1, "stdio"), options,
                                       StandardStreamDescriptors{-1, -1});
  LineSettings settings;
  settings.port = 1;
  line->open(settings);
  EXPECT_EQ(log.lines(), std::vector<std::string>{
                             "error: line: port 1 on stdio cannot be opened: Bad file descriptor"});
}

TEST(LineLog, AGoodDeviceIsNotLogged) {
  PseudoTerminal pty;
  ASSERT_GE(pty.watcher, 0);
  EXPECT_EQ(log_of_open(pty.path, 38400, 0), std::vector<std::string>{});
}

TEST(LineLog, PortsNameTheirDevices) {
  // Names are asked without an open. Only port 2 is mapped, so port 4 falls back to 4 - 1, ttyS3.
  auto mapped = PosixRemoteLine::create(device_environment(2, "/dev/ttyUSB0"));
  EXPECT_EQ(mapped->device_name(2), "/dev/ttyUSB0");
  EXPECT_EQ(mapped->device_name(1), "/dev/ttyS0");
  EXPECT_EQ(mapped->device_name(4), "/dev/ttyS3");
  // A port beyond the whole numbers keeps its number.
  EXPECT_EQ(mapped->device_name(99999), "/dev/ttyS99998");
  // The lookup of the variable must keep the full number as well: cut to 16 bits, 99999 would
  // become -31073.
  EXPECT_EQ(PosixRemoteLine::create(device_environment(99999, "/dev/ttyUSB3"))->device_name(99999),
            "/dev/ttyUSB3");
  auto streams = PosixRemoteLine::create(device_environment(1, "stdio"));
  EXPECT_EQ(streams->device_name(1), "stdio");
}

}  // namespace
}  // namespace vantorix
