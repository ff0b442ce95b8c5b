// The line on a serial device, with a pseudo-terminal standing in for the
// port: what open sets, what close puts back, the driver's rules, the
// player's flow control and hang-up, and the ports that give no line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include "posix/exact_speed.h"
#include "posix/exit_guard.h"
#include "remote_line/posix_line_factory.h"
#include "remote_line/remote_line_posix.h"
#include "testing/line_test_support.h"
#include "testing/scripted_terminal.h"
#include "testing/task_figures.h"

namespace vantorix {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::device_environment;
using testing::PseudoTerminal;
using testing::read_at_least;
using testing::read_until_quiet;
using testing::readable_now;
using testing::same_settings;
using testing::wait_until;
using testing::write_all;

constexpr char kXon = 0x11;
constexpr char kXoff = 0x13;

LineSettings direct(std::int32_t rate, std::int16_t handshake = 0) {
  LineSettings settings;
  settings.port = 1;
  settings.rate = rate;
  settings.handshake = handshake;
  return settings;
}

class SerialDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(pty_.watcher, 0);
    // Settings no line would choose, so that every change shows.
    termios found = pty_.settings();
    cfsetispeed(&found, B4800);
    cfsetospeed(&found, B4800);
    found.c_cflag |= HUPCL | CSTOPB | PARODD;
    found.c_cflag &= ~CLOCAL;
    found.c_iflag |= IXON | IXOFF;
    ASSERT_EQ(tcsetattr(pty_.watcher, TCSANOW, &found), 0);
    found_ = pty_.settings();
  }

  std::unique_ptr<PosixRemoteLine> make_line(std::chrono::milliseconds give_up_after = 5s) {
    RemoteLineOptions options;
    options.give_up_after = give_up_after;
    options.before_waiting = [this] { ++waits_begun_; };
    return PosixRemoteLine::create(device_environment(1, pty_.path), options);
  }

  // The player's XOFF, once the driver has stopped the output for it: a
  // stopped terminal has no room to write into.
  void hold_output() {
    write_all(pty_.master, std::string(1, kXoff));
    EXPECT_TRUE(wait_until([this] {
      pollfd watched{pty_.watcher, POLLOUT, 0};
      return poll(&watched, 1, 0) == 0;
    }));
  }

  std::string keys(RemoteLine& line) {
    std::string read;
    while (line.data_waiting() == 1) read.push_back(static_cast<char>(line.read_byte()));
    return read;
  }

  PseudoTerminal pty_;
  termios found_{};
  std::atomic<int> waits_begun_{0};
};

TEST_F(SerialDeviceTest, DirectOpenSetsARawLineAndCloseRestoresEverything) {
  auto line = make_line();
  line->open(direct(2400, 3));
  ASSERT_GE(line->wait_descriptor(), 0);
  const termios during = pty_.settings();
  EXPECT_EQ(cfgetospeed(&during), B2400);
  EXPECT_EQ(cfgetispeed(&during), B2400);
  EXPECT_EQ(during.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(during.c_oflag & OPOST, 0u);
  // XON/XOFF is the driver's, so that the player's XOFF holds what it queued.
  // Any byte from the player restarts output it held, as the line does
  // itself where it does XON/XOFF.
  EXPECT_EQ(during.c_iflag & (IXON | IXOFF | IXANY), static_cast<tcflag_t>(IXON | IXOFF | IXANY));
  EXPECT_EQ(during.c_iflag & ICRNL, 0u);
  EXPECT_EQ(during.c_cflag & (CLOCAL | CREAD | CRTSCTS), CLOCAL | CREAD | CRTSCTS);
  EXPECT_EQ(during.c_cflag & (HUPCL | CSTOPB | PARODD), 0u);
  EXPECT_EQ(during.c_cc[VMIN], 1);

  line->close();
  EXPECT_TRUE(same_settings(pty_.settings(), found_));
  line->close();
  EXPECT_TRUE(same_settings(pty_.settings(), found_));
}

TEST_F(SerialDeviceTest, RateZeroLeavesSpeedAndFormatAsFound) {
  auto line = make_line();
  LineSettings settings = direct(0);
  settings.stop_bits = 1;
  settings.parity = 0;
  line->open(settings);
  const termios during = pty_.settings();
  EXPECT_EQ(cfgetospeed(&during), B4800);
  EXPECT_EQ(during.c_cflag & (CSTOPB | PARODD), CSTOPB | PARODD);
  EXPECT_EQ(during.c_lflag & ICANON, 0u);
  line->close();
  EXPECT_TRUE(same_settings(pty_.settings(), found_));
}

TEST_F(SerialDeviceTest, SpeedIsTheDivisorRuleSetExactly) {
  const struct {
    std::int32_t rate;
    std::uint32_t speed;
  } cases[] = {
      {300, 300},       {2400, 2400},     {9600, 9600},   {14400, 14400}, {28800, 28800},
      {7200, 7200},     {38400, 38400},   {50000, 57600}, {57600, 57600}, {100000, 115200},
      {115200, 115200}, {460800, 115200}, {1000, 1001},   {1, 1},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.rate);
    auto line = make_line();
    line->open(direct(test.rate));
    ASSERT_GE(line->wait_descriptor(), 0);
    std::uint32_t speed = 0;
    ASSERT_EQ(read_exact_speed(pty_.watcher, &speed), 0);
    EXPECT_EQ(speed, test.speed);
    line->close();
    EXPECT_TRUE(same_settings(pty_.settings(), found_));
    ASSERT_EQ(read_exact_speed(pty_.watcher, &speed), 0);
    EXPECT_EQ(speed, 4800u);
  }
}

