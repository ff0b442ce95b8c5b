// The player's XON/XOFF on every kind of line that honours it: the open line
// doing it itself over a socket, the standard streams, and a serial device
// whose driver does it. XOFF holds our output until XON or any other byte,
// which is a key all the same; neither flow byte ever reaches the keys, not
// even behind more than the line may hold.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "remote_line/posix_line_factory.h"
#include "remote_line/remote_line_posix.h"
#include "remote_line/stream_line_posix.h"
#include "testing/line_test_support.h"

namespace vantorix {
namespace {

using testing::device_environment;
using testing::keys_until;
using testing::PseudoTerminal;
using testing::read_at_least;
using testing::readable_now;
using testing::SocketPair;
using testing::wait_until;
using testing::write_all;

constexpr char kXon = 0x11;
constexpr char kXoff = 0x13;

// A line under test with the player's end of it.
class FlowLine {
 public:
  virtual ~FlowLine() = default;
  virtual bool ready() const = 0;
  virtual int player() const = 0;
  virtual void send(std::string_view bytes) = 0;
  virtual std::string keys() = 0;  // whatever keys the line holds now
  virtual bool hung_up() const = 0;
  virtual void close() {}
  // Returns once an XOFF the player sent holds the line's output. Where the
  // line does XON/XOFF itself, the next send reads it before it writes.
  virtual void wait_until_held() {}
  // How often a send started to wait for the line.
  std::atomic<int> waits_begun{0};
};

class OpenStreamLine : public FlowLine {
 public:
  OpenStreamLine() {
    fcntl(pair_.line, F_SETFL, fcntl(pair_.line, F_GETFL) | O_NONBLOCK);
    StreamLineSetup setup;
    setup.before_waiting = [this] { ++waits_begun; };
    setup.input = pair_.line;
    setup.output = pair_.line;
    setup.output_is_socket = true;
    setup.software_flow = true;
    setup.give_up_after = std::chrono::seconds(5);
    line_ = std::make_unique<StreamLine>(setup);
  }
  bool ready() const override { return pair_.line >= 0; }
  int player() const override { return pair_.player; }
  void send(std::string_view bytes) override { line_->send(bytes); }
  std::string keys() override {
    std::string read;
    while (line_->data_waiting().count == 1) read.push_back(static_cast<char>(line_->read_byte()));
    return read;
  }
  bool hung_up() const override { return line_->hung_up(); }

 private:
  SocketPair pair_;
  std::unique_ptr<StreamLine> line_;
};

// A PosixRemoteLine opened with XON/XOFF asked for.
class OpenRemoteLine : public FlowLine {
 public:
  int player() const override { return player_; }
  // The line gathers what is sent; the program writes it out before it waits.
  void send(std::string_view bytes) override {
    line_->send(bytes);
    line_->flush();
  }
  std::string keys() override {
    std::string read;
    while (line_->data_waiting() == 1) read.push_back(static_cast<char>(line_->read_byte()));
    return read;
  }
  bool hung_up() const override { return line_->hung_up(); }
  void close() override {
    if (line_) line_->close();
  }

 protected:
  RemoteLineOptions options() {
    RemoteLineOptions options;
    options.give_up_after = std::chrono::seconds(5);
    options.before_waiting = [this] { ++waits_begun; };
    return options;
  }
  void open(std::unique_ptr<PosixRemoteLine> line, std::int16_t port, int player) {
    line_ = std::move(line);
    player_ = player;
    LineSettings settings;
    settings.port = port;
    settings.rate = 9600;
    settings.handshake = 1;
    line_->open(settings);
  }

 private:
  std::unique_ptr<PosixRemoteLine> line_;
  int player_ = -1;
};

class StandardStreamsLine : public OpenRemoteLine {
 public:
  StandardStreamsLine() {
    open(create_posix_remote_line(device_environment(2, "stdio"), options(),
                                  StandardStreamDescriptors{pair_.line, pair_.line}),
         2, pair_.player);
  }
  // The line lets go of the descriptors before they are closed.
  ~StandardStreamsLine() override { close(); }
  bool ready() const override { return pair_.line >= 0; }

 private:
  SocketPair pair_;
};

class SerialDeviceLine : public OpenRemoteLine {
 public:
  SerialDeviceLine() {
    if (pty_.watcher >= 0) {
      open(PosixRemoteLine::create(device_environment(1, pty_.path), options()), 1, pty_.master);
    }
  }
  ~SerialDeviceLine() override { close(); }
  bool ready() const override { return pty_.watcher >= 0; }
  // The driver has stopped the output: a stopped terminal has no room.
  void wait_until_held() override {
    EXPECT_TRUE(wait_until([this] {
      pollfd watched{pty_.watcher, POLLOUT, 0};
      return poll(&watched, 1, 0) == 0;
    }));
  }

