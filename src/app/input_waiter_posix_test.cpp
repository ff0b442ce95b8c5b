// The waiter: what it writes out before it sleeps, and what ends the sleep.
#include "app/input_waiter_posix.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "remote_line/posix_line_factory.h"

namespace vantorix {
namespace {

using namespace std::chrono_literals;

// Stands in for the wall-clock timer: the test makes its descriptor readable
// as a clock step would.
class PipeSteps final : public ClockStepWatch {
 public:
  explicit PipeSteps(int& rearms) : rearms_(rearms) {
    int ends[2];
    if (pipe(ends) == 0) {
      read_end_ = ends[0];
      write_end_ = ends[1];
    }
  }
  ~PipeSteps() override {
    ::close(read_end_);
    ::close(write_end_);
  }
  int descriptor() const override { return read_end_; }
  void rearm() override {
    char byte;
    if (::read(read_end_, &byte, 1) == 1) ++rearms_;
  }
  void step() const { EXPECT_EQ(::write(write_end_, "s", 1), 1); }

 private:
  int& rearms_;
  int read_end_ = -1;
  int write_end_ = -1;
};

// A line on port 1, mapped to the standard streams `input` and `output`;
// not opened yet.
std::unique_ptr<PosixRemoteLine> stdio_line(int input, int output) {
  return create_posix_remote_line(
      [](std::string_view name) -> std::optional<std::string> {
        if (name == "VANTORIX_COM1") return "stdio";
        return std::nullopt;
      },
      {}, StandardStreamDescriptors{input, output});
}

void open_port_1(PosixRemoteLine& line) {
  LineSettings settings;
  settings.port = 1;
  line.open(settings);
}

std::unique_ptr<PosixRemoteLine> line_on(int descriptor) {
  auto line = stdio_line(descriptor, descriptor);
  open_port_1(*line);
  return line;
}

TEST(PosixInputWaiter, AClockStepEndsTheWait) {
  auto console = PosixConsole::on_descriptors(-1, -1);
  auto line = create_posix_remote_line({}, {}, StandardStreamDescriptors{});
  int rearms = 0;
  auto steps = std::make_unique<PipeSteps>(rearms);
  const PipeSteps& watch = *steps;
  PosixInputWaiter waiter(*console, *line, std::move(steps));
  watch.step();
  // Without the step this would sleep the full minute, and then find the
  // step not taken in.
  waiter.wait_for_input(60s);
  EXPECT_EQ(rearms, 1);
}

TEST(PosixInputWaiter, WritesOutTheGatheredSendsAndWakesOnAByte) {
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, ends), 0);
  auto console = PosixConsole::on_descriptors(-1, -1);
  auto line = line_on(ends[0]);
  int rearms = 0;
  PosixInputWaiter waiter(*console, *line, std::make_unique<PipeSteps>(rearms));
  line->send("page ");
  line->send("prompt");
  ASSERT_EQ(::write(ends[1], "k", 1), 1);
  waiter.wait_for_input(60s);
  char packet[64];
  pollfd ready{ends[1], POLLIN, 0};
  ASSERT_EQ(poll(&ready, 1, 0), 1);
  EXPECT_EQ(std::string(packet, static_cast<std::size_t>(recv(ends[1], packet, sizeof packet, 0))),
            "page prompt");
  EXPECT_EQ(poll(&ready, 1, 0), 0);  // in one write
  EXPECT_EQ(line->data_waiting(), 1);
  EXPECT_EQ(rearms, 0);
  line->close();
  ::close(ends[0]);
  ::close(ends[1]);
}

