// The open line's own rules, over a socket pair: bytes pass unchanged, the
// player's XON/XOFF, our own XOFF when the buffer fills, the give-up bound,
// and the carrier-watch levels with a carrier that can be dropped at will.
#include "remote_line/stream_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "testing/line_test_support.h"

namespace vantorix {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::read_until_quiet;
using testing::readable_now;
using testing::SocketPair;
using testing::write_all;

constexpr char kXon = 0x11;
constexpr char kXoff = 0x13;

class StreamLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(pair_.line, 0);
    fcntl(pair_.line, F_SETFL, fcntl(pair_.line, F_GETFL) | O_NONBLOCK);
  }

  // A line over the pair; `with_carrier` gives it a carrier the test controls.
  StreamLine& make_line(bool software_flow, std::chrono::milliseconds give_up_after = 5s,
                        bool with_carrier = false) {
    StreamLineSetup setup;
    setup.before_waiting = [this] { ++waits_begun_; };
    setup.input = pair_.line;
    setup.output = pair_.line;
    setup.output_is_socket = true;
    setup.software_flow = software_flow;
    setup.give_up_after = give_up_after;
    if (with_carrier) setup.carrier = [this] { return carrier_.load(); };
    line_ = std::make_unique<StreamLine>(setup);
    return *line_;
  }

  std::string keys(StreamLine& line) {
    std::string read;
    while (line.data_waiting().count == 1) read.push_back(static_cast<char>(line.read_byte()));
    return read;
  }

  SocketPair pair_;
  std::atomic<bool> carrier_{true};
  std::atomic<int> waits_begun_{0};
  std::unique_ptr<StreamLine> line_;
};

TEST_F(StreamLineTest, PlainBytesPassBothWaysUnchanged) {
  StreamLine& line = make_line(false);
  const std::string bytes = testing::every_byte();
  line.send(bytes);
  EXPECT_EQ(read_until_quiet(pair_.player), bytes);

  // XON and XOFF are ordinary bytes when no handshake was asked for.
  write_all(pair_.player, bytes);
  EXPECT_EQ(testing::keys_until(bytes.size(), [&] { return keys(line); }), bytes);
}