 private:
  PseudoTerminal pty_;
};

struct FlowCase {
  const char* name;
  std::function<std::unique_ptr<FlowLine>()> make;
};

class XonXoff : public ::testing::TestWithParam<FlowCase> {};

TEST_P(XonXoff, PlayerXoffHoldsOutputUntilXonAndNeitherIsAKey) {
  std::unique_ptr<FlowLine> line = GetParam().make();
  ASSERT_TRUE(line->ready());
  write_all(line->player(), std::string("a") + kXoff);
  std::string keys = keys_until(1, [&] { return line->keys(); });
  ASSERT_EQ(keys, "a");
  line->wait_until_held();

  std::thread sender([&] { line->send("held text"); });
  EXPECT_TRUE(wait_until([&] { return line->waits_begun.load() > 0; }));
  EXPECT_FALSE(readable_now(line->player()));
  write_all(line->player(), std::string(1, kXon) + "c");
  sender.join();
  EXPECT_EQ(read_at_least(line->player(), 9), "held text");
  keys += keys_until(1, [&] { return line->keys(); });
  EXPECT_EQ(keys, "ac");
  // The owner heard once that the send had to wait (to show its own screen).
  EXPECT_EQ(line->waits_begun.load(), 1);
  EXPECT_FALSE(line->hung_up());
  line->close();
}

// Any other byte from the player lets the held output go as well, as IXANY
// does on a terminal, and is a key: a player who pressed Ctrl-S and then 9
// sees the page and has picked 9.
TEST_P(XonXoff, AnyOtherByteReleasesTheHeldOutputAndIsAKey) {
  std::unique_ptr<FlowLine> line = GetParam().make();
  ASSERT_TRUE(line->ready());
  write_all(line->player(), std::string(1, kXoff));
  line->wait_until_held();
  std::thread sender([&] { line->send("held text"); });
  EXPECT_TRUE(wait_until([&] { return line->waits_begun.load() > 0; }));
  EXPECT_FALSE(readable_now(line->player()));
  write_all(line->player(), "9");
  sender.join();
  EXPECT_EQ(read_at_least(line->player(), 9), "held text");
  EXPECT_EQ(keys_until(1, [&] { return line->keys(); }), "9");
  EXPECT_EQ(line->waits_begun.load(), 1);
  // Released for good: what follows goes out without a wait.
  line->send("more");
  EXPECT_EQ(read_at_least(line->player(), 4), "more");
  EXPECT_EQ(line->waits_begun.load(), 1);
  EXPECT_FALSE(line->hung_up());
  line->close();
}

// Writes `bytes` to `descriptor` as the other side takes them, for at most
// `limit`; how many went.
std::size_t write_within(int descriptor, std::string_view bytes, std::chrono::milliseconds limit) {
  const int flags = fcntl(descriptor, F_GETFL);
  fcntl(descriptor, F_SETFL, flags | O_NONBLOCK);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::size_t written = 0;
  while (written < bytes.size() && std::chrono::steady_clock::now() < deadline) {
    pollfd watched{descriptor, POLLOUT, 0};
    if (poll(&watched, 1, 10) <= 0) continue;
    const ssize_t count = ::write(descriptor, bytes.data() + written, bytes.size() - written);
    if (count > 0) written += static_cast<std::size_t>(count);
  }
  fcntl(descriptor, F_SETFL, flags);
  return written;
}

// The player holds the line, then sends far more XOFFs than the line keeps
// bytes before a key: the line reads on through them (or lets the driver
// reach the key) instead of leaving them in the device, so the held text
// still goes out whole, long before it would be given up.
TEST_P(XonXoff, AKeyBehindAFloodOfXoffsStillReleasesTheHeldOutput) {
  std::unique_ptr<FlowLine> line = GetParam().make();
  ASSERT_TRUE(line->ready());
  write_all(line->player(), std::string(1, kXoff));
  line->wait_until_held();

  const std::string text = "held behind the flood";
  std::thread sender([&] { line->send(text); });
  EXPECT_TRUE(wait_until([&] { return line->waits_begun.load() > 0; }));
  const std::string flood = std::string(1024 * 1024, kXoff) + "k";
  EXPECT_EQ(write_within(line->player(), flood, std::chrono::seconds(20)), flood.size());
  sender.join();
  // The line's own XOFF, holding the player back once its buffer filled, may
  // come first.
  std::string arrived = read_at_least(line->player(), text.size());
  std::erase_if(arrived, [](char byte) { return byte == kXon || byte == kXoff; });
  EXPECT_EQ(arrived, text);
  // The key, and not one flow byte.
  EXPECT_EQ(keys_until(1, [&] { return line->keys(); }), "k");
  EXPECT_FALSE(line->hung_up());
  line->close();
}

INSTANTIATE_TEST_SUITE_P(
    Lines, XonXoff,
    ::testing::Values(FlowCase{"StreamLineOverASocket",
                               [] { return std::make_unique<OpenStreamLine>(); }},
                      FlowCase{"StandardStreamsOverASocket",
                               [] { return std::make_unique<StandardStreamsLine>(); }},
                      FlowCase{"SerialDeviceWithTheDriversXonXoff",
                               [] { return std::make_unique<SerialDeviceLine>(); }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vantorix
