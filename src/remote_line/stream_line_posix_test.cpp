// The open line's own rules, over a socket pair: bytes pass unchanged, the
// player's XON/XOFF, our own XOFF when the buffer fills, the give-up bound,
// the carrier-watch levels with a carrier that can be dropped at will, and a
// player who sends far more than the line reads.
#include "remote_line/stream_line_posix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "testing/line_test_support.h"
#include "testing/task_figures.h"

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
  const testing::ThreadSleep second_send;
  line.send("def");
  // One full wait for the first byte; the rest of a line that has not moved
  // since is given up at once rather than each waiting the bound again (a
  // second wait would sleep the whole second).
  EXPECT_GE(second - start, 1s);
  EXPECT_LT(second_send.slept(), 500ms);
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
  const testing::ThreadSleep sending;
  line.send(payload);
  EXPECT_GE(Clock::now() - start, 200ms);
  EXPECT_LT(sending.slept(), 3s);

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
  // within the 5 s a send that waited for room would sleep.
  const testing::ThreadSleep sending;
  line.send(std::string(100'000, 'x'));
  EXPECT_LT(sending.slept(), 2500ms);
}

TEST_F(StreamLineTest, BrokenPipeIsAHangUpNotACrash) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  struct sigaction ignore{}, previous{};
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
    CarrierWatch level;
    bool held;  // the player has sent XOFF
    std::string arrives;
    std::chrono::milliseconds at_least;
    LineEvent event;
  };
  const Case cases[] = {
      {CarrierWatch::ignore_carrier, false, "text", 0ms, LineEvent::none},
      {CarrierWatch::ignore_carrier, true, "", 3000ms, LineEvent::none},  // waits out the bound
      {CarrierWatch::drop_waiting_bytes, false, "text", 0ms, LineEvent::none},  // nothing waited
      {CarrierWatch::drop_waiting_bytes, true, "", 0ms, LineEvent::none},       // dropped at once
      {CarrierWatch::raise_line_drop, false, "", 0ms, LineEvent::carrier_lost},
      {CarrierWatch::raise_line_drop, true, "", 0ms, LineEvent::carrier_lost},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "level " << static_cast<int>(test.level) << " held " << test.held);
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
    const testing::ThreadSleep sending;
    EXPECT_EQ(line.send("text"), test.event);
    EXPECT_GE(Clock::now() - start, test.at_least);
    // Half the bound past what the row expects: a wait where none belongs
    // sleeps the whole bound.
    EXPECT_LT(sending.slept(), test.at_least + 1500ms);
    EXPECT_EQ(read_until_quiet(pair.player, 50ms), test.arrives);

    Waiting waiting = line.data_waiting();
    EXPECT_EQ(waiting.event, test.level == CarrierWatch::raise_line_drop ? LineEvent::carrier_lost
                                                                         : LineEvent::none);
    EXPECT_EQ(waiting.count, test.level == CarrierWatch::raise_line_drop ? 0 : 1);
    EXPECT_FALSE(line.hung_up());
  }
}

TEST_F(StreamLineTest, CarrierLostDuringAWaitEndsItAtLevelOne) {
  StreamLine& line = make_line(true, 10s, true);
  line.set_carrier_watch(CarrierWatch::drop_waiting_bytes);
  write_all(pair_.player, std::string(1, kXoff));
  // The carrier goes once the send has begun to wait.
  std::thread drop([this] {
    testing::wait_until([this] { return waits_begun_.load() > 0; });
    carrier_ = false;
  });
  const testing::ThreadSleep sending;
  line.send("abc");
  EXPECT_LT(sending.slept(), 1s);
  drop.join();
  EXPECT_FALSE(readable_now(pair_.player));

  // The carrier comes back and the player lets go: the line carries on.
  carrier_ = true;
  write_all(pair_.player, std::string(1, kXon));
  line.send("d");
  EXPECT_EQ(read_until_quiet(pair_.player), "d");
}

// ---- a player who floods the line ------------------------------------------

// The player's side sends 'a' to 'z' over and over (or `only` that byte) as
// fast as the line lets it, until stopped or `most` bytes have gone.
class Flood {
 public:
  Flood(int player, std::size_t most, char only = 0)
      : only_(only), thread_([this, player, most] { run(player, most); }) {}
  ~Flood() { stop(); }
  void stop() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
  }
  std::size_t sent() const { return sent_; }
  // The first `count` bytes a flood sends.
  static std::string bytes(std::size_t count) {
    std::string text;
    for (std::size_t index = 0; index < count; ++index) {
      text.push_back(static_cast<char>('a' + index % 26));
    }
    return text;
  }

 private:
  void run(int player, std::size_t most) {
    const std::string chunk =
        only_ != 0 ? std::string(64 * 1024 + 26, only_) : bytes(64 * 1024 + 26);
    while (!stopping_ && sent_ < most) {
      pollfd watched{player, POLLOUT, 0};
      if (poll(&watched, 1, 10) <= 0) continue;
      const std::size_t length = std::min<std::size_t>(64 * 1024, most - sent_);
      const ssize_t count =
          ::send(player, chunk.data() + sent_ % 26, length, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (count > 0) sent_ += static_cast<std::size_t>(count);
    }
  }

  const char only_;
  std::atomic<bool> stopping_{false};
  std::atomic<std::size_t> sent_{0};
  std::thread thread_;
};