// A sleep that runs out tells the line and the keyboard that nothing came,
// and the pass after it asks the kernel nothing more of them. A byte and a
// key that come just after that sleep must wake the next one at once, and be
// taken then.
TEST(PosixInputWaiter, WhatComesJustAfterAQuietSleepWakesTheNextOne) {
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  int keys[2];
  ASSERT_EQ(pipe(keys), 0);
  auto console = PosixConsole::on_descriptors(keys[0], -1);
  auto line = line_on(ends[0]);
  int rearms = 0;
  PosixInputWaiter waiter(*console, *line, std::make_unique<PipeSteps>(rearms));
  waiter.wait_for_input(10ms);
  ASSERT_EQ(::write(ends[1], "b", 1), 1);
  ASSERT_EQ(::write(keys[1], "k", 1), 1);
  EXPECT_EQ(line->data_waiting(), 0);
  EXPECT_EQ(console->poll_key(), "");
  const auto started = std::chrono::steady_clock::now();
  waiter.wait_for_input(60s);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
  EXPECT_EQ(line->data_waiting(), 1);
  EXPECT_EQ(line->read_byte(), 'b');
  EXPECT_EQ(console->poll_key(), "k");
  line->close();
  for (int descriptor : {ends[0], ends[1], keys[0], keys[1]}) ::close(descriptor);
}

// The sleep watches only the line's input: where the player's output is a
// descriptor of its own, its hang-up is still looked for after a quiet sleep.
TEST(PosixInputWaiter, AHungUpOutputIsSeenAfterAQuietSleep) {
  int input[2];
  ASSERT_EQ(pipe(input), 0);
  int output[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, output), 0);
  auto console = PosixConsole::on_descriptors(-1, -1);
  auto line = stdio_line(input[0], output[0]);
  open_port_1(*line);
  int rearms = 0;
  PosixInputWaiter waiter(*console, *line, std::make_unique<PipeSteps>(rearms));
  waiter.wait_for_input(10ms);
  ::close(output[1]);
  EXPECT_EQ(line->data_waiting(), 0);
  EXPECT_TRUE(line->hung_up());
  line->close();
  for (int descriptor : {input[0], input[1], output[0]}) ::close(descriptor);
}

// The set of descriptors a sleep watches is kept from one sleep to the next:
// a line that opens after the first sleep must wake the next one.
TEST(PosixInputWaiter, ALineOpenedAfterASleepWakesTheNextOne) {
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  auto console = PosixConsole::on_descriptors(-1, -1);
  auto line = stdio_line(ends[0], ends[0]);
  int rearms = 0;
  PosixInputWaiter waiter(*console, *line, std::make_unique<PipeSteps>(rearms));
  waiter.wait_for_input(10ms);
  open_port_1(*line);
  ASSERT_EQ(::write(ends[1], "b", 1), 1);
  const auto started = std::chrono::steady_clock::now();
  waiter.wait_for_input(60s);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
  EXPECT_EQ(line->data_waiting(), 1);
  line->close();
  ::close(ends[0]);
  ::close(ends[1]);
}

// A regular file as the keyboard (keys redirected from a file) cannot be
// watched as a terminal or a pipe is; it is always ready, and the sleep must
// not wait on it.
TEST(PosixInputWaiter, AFileAsTheKeyboardIsReadAtOnce) {
  char name[] = "/tmp/vantorix-keys-XXXXXX";
  const int keys = mkstemp(name);
  ASSERT_GE(keys, 0);
  ::unlink(name);
  ASSERT_EQ(::write(keys, "k", 1), 1);
  ASSERT_EQ(::lseek(keys, 0, SEEK_SET), 0);
  auto console = PosixConsole::on_descriptors(keys, -1);
  auto line = create_posix_remote_line({}, {}, StandardStreamDescriptors{});
  int rearms = 0;
  PosixInputWaiter waiter(*console, *line, std::make_unique<PipeSteps>(rearms));
  const auto started = std::chrono::steady_clock::now();
  waiter.wait_for_input(60s);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
  EXPECT_EQ(console->poll_key(), "k");
  ::close(keys);
}

TEST(WallClockSteps, TheTimerIsArmedAndQuietWhileTheClockIsNotSet) {
  auto steps = watch_wall_clock_steps();
  // Hosts without the timer fall back to the plain timeout.
  if (steps->descriptor() < 0) GTEST_SKIP() << "no wall-clock timer on this host";
  pollfd ready{steps->descriptor(), POLLIN, 0};
  EXPECT_EQ(poll(&ready, 1, 0), 0);
  steps->rearm();  // nothing to take in: stays armed and quiet
  EXPECT_EQ(poll(&ready, 1, 0), 0);
}

}  // namespace
}  // namespace vantorix
