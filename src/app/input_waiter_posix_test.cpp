// The waiter: what it writes out before it sleeps, and what ends the sleep.
#include "app/input_waiter_posix.h"

#include <gtest/gtest.h>
#include <poll.h>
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

std::unique_ptr<PosixRemoteLine> line_on(int descriptor) {
  auto line = create_posix_remote_line(
      [](std::string_view name) -> std::optional<std::string> {
        if (name == "VANTORIX_COM1") return "stdio";
        return std::nullopt;
      },
      {}, StandardStreamDescriptors{descriptor, descriptor});
  LineSettings settings;
  settings.port = 1;
  line->open(settings);
  return line;
}

TEST(PollInputWaiter, AClockStepEndsTheWait) {
  auto console = PosixConsole::on_descriptors(-1, -1);
  auto line = create_posix_remote_line({}, {}, StandardStreamDescriptors{});
  int rearms = 0;
  auto steps = std::make_unique<PipeSteps>(rearms);
  const PipeSteps& watch = *steps;
  PollInputWaiter waiter(*console, *line, std::move(steps));
  watch.step();
  // Without the step this would sleep the full minute, and then find the
  // step not taken in.
  waiter.wait_for_input(60s);
  EXPECT_EQ(rearms, 1);
}

TEST(PollInputWaiter, WritesOutTheGatheredSendsAndWakesOnAByte) {
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, ends), 0);
  auto console = PosixConsole::on_descriptors(-1, -1);
  auto line = line_on(ends[0]);
  int rearms = 0;
  PollInputWaiter waiter(*console, *line, std::make_unique<PipeSteps>(rearms));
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