// Small socket buffers, so that a send of ours fills them at once.
void shrink_buffers(const SocketPair& pair) {
  int small = 4096;
  setsockopt(pair.line, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  setsockopt(pair.player, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
}

// Read and write calls this thread has made so far, as the kernel counts
// them; nothing where the kernel does not say.
struct Calls {
  long long reads = -1;
  long long writes = -1;
};
Calls calls_so_far() {
  std::ifstream io("/proc/thread-self/io");
  Calls calls;
  std::string name;
  long long value = 0;
  while (io >> name >> value) {
    if (name == "syscr:") calls.reads = value;
    if (name == "syscw:") calls.writes = value;
  }
  return calls;
}

// A player who keeps sending while a send of ours waits for the line, by the
// reason it waits. Without XON/XOFF the line stops reading at its limit and
// the rest waits in the device: nothing is lost. A flood after the player's
// XOFF lets the line go at its first byte, and then the same holds. A player
// who sends XOFF after XOFF keeps it held: it has to read on to find what
// releases it, at a pace, and keeps none of them.
TEST(StreamLineFlood, WhileASendWaitsTheLineHoldsNoMoreThanItsLimit) {
  struct Case {
    const char* name;
    bool software_flow;  // and the player sends XOFF before the flood
    char only;           // the one byte the flood is made of; 0: 'a' to 'z'
  };
  const Case cases[] = {
      {"no handshake, the player reads nothing", false, 0},
      {"XON/XOFF, a flood after the player's XOFF", true, 0},
      {"XON/XOFF, the player's XOFF over and over", true, kXoff},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    SocketPair pair;
    ASSERT_GE(pair.line, 0);
    fcntl(pair.line, F_SETFL, fcntl(pair.line, F_GETFL) | O_NONBLOCK);
    shrink_buffers(pair);
    StreamLineSetup setup;
    setup.input = pair.line;
    setup.output = pair.line;
    setup.output_is_socket = true;
    setup.software_flow = test.software_flow;
    setup.give_up_after = 300ms;
    StreamLine line(setup);
    if (test.software_flow) write_all(pair.player, std::string(1, kXoff));

    // Enough to show a buffer without a bound, little enough not to hurt.
    Flood flood(pair.player, 8 * 1024 * 1024, test.only);
    const Calls before = calls_so_far();
    line.send(std::string(1024 * 1024, 'x'));
    const Calls after = calls_so_far();
    flood.stop();
    // Reading on to reach what releases the line is paced: a few dozen reads
    // in the wait, some 130 for flow bytes alone, which an empty buffer takes
    // a few kilobytes a read (fewer on a slower machine: the pauses only get
    // longer), where keeping up with the flood takes thousands. A line not
    // held does not read on at all.
    if (before.reads >= 0) {
      EXPECT_LE(after.reads - before.reads, 150);
    }
    EXPECT_GT(flood.sent(), StreamLine::kReceiveLimit);
    const std::size_t buffered = line.bytes_buffered();
    EXPECT_LE(buffered, StreamLine::kReceiveLimit);

    auto keys = [&line] {
      std::string read;
      while (line.data_waiting().count == 1) read.push_back(static_cast<char>(line.read_byte()));
      return read;
    };
    if (test.only == 0) {
      const std::string all = testing::keys_until(flood.sent(), keys);
      EXPECT_EQ(all.size(), flood.sent());
      EXPECT_TRUE(all == Flood::bytes(flood.sent()));
    } else {
      EXPECT_EQ(buffered, 0u);
      EXPECT_EQ(keys(), "");
      EXPECT_TRUE(line.held_by_player());
    }
  }
}

// After a byte has been given up, a line that has not moved since takes the
// rest of a long text in a call or two, not a call per byte.
TEST(StreamLineGivenUp, TheRestOfALongSendGoesWithoutACallPerByte) {
  if (calls_so_far().writes < 0) GTEST_SKIP() << "the kernel counts no calls here";
  struct Case {
    const char* name;
    bool held;  // by the player's XOFF; otherwise the device is full
  };
  const Case cases[] = {
      {"held by the player's XOFF", true},
      {"the device full, the player reading nothing", false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    SocketPair pair;
    ASSERT_GE(pair.line, 0);
    fcntl(pair.line, F_SETFL, fcntl(pair.line, F_GETFL) | O_NONBLOCK);
    shrink_buffers(pair);
    StreamLineSetup setup;
    setup.input = pair.line;
    setup.output = pair.line;
    // Plain write calls, which the kernel counts (a socket's send is not).
    setup.output_is_socket = false;
    setup.software_flow = test.held;
    setup.give_up_after = 200ms;
    StreamLine line(setup);
    line.set_carrier_watch(CarrierWatch::drop_waiting_bytes);
    if (test.held) write_all(pair.player, std::string(1, kXoff));
    line.send(std::string(200'000, 'x'));  // waits, and gives a byte up

    const Calls before = calls_so_far();
    line.send(std::string(100'000, 'y'));
    const Calls after = calls_so_far();
    // A few calls, reading the count itself among them; a call per byte
    // would be 100 000.
    EXPECT_LE(after.reads - before.reads, 10);
    EXPECT_LE(after.writes - before.writes, 10);
    if (test.held) {
      EXPECT_FALSE(readable_now(pair.player));
    }
    EXPECT_FALSE(line.hung_up());
  }
}

}  // namespace
}  // namespace vantorix