TEST_F(StreamLineTest, LargeSendArrivesWholeWhileThePlayerReadsSlowly) {
  StreamLine& line = make_line(false);
  std::string payload;
  for (int index = 0; index < 600'000; ++index) payload.push_back(static_cast<char>(index * 7));
  std::string arrived;
  std::thread player([&] {
    char chunk[8192];
    while (arrived.size() < payload.size()) {
      pollfd watched{pair_.player, POLLIN, 0};
      if (poll(&watched, 1, 2000) <= 0) break;
      ssize_t count = ::read(pair_.player, chunk, sizeof chunk);
      if (count <= 0) break;
      arrived.append(chunk, static_cast<std::size_t>(count));
      // The slow reading is the point: the line must keep waiting for room.
      std::this_thread::sleep_for(100us);
    }
  });
  line.send(payload);
  player.join();
  EXPECT_TRUE(arrived == payload);
}

TEST_F(StreamLineTest, HeldByteIsGivenUpAfterTheBoundAndTheStallDoesNotWaitAgain) {
  StreamLine& line = make_line(true, 1s);
  write_all(pair_.player, std::string(1, kXoff));
  const auto start = Clock::now();
  line.send("abc");
  const auto second = Clock::now();
  line.send("def");
  // One full wait for the first byte; the rest of a line that has not moved
  // since is given up at once rather than each waiting the bound again (a
  // second wait would take the whole second).
  EXPECT_GE(second - start, 1s);
  EXPECT_LT(Clock::now() - second, 1s);
  EXPECT_FALSE(readable_now(pair_.player));

  write_all(pair_.player, std::string(1, kXon));
  line.send("g");
  EXPECT_EQ(read_until_quiet(pair_.player), "g");
  EXPECT_FALSE(line.hung_up());
}

TEST_F(StreamLineTest, BusyDeviceGivesUpAfterTheBoundAndSendsOnlyAWholePrefix) {
  int small = 4096;
  setsockopt(pair_.line, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  setsockopt(pair_.player, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  StreamLine& line = make_line(false, 200ms);
  std::string payload;
  for (int index = 0; index < 200'000; ++index) payload.push_back(static_cast<char>(index % 251));
  const auto start = Clock::now();
  line.send(payload);
  EXPECT_GE(Clock::now() - start, 200ms);
  EXPECT_LT(Clock::now() - start, 3s);

  std::string arrived = read_until_quiet(pair_.player);
  ASSERT_LT(arrived.size(), payload.size());
  EXPECT_TRUE(arrived == payload.substr(0, arrived.size()));

  // Once the player reads again, the line moves and nothing is lost.
  line.send("after");
  EXPECT_EQ(read_until_quiet(pair_.player), "after");
}

TEST_F(StreamLineTest, FullReceiveBufferHoldsThePlayerBackAndReleasesWhenRead) {
  StreamLine& line = make_line(true);
  std::string typed;
  for (std::size_t index = 0; index < StreamLine::kHoldMark + 100; ++index) {
    typed.push_back(static_cast<char>('a' + index % 26));
  }
  write_all(pair_.player, typed);
  ASSERT_TRUE(testing::wait_readable(pair_.line));
  ASSERT_EQ(line.data_waiting().count, 1);
  EXPECT_EQ(read_until_quiet(pair_.player, 50ms), std::string(1, kXoff));

  std::string read;
  while (read.size() < typed.size() - StreamLine::kReleaseMark) {
    read.push_back(static_cast<char>(line.read_byte()));
  }
  EXPECT_EQ(read_until_quiet(pair_.player, 50ms), std::string(1, kXon));
  read += keys(line);
  EXPECT_EQ(read, typed);
}

TEST_F(StreamLineTest, EndOfFileIsAHangUpAfterTheBufferedBytes) {
  StreamLine& line = make_line(false);
  write_all(pair_.player, "last");
  pair_.close_player();
  EXPECT_EQ(keys(line), "last");
  EXPECT_TRUE(line.hung_up());
  EXPECT_EQ(line.data_waiting().count, 0);
  // Nothing can reach the player any more; the send returns at once, far
  // within the 5 s a send that waited for room would take.
  const auto start = Clock::now();
  line.send(std::string(100'000, 'x'));
  EXPECT_LT(Clock::now() - start, 2500ms);
}

TEST_F(StreamLineTest, BrokenPipeIsAHangUpNotACrash) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &previous);
  StreamLineSetup setup;
  setup.input = pair_.line;
  setup.output = ends[1];
  StreamLine line(setup);
  ::close(ends[0]);
  line.send("into the void");
  EXPECT_TRUE(line.hung_up());
  sigaction(SIGPIPE, &previous, nullptr);
  ::close(ends[1]);
}

// A carrier-detect drop on a line with modem lines, by level: which bytes go,
// how long a held send waits, whether the event is raised. It is never a
// hang-up.
TEST_F(StreamLineTest, LostCarrierByLevel) {
  struct Case {
    int level;
    bool held;  // the player has sent XOFF
    std::string arrives;
    std::chrono::milliseconds at_least;
    LineEvent event;
  };
  const Case cases[] = {
      {0, false, "text", 0ms, LineEvent::none},
      {0, true, "", 3000ms, LineEvent::none},    // level 0 waits out the bound
      {1, false, "text", 0ms, LineEvent::none},  // nothing had to wait
      {1, true, "", 0ms, LineEvent::none},       // waiting bytes dropped at once
      {2, false, "", 0ms, LineEvent::carrier_lost},
      {2, true, "", 0ms, LineEvent::carrier_lost},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(::testing::Message() << "level " << test.level << " held " << test.held);
    SocketPair pair;
    fcntl(pair.line, F_SETFL, fcntl(pair.line, F_GETFL) | O_NONBLOCK);
    std::atomic<bool> carrier{false};
    StreamLineSetup setup;
    setup.input = pair.line;
    setup.output = pair.line;
    setup.output_is_socket = true;
    setup.software_flow = true;
    setup.give_up_after = 3s;
    setup.carrier = [&carrier] { return carrier.load(); };
    StreamLine line(setup);
    line.set_carrier_watch(test.level);
    write_all(pair.player, std::string(test.held ? "k\x13" : "k"));
    ASSERT_TRUE(testing::wait_readable(pair.line));

    const auto start = Clock::now();
    EXPECT_EQ(line.send("text"), test.event);
    const auto took = Clock::now() - start;
    EXPECT_GE(took, test.at_least);
    // Half the bound past what the row expects: a wait where none belongs
    // takes the whole bound.
    EXPECT_LT(took, test.at_least + 1500ms);
    EXPECT_EQ(read_until_quiet(pair.player, 50ms), test.arrives);

    Waiting waiting = line.data_waiting();
    EXPECT_EQ(waiting.event, test.level >= 2 ? LineEvent::carrier_lost : LineEvent::none);
    EXPECT_EQ(waiting.count, test.level >= 2 ? 0 : 1);
    EXPECT_FALSE(line.hung_up());
  }
}

TEST_F(StreamLineTest, CarrierLostDuringAWaitEndsItAtLevelOne) {
  StreamLine& line = make_line(true, 10s, true);
  line.set_carrier_watch(1);
  write_all(pair_.player, std::string(1, kXoff));
  // The carrier goes once the send has begun to wait.
  std::thread drop([this] {
    testing::wait_until([this] { return waits_begun_.load() > 0; });
    carrier_ = false;
  });
  const auto start = Clock::now();
  line.send("abc");
  EXPECT_LT(Clock::now() - start, 1s);
  drop.join();
  EXPECT_FALSE(readable_now(pair_.player));

  // The carrier comes back and the player lets go: the line carries on.
  carrier_ = true;
  write_all(pair_.player, std::string(1, kXon));
  line.send("d");
  EXPECT_EQ(read_until_quiet(pair_.player), "d");
}

}  // namespace
}  // namespace vantorix