TEST_F(SerialDeviceTest, ASpeedFoundByValueIsPutBackByValue) {
  ASSERT_EQ(write_exact_speed(pty_.watcher, 14400), 0);
  found_ = pty_.settings();
  for (std::int32_t rate : {9600, 28800}) {
    SCOPED_TRACE(rate);
    auto line = make_line();
    line->open(direct(rate));
    line->close();
    std::uint32_t speed = 0;
    ASSERT_EQ(read_exact_speed(pty_.watcher, &speed), 0);
    EXPECT_EQ(speed, 14400u);
    EXPECT_TRUE(same_settings(pty_.settings(), found_));
  }
}

TEST_F(SerialDeviceTest, StopBitsAreSetWithTheRate) {
  // A pseudo-terminal keeps the stop bits but forces 8 bits without parity;
  // the full format is checked on the settings themselves elsewhere.
  for (std::int16_t stop_bits : {1, 2}) {
    auto line = make_line();
    LineSettings settings = direct(9600);
    settings.stop_bits = stop_bits;
    line->open(settings);
    const termios during = pty_.settings();
    EXPECT_EQ((during.c_cflag & CSTOPB) != 0, stop_bits == 2);
    line->close();
  }
}

TEST_F(SerialDeviceTest, EveryByteValuePassesBothWaysUnchanged) {
  auto line = make_line();
  line->open(direct(115200));
  const std::string bytes = testing::every_byte();
  line->send(bytes);
  line->flush();
  EXPECT_EQ(read_at_least(pty_.master, bytes.size()), bytes);
  write_all(pty_.master, bytes);
  EXPECT_EQ(testing::keys_until(bytes.size(), [&] { return keys(*line); }), bytes);
  line->close();
}

// An XOFF that came in before the driver took XON/XOFF over is a byte in the
// queue: the line takes it out, holds its output, and leaves XON/XOFF to
// itself until the player's XON or any other byte (which is a key), so that
// the driver cannot swallow what releases it.
TEST_F(SerialDeviceTest, XoffQueuedBeforeOpenHoldsUntilXonOrAKey) {
  for (const std::string& release : {std::string(1, kXon) + "b", std::string("b")}) {
    SCOPED_TRACE(release.size() == 2 ? "XON" : "a key");
    termios without_flow = found_;
    without_flow.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF);
    ASSERT_EQ(tcsetattr(pty_.watcher, TCSANOW, &without_flow), 0);
    const termios found = pty_.settings();
    write_all(pty_.master, std::string("a") + kXoff);
    // The terminal's echo shows that both bytes were taken in as data, before
    // the line takes the device over.
    std::string echoed;
    for (const auto deadline = Clock::now() + 5s; echoed != "a^S" && Clock::now() < deadline;) {
      echoed += read_until_quiet(pty_.master, 10ms);
    }
    ASSERT_EQ(echoed, "a^S");
    auto line = make_line();
    line->open(direct(9600, 1));
    EXPECT_NE(pty_.settings().c_iflag & IXON, 0u);
    std::thread sender([&] {
      line->send("HELD");
      line->flush();
    });
    EXPECT_TRUE(wait_until([&] { return (pty_.settings().c_iflag & IXON) == 0; }));
    EXPECT_FALSE(readable_now(pty_.master));
    write_all(pty_.master, release);
    sender.join();
    EXPECT_EQ(read_at_least(pty_.master, 4), "HELD");
    EXPECT_NE(pty_.settings().c_iflag & IXON, 0u);
    EXPECT_EQ(keys(*line), "ab");
    line->close();
    EXPECT_TRUE(same_settings(pty_.settings(), found));
  }
}

