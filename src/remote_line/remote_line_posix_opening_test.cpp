// What the POSIX remote line's open tells the visit: why a port has no line
// (with the system's words and the advice that fits), and what a line that
// did open holds, read back from the device.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "posix/exact_speed.h"
#include "remote_line/posix_line_factory.h"
#include "remote_line/remote_line_posix.h"
#include "testing/line_test_support.h"

namespace vantorix {
namespace {

using testing::device_environment;
using testing::PseudoTerminal;
using testing::SocketPair;

LineSettings port_one(std::int32_t rate, std::int16_t fossil = 0) {
  LineSettings settings;
  settings.port = 1;
  settings.rate = rate;
  settings.fossil = fossil;
  return settings;
}

// The outcome owns its strings, so it stays valid after the line that produced it is closed and
// destroyed.
LineOpening open_on(const std::string& device, const LineSettings& settings) {
  auto line = PosixRemoteLine::create(device_environment(1, device));
  LineOpening opening = line->open(settings);
  line->close();
  return opening;
}

// hint_for gives this same advice for device_missing and not_a_line, with the port number joined
// to the variable's name.
constexpr const char* kSetDevice =
    "Set VANTORIX_COM1 to the node's serial device, or to stdio for the standard streams";

TEST(LineOpening, APortWithoutALineSaysWhyAndWhatToDo) {
  char file_template[] = "/tmp/vantorix-line-opening-XXXXXX";
  const int file = mkstemp(file_template);
  ASSERT_GE(file, 0);
  ::close(file);
  const std::string regular_file = file_template;
  const std::string fifo = regular_file + ".fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

  const struct {
    const char* what;
    std::string device;
    LineSettings settings;
    LineFault fault;
    std::string problem;
    std::string hint;
  } cases[] = {
      {"missing device", "/nonexistent/ttyUSB7", port_one(38400), LineFault::device_missing,
       "cannot be opened: No such file or directory", kSetDevice},
      {"a file where a directory should be", regular_file + "/ttyS0", port_one(38400),
       LineFault::device_missing, "cannot be opened: Not a directory", kSetDevice},
      {"regular file", regular_file, port_one(38400), LineFault::not_a_line,
       "cannot be opened: not a line device (a file or a directory)", kSetDevice},
      {"directory", "/tmp", port_one(38400), LineFault::not_a_line,
       "cannot be opened: Is a directory", kSetDevice},
      // Devices without terminal settings: they would give the menu no key,
      // endless NULs, or its own output back as keys.
      {"/dev/null", "/dev/null", port_one(38400), LineFault::not_a_line,
       "cannot be opened: neither a terminal nor a socket", kSetDevice},
      {"/dev/zero", "/dev/zero", port_one(38400), LineFault::not_a_line,
       "cannot be opened: neither a terminal nor a socket", kSetDevice},
      {"/dev/zero under the FOSSIL rules", "/dev/zero", port_one(9600, 1), LineFault::not_a_line,
       "cannot be opened: neither a terminal nor a socket", kSetDevice},
      {"a FIFO", fifo, port_one(0), LineFault::not_a_line,
       "cannot be opened: neither a terminal nor a socket", kSetDevice},
      {"rate the FOSSIL rules cannot set", "/dev/null", port_one(57600, 1),
       LineFault::rate_not_settable,
       "cannot be opened: 57600 bps is not a rate the FOSSIL rules can set",
       "Under the FOSSIL rules only 300, 1200, 2400, 4800, 9600, 19200 and 38400 bps can be set"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    const LineOpening opening = open_on(test.device, test.settings);
    EXPECT_FALSE(opening.opened());
    EXPECT_EQ(opening.fault, test.fault);
    EXPECT_EQ(opening.device, test.device);
    EXPECT_EQ(opening.problem, test.problem);
    EXPECT_EQ(opening.hint, test.hint);
  }
  std::remove(file_template);
  std::remove(fifo.c_str());
}

// "fd:K" names a descriptor the BBS handed down. A value that is not of that
// form, a descriptor the BBS did not pass on, and one that is no connection
// are each refused like a device that cannot be opened, with their own
// advice.
TEST(LineOpening, AnInheritedDescriptorThatIsNoConnectionIsRefused) {
  int ends[2] = {-1, -1};
  ASSERT_EQ(pipe(ends), 0);
  const int closed = dup(ends[0]);
  ASSERT_GE(closed, 0);
  ::close(closed);
  const std::string malformed = "cannot be opened: not fd: and a descriptor number";
  const std::string form_hint =
      "Set VANTORIX_COM1 to fd: and the number of the descriptor the BBS passes on, as fd:3";
  const struct {
    std::string device;
    LineFault fault;
    std::string problem;
    std::string hint;
  } cases[] = {
      {"fd:" + std::to_string(ends[0]), LineFault::not_a_line,
       "cannot be opened: neither a terminal nor a socket", kSetDevice},
      {"fd:" + std::to_string(closed), LineFault::fd_not_open,
       "cannot be opened: descriptor " + std::to_string(closed) +
           " is not open in the door's process",
       "The BBS must pass descriptor " + std::to_string(closed) +
           " on to the door, through the game that starts it"},
      {"fd:", LineFault::malformed_fd, malformed, form_hint},
      {"fd:-1", LineFault::malformed_fd, malformed, form_hint},
      {"fd:3x", LineFault::malformed_fd, malformed, form_hint},
      {"fd: 3", LineFault::malformed_fd, malformed, form_hint},
      {"fd:99999999999", LineFault::malformed_fd, malformed, form_hint},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.device);
    const LineOpening opening = open_on(test.device, port_one(38400));
    EXPECT_FALSE(opening.opened());
    EXPECT_EQ(opening.fault, test.fault);
    EXPECT_EQ(opening.device, test.device);
    EXPECT_EQ(opening.problem, test.problem);
    EXPECT_EQ(opening.hint, test.hint);
  }
  ::close(ends[0]);
  ::close(ends[1]);
}

// An inherited socket speaks telnet as the standard streams do; an inherited
// terminal is a raw line, put back as found at the close; both stay open.
TEST(LineOpening, AnInheritedSocketOrTerminalIsTheLine) {
  SocketPair pair;
  auto line = PosixRemoteLine::create(device_environment(1, "fd:" + std::to_string(pair.line)));
  const LineOpening opening = line->open(port_one(2400));
  ASSERT_TRUE(opening.opened());
  EXPECT_FALSE(opening.held.terminal);
  // The 2400 of the settings is ignored, because an inherited descriptor has no rate of its own.
  EXPECT_EQ(line->arrival_rate(), 0);
  // In telnet terms this is IAC DO, the option byte '1', and then the plain key '3'. The literal
  // is split because a hex escape takes in every hex digit that follows, so "\xfd" directly before
  // "1" would be read as one longer number.
  testing::write_all(pair.player,
                     "\xff\xfd"
                     "1"
                     "3");
  std::string keys;
  // Drains whatever has arrived on each try and stops once there is a key, so the test does not
  // depend on how soon the bytes come through.
  testing::wait_until([&] {
    while (line->data_waiting() == 1) keys.push_back(static_cast<char>(line->read_byte()));
    return !keys.empty();
  });
  EXPECT_EQ(keys, "3");
  // Byte 255 is telnet's IAC, so as data it goes out doubled. It is only gathered here; the close
  // writes it out.
  line->send("\xff");
  line->close();
  EXPECT_EQ(testing::read_until_quiet(pair.player), "\xff\xff");
  // F_GETFD answers -1 for a closed descriptor; 0 means open with the close-on-exec flag clear.
  EXPECT_EQ(fcntl(pair.line, F_GETFD), 0) << "still open";

  PseudoTerminal pty;
  ASSERT_GE(pty.watcher, 0);
  // Taken before the open, as the reference for what the close must put back.
  const termios found = pty.settings();
  auto terminal =
      PosixRemoteLine::create(device_environment(1, "fd:" + std::to_string(pty.watcher)));
  ASSERT_TRUE(terminal->open(port_one(2400)).opened());
  // A raw line has line editing and echo off, so keys arrive one by one and are not sent back by
  // the terminal.
  EXPECT_EQ(pty.settings().c_lflag & (ICANON | ECHO), 0u);
  terminal->close();
  EXPECT_TRUE(testing::same_settings(pty.settings(), found));
}

// An open made in a child process, whose fault, problem and hint come back
// through a pipe: for a child that becomes another user, or takes another
// controlling terminal, which the test process itself must not.
LineOpening opening_in_child(const std::function<LineOpening()>& open_there) {
  int report[2] = {-1, -1};
  if (pipe(report) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    ::close(report[0]);
    const LineOpening opening = open_there();
    const std::string text = std::to_string(static_cast<int>(opening.fault)) + "\n" +
                             opening.problem + "\n" + opening.hint;
    const ssize_t written = ::write(report[1], text.data(), text.size());
    _exit(written == static_cast<ssize_t>(text.size()) ? 0 : 1);
  }
  ::close(report[1]);
  std::string text;
  char buffer[512];
  for (ssize_t got; (got = ::read(report[0], buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(report[0]);
  int status = 0;
  waitpid(child, &status, 0);
  LineOpening opening;
  const std::size_t first = text.find('\n');
  const std::size_t second = text.find('\n', first + 1);
  if (first == std::string::npos || second == std::string::npos) return opening;
  opening.fault = static_cast<LineFault>(std::stoi(text.substr(0, first)));
  opening.problem = text.substr(first + 1, second - first - 1);
  opening.hint = text.substr(second + 1);
  return opening;
}

// Root may open any device: there the open runs in a child that has become
// an ordinary user first.
LineOpening open_as_ordinary_user(const std::string& device, const LineSettings& settings) {
  if (geteuid() != 0) return open_on(device, settings);
  return opening_in_child([&] {
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(1);
    return open_on(device, settings);
  });
}

TEST(LineOpening, ADeviceThisUserMayNotOpenNamesTheGroup) {
  PseudoTerminal pty;
  ASSERT_GE(pty.watcher, 0);
  // Mode 0 refuses even the owner, but not root. stat still succeeds on such a file, so it is the
  // access call in fault_of that finds EACCES.
  ASSERT_EQ(chmod(pty.path.c_str(), 0), 0);
  const LineOpening opening = open_as_ordinary_user(pty.path, port_one(38400));
  EXPECT_EQ(opening.fault, LineFault::no_permission);
  EXPECT_EQ(opening.problem, "cannot be opened: Permission denied");
  EXPECT_EQ(opening.hint, "The user the door runs as needs read and write access to " + pty.path +
                              " (on Debian: membership of the group dialout)");
}

TEST(LineOpening, StandardStreamsThatAreNotOpenHaveNoLine) {
  auto line = create_posix_remote_line(device_environment(1, "stdio"), {},
                                       StandardStreamDescriptors{-1, -1});
  const LineOpening opening = line->open(port_one(0));
  // For "stdio" fault_of answers at once without looking at any path, and not_configurable carries
  // no hint.
  EXPECT_EQ(opening.fault, LineFault::not_configurable);
  EXPECT_EQ(opening.problem, "cannot be opened: Bad file descriptor");
  EXPECT_EQ(opening.hint, "");
}

TEST(LineOpening, PortZeroIsNoLineAndNoFault) {
  auto line = PosixRemoteLine::create(device_environment(1, "/nonexistent/ttyUSB7"));
  // The default settings ask for no port, so open returns before it looks up the device; the
  // missing path in the environment plays no part. opened() here means no fault, not that a line
  // exists.
  const LineOpening opening = line->open(LineSettings{});
  EXPECT_TRUE(opening.opened());
  EXPECT_EQ(opening.device, "");
  EXPECT_FALSE(opening.held.terminal);
}

// The rate of the drop file is not always what the device runs at: a UART
// divisor makes 33600 into 38400, and the driver may keep less than asked.
TEST(LineOpening, WhatHoldsIsReadBackFromTheDevice) {
  // `rate` is what is asked for and `speed` what the device must then hold. With a UART base of
  // 115200, 33600 divides to about 3.4; cut to 3, that gives 115200 / 3 = 38400. For 14400 the
  // divisor is exactly 8, so the rate stays.
  const struct {
    std::int32_t rate;
    std::int16_t word_length;
    std::int16_t parity;
    std::int16_t stop_bits;
    std::uint32_t speed;
  } cases[] = {
      {38400, 8, 0, 1, 38400},
      {33600, 8, 0, 1, 38400},
      {14400, 8, 0, 1, 14400},
      {2400, 7, 2, 2, 2400},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.rate);
    // A new pseudo-terminal for each case, so that no settings carry over from the one before.
    PseudoTerminal pty;
    ASSERT_GE(pty.watcher, 0);
    auto line = PosixRemoteLine::create(device_environment(1, pty.path));
    LineSettings settings = port_one(test.rate);
    settings.word_length = test.word_length;
    settings.parity = test.parity;
    settings.stop_bits = test.stop_bits;
    const LineOpening opening = line->open(settings);
    ASSERT_TRUE(opening.opened()) << opening.problem;
    EXPECT_EQ(opening.device, pty.path);
    EXPECT_TRUE(opening.held.terminal);
    EXPECT_EQ(opening.held.speed, test.speed);

    // Whatever the pseudo-terminal kept of the format, the same as seen from
    // the test's own descriptor.
    const termios seen = pty.settings();
    // CSIZE is a field of several bits, so it is masked out and compared whole. Any other size
    // gives 0, which fails the check if the line reports 7 or 8.
    const int bits = (seen.c_cflag & CSIZE) == CS7 ? 7 : (seen.c_cflag & CSIZE) == CS8 ? 8 : 0;
    EXPECT_EQ(opening.held.data_bits, bits);
    // PARODD has a meaning only while PARENB is set, so PARENB is tested first.
    const char parity = (seen.c_cflag & PARENB) == 0   ? 'N'
                        : (seen.c_cflag & PARODD) != 0 ? 'O'
                                                       : 'E';
    EXPECT_EQ(opening.held.parity, parity);
    EXPECT_EQ(opening.held.stop_bits, (seen.c_cflag & CSTOPB) != 0 ? 2 : 1);
    std::uint32_t speed = 0;
    // Read as a plain number, since a rate such as 14400 has no standard termios speed constant.
    // The table checks the expected value; this checks that the line reports what the device
    // really holds.
    ASSERT_EQ(read_exact_speed(pty.watcher, &speed), 0);
    EXPECT_EQ(opening.held.speed, speed);
    line->close();
  }
}

// The visit's log tells whether the line speaks telnet: a socket does,
// unless VANTORIX_TELNET=0; a terminal never does.
TEST(LineOpening, TellsWhetherTheLineSpeaksTelnet) {
  SocketPair pair;
  ASSERT_GE(pair.line, 0);
  PseudoTerminal pty;
  ASSERT_GE(pty.watcher, 0);
  const struct {
    const char* what;
    std::string device;
    const char* telnet;  // VANTORIX_TELNET, or unset
    bool speaks_telnet;
  } cases[] = {
      {"a socket", "stdio", nullptr, true},
      {"a socket of raw bytes", "stdio", "0", false},
      {"a socket inherited", "fd:" + std::to_string(pair.line), nullptr, true},
      {"a terminal", pty.path, nullptr, false},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    const Environment device = device_environment(1, test.device);
    const char* telnet = test.telnet;
    auto line = create_posix_remote_line(
        [&](std::string_view name) -> std::optional<std::string> {
          if (name == "VANTORIX_TELNET" && telnet != nullptr) return telnet;
          return device(name);
        },
        {}, StandardStreamDescriptors{pair.line, pair.line});
    const LineOpening opening = line->open(port_one(38400));
    ASSERT_TRUE(opening.opened()) << opening.problem;
    EXPECT_EQ(opening.telnet, test.speaks_telnet);
    line->close();
  }
}

TEST(LineOpening, ASocketHasNoTerminalSettingsToReadBack) {
  SocketPair pair;
  ASSERT_GE(pair.line, 0);
  auto line = create_posix_remote_line(device_environment(1, "stdio"), {},
                                       StandardStreamDescriptors{pair.line, pair.line});
  const LineOpening opening = line->open(port_one(38400));
  EXPECT_TRUE(opening.opened());
  EXPECT_EQ(opening.device, "stdio");
  // A socket has no termios to read, so `terminal` stays false although the line opened and a rate
  // was asked for.
  EXPECT_FALSE(opening.held.terminal);
  line->close();
}

// Port 1 with no VANTORIX_COM1, its line's "standard streams" given.
LineOpening open_unmapped(std::int16_t port, int input, int output) {
  auto line = create_posix_remote_line(device_environment(0, ""), {},
                                       StandardStreamDescriptors{input, output});
  LineSettings settings = port_one(38400);
  settings.port = port;
  LineOpening opening = line->open(settings);
  line->close();
  return opening;
}

constexpr const char* kNameTheLine =
    "Set VANTORIX_COM1=stdio where the player is on the standard streams, or name the device "
    "(VANTORIX_COM1=/dev/ttyS0 keeps the serial port)";

// Without VANTORIX_COM<N>, the default serial device is not taken where the
// standard streams are a socket: a BBS has handed the door its caller there.
// Anything else on them (a pipe, a file, /dev/null, a terminal that is not
// the controlling one) keeps the default. Port 200 keeps it on a device that
// no machine has, so that no test opens a real serial port.
TEST(DefaultPort, IsNotTakenWhereTheStandardStreamsAreASocket) {
  SocketPair pair;
  ASSERT_GE(pair.line, 0);
  int ends[2] = {-1, -1};
  ASSERT_EQ(pipe(ends), 0);
  const int null = ::open("/dev/null", O_RDWR);
  ASSERT_GE(null, 0);
  char file_template[] = "/tmp/vantorix-default-port-XXXXXX";
  const int file = mkstemp(file_template);
  ASSERT_GE(file, 0);
  PseudoTerminal pty;
  ASSERT_GE(pty.watcher, 0);

  const std::string refused = "not opened: VANTORIX_COM1 is not set, and ";
  const struct {
    const char* what;
    int input;
    int output;
    std::string reason;  // empty: the default is kept
  } cases[] = {
      {"a socket", pair.line, pair.line, "standard input is a socket"},
      {"a pipe in, a socket out", ends[0], pair.line, "standard output is a socket"},
      {"a socket in, /dev/null out", pair.line, null, "standard input is a socket"},
      {"/dev/null", null, null, ""},
      {"pipes", ends[0], ends[1], ""},
      {"a file", file, file, ""},
      {"a terminal that is not the controlling one", pty.watcher, pty.watcher, ""},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    if (test.reason.empty()) {
      const LineOpening opening = open_unmapped(200, test.input, test.output);
      EXPECT_EQ(opening.fault, LineFault::device_missing);
      EXPECT_EQ(opening.device, "/dev/ttyS199");
      EXPECT_EQ(opening.problem, "cannot be opened: No such file or directory");
    } else {
      const LineOpening opening = open_unmapped(1, test.input, test.output);
      EXPECT_EQ(opening.fault, LineFault::player_on_streams);
      EXPECT_EQ(opening.device, "/dev/ttyS0");
      EXPECT_EQ(opening.problem, refused + test.reason);
      EXPECT_EQ(opening.hint, kNameTheLine);
    }
  }

  // Named, even as the default itself, the device is the line.
  auto named = create_posix_remote_line(device_environment(200, "/dev/ttyS199"), {},
                                        StandardStreamDescriptors{pair.line, pair.line});
  LineSettings settings = port_one(38400);
  settings.port = 200;
  EXPECT_EQ(named->open(settings).fault, LineFault::device_missing);

  ::close(file);
  std::remove(file_template);
  ::close(null);
  ::close(ends[0]);
  ::close(ends[1]);
}

// The same where the standard streams are the controlling terminal, as a BBS
// that runs its doors on a pseudo-terminal gives them: by the terminal's own
// name or as /dev/tty. The test runs each in a child with a session and a
// controlling terminal of its own.
TEST(DefaultPort, IsNotTakenWhereTheStandardStreamsAreTheControllingTerminal) {
  const struct {
    const char* what;
    bool as_dev_tty;
    bool on_output_only;
    std::string reason;
  } cases[] = {
      {"the terminal's own name", false, false, "standard input is the controlling terminal"},
      {"/dev/tty", true, false, "standard input is the controlling terminal"},
      {"output only", false, true, "standard output is the controlling terminal"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    PseudoTerminal pty;
    ASSERT_GE(pty.watcher, 0);
    const LineOpening opening = opening_in_child([&] {
      if (setsid() < 0) _exit(1);
      const int terminal = ::open(pty.path.c_str(), O_RDWR);
      if (terminal < 0 || ioctl(terminal, TIOCSCTTY, 0) != 0) _exit(1);
      const int line = test.as_dev_tty ? ::open("/dev/tty", O_RDWR) : terminal;
      int ends[2] = {-1, -1};
      if (line < 0 || pipe(ends) != 0) _exit(1);
      return open_unmapped(1, test.on_output_only ? ends[0] : line, line);
    });
    EXPECT_EQ(opening.fault, LineFault::player_on_streams);
    EXPECT_EQ(opening.problem, "not opened: VANTORIX_COM1 is not set, and " + test.reason);
    EXPECT_EQ(opening.hint, kNameTheLine);
  }
}

}  // namespace
}  // namespace vantorix