TEST_F(SerialDeviceTest, HeldOutputIsGivenUpAfterTheBound) {
  auto line = make_line(200ms);
  line->open(direct(9600, 3));
  hold_output();
  const auto start = Clock::now();
  const testing::ThreadSleep sending;
  line->send("lost");
  line->flush();
  EXPECT_GE(Clock::now() - start, 200ms);
  EXPECT_LT(sending.slept(), 3s);
  EXPECT_FALSE(readable_now(pty_.master));
  EXPECT_FALSE(line->hung_up());
  line->close();
  EXPECT_TRUE(same_settings(pty_.settings(), found_));
}

TEST_F(SerialDeviceTest, OtherSideClosingIsAHangUp) {
  auto line = make_line();
  line->open(direct(9600));
  write_all(pty_.master, "q");
  ASSERT_TRUE(wait_until([&] { return line->data_waiting() == 1; }));
  EXPECT_FALSE(line->hung_up());
  pty_.close_master();
  EXPECT_EQ(line->read_byte(), 'q');
  EXPECT_EQ(line->data_waiting(), 0);
  EXPECT_TRUE(line->hung_up());
  line->send("nobody there");
  line->flush();
  line->close();
  EXPECT_TRUE(line->hung_up());
}

TEST_F(SerialDeviceTest, HangUpEndsAHeldWaitAtOnce) {
  auto line = make_line(10s);
  line->open(direct(9600, 1));
  line->set_carrier_watch(CarrierWatch::drop_waiting_bytes);
  hold_output();
  // The player hangs up once the send has begun to wait.
  std::thread hang_up([this] {
    wait_until([this] { return waits_begun_.load() > 0; });
    pty_.close_master();
  });
  const testing::ThreadSleep sending;
  line->send("abc");
  line->flush();
  EXPECT_LT(sending.slept(), 2s);
  hang_up.join();
  EXPECT_TRUE(line->hung_up());
  line->close();
}

TEST_F(SerialDeviceTest, LevelTwoRaisesTheLineDropOnceForEachCall) {
  auto line = make_line();
  int raised = 0;
  line->arm_line_drop([&] {
    ++raised;
    // The leave sequence's own texts must not raise it again.
    line->send("goodbye");
    line->flush();
    EXPECT_EQ(line->data_waiting(), 0);
  });
  line->open(direct(9600));
  line->set_carrier_watch(CarrierWatch::raise_line_drop);
  line->send("hello");
  line->flush();
  EXPECT_EQ(read_at_least(pty_.master, 5), "hello");
  EXPECT_EQ(raised, 0);

  write_all(pty_.master, "k");
  ASSERT_TRUE(wait_until([&] { return line->data_waiting() == 1; }));
  pty_.close_master();
  // The key is still held, but at CarrierWatch::raise_line_drop a lost carrier answers 0.
  EXPECT_EQ(line->data_waiting(), 0);
  EXPECT_EQ(raised, 1);
  line->send("more");
  line->flush();
  EXPECT_EQ(raised, 2);

  // Levels 0 and 1 never raise it; the buffered key still comes.
  line->set_carrier_watch(CarrierWatch::drop_waiting_bytes);
  EXPECT_EQ(line->data_waiting(), 1);
  EXPECT_EQ(line->read_byte(), 'k');
  line->send("more");
  line->flush();
  EXPECT_EQ(raised, 2);
  line->close();
}

TEST_F(SerialDeviceTest, SignalCleanupRestoresTheSettingsWhileOpen) {
  auto line = make_line();
  line->open(direct(38400, 2));
  EXPECT_FALSE(same_settings(pty_.settings(), found_));
  run_cleanups();
  EXPECT_TRUE(same_settings(pty_.settings(), found_));
  line->close();
}

TEST_F(SerialDeviceTest, DriverRulesSetOnlyTheDriversRatesAndCloseDoesNotRestore) {
  auto line = make_line();
  LineSettings settings = direct(57600);
  settings.fossil = 1;
  line->open(settings);
  EXPECT_EQ(line->wait_descriptor(), -1);
  EXPECT_EQ(line->data_waiting(), 0);
  line->send("nothing");
  line->flush();
  EXPECT_FALSE(readable_now(pty_.master));
  line->close();
  EXPECT_TRUE(same_settings(pty_.settings(), found_));

  settings.rate = 2400;
  settings.word_length = 7;
  line->open(settings);
  ASSERT_GE(line->wait_descriptor(), 0);
  line->send("up");
  line->flush();
  EXPECT_EQ(read_at_least(pty_.master, 2), "up");
  line->close();
  const termios after = pty_.settings();
  EXPECT_EQ(cfgetospeed(&after), B2400);
  EXPECT_EQ(after.c_lflag & ICANON, 0u);
  EXPECT_EQ(after.c_cflag & CLOCAL, static_cast<tcflag_t>(CLOCAL));
}

// A device that refuses settings outright: the line is raw with whatever the
// device takes, or there is no line at all, never a cooked one.
TEST_F(SerialDeviceTest, RefusedSettingsNeverLeaveACookedLine) {
  const struct {
    const char* what;
    testing::TerminalScript script;
    bool opened;
  } cases[] = {
      {"format refused", {.refuse_new_format = true}, true},
      {"device went away once", {.sets_to_fail = 1, .error = EIO}, true},
      {"every call refused", {.sets_to_fail = -1}, false},
  };
  // A cooked terminal to start from shows every change.
  termios cooked = found_;
  cooked.c_lflag |= ICANON | ECHO;
  ASSERT_EQ(tcsetattr(pty_.watcher, TCSANOW, &cooked), 0);
  found_ = pty_.settings();
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    StandardStreamDescriptors streams;
    streams.terminal_calls = &testing::scripted_terminal_calls(test.script);
    auto line =
        create_posix_remote_line(device_environment(1, pty_.path), RemoteLineOptions{}, streams);
    LineSettings settings = direct(2400, 1);
    settings.word_length = 7;
    line->open(settings);
    EXPECT_EQ(line->wait_descriptor() >= 0, test.opened);
    if (test.opened) {
      const termios during = pty_.settings();
      EXPECT_EQ(during.c_lflag & (ICANON | ECHO), 0u);
      EXPECT_EQ(cfgetospeed(&during), B2400);
      EXPECT_NE(during.c_iflag & IXON, 0u);
    }
    testing::terminal_script() = {};
    line->close();
    EXPECT_TRUE(same_settings(pty_.settings(), found_));
  }
}

// Every way of asking for a port that gives no line: the visit still runs.
TEST(NoLineTest, SendsReturnNothingArrivesAndCloseChangesNothing) {
  char file_template[] = "/tmp/remote_line_test_XXXXXX";
  int file = mkstemp(file_template);
  ASSERT_GE(file, 0);
  ::close(file);
  const struct {
    const char* what;
    std::int16_t port;
    std::string device;
  } cases[] = {
      {"port 0", 0, "/dev/null"},
      {"port below 0", -1, "/dev/null"},
      {"missing device", 1, "/nonexistent/ttyS0"},
      {"empty name", 1, ""},
      {"regular file", 1, file_template},
      {"directory", 1, "/tmp"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    auto line = PosixRemoteLine::create(device_environment(1, test.device));
    LineSettings settings;
    settings.port = test.port;
    settings.rate = 9600;
    line->open(settings);
    line->set_carrier_watch(CarrierWatch::raise_line_drop);
    bool raised = false;
    line->arm_line_drop([&] { raised = true; });
    line->send("text");
    line->flush();
    EXPECT_EQ(line->data_waiting(), 0);
    EXPECT_EQ(line->wait_descriptor(), -1);
    EXPECT_FALSE(line->bytes_held());
    EXPECT_FALSE(line->hung_up());
    line->close();
    line->close();
    EXPECT_FALSE(raised);
  }
  struct stat status{};
  ASSERT_EQ(stat(file_template, &status), 0);
  EXPECT_EQ(status.st_size, 0);
  std::remove(file_template);
}

}  // namespace
}  // namespace vantorix
