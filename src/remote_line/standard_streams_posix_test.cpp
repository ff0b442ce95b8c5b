// The line on the standard streams, over a socket pair, a pipe pair or a
// pseudo-terminal given as the two descriptors: bytes pass unchanged, the
// descriptors are left open and as found, and the player's end of file or a
// broken pipe is a hang-up.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "posix/exit_guard.h"
#include "remote_line/posix_line_factory.h"
#include "testing/line_test_support.h"

namespace vantorix {
namespace {

using testing::device_environment;
using testing::read_until_quiet;
using testing::SocketPair;
using testing::write_all;

// The line on the two descriptors as port 2's "stdio"; `telnet` the value of
// VANTORIX_TELNET, none when unset.
std::unique_ptr<PosixRemoteLine> streams_line(int input, int output,
                                              std::optional<std::string> telnet = std::nullopt) {
  const Environment devices = device_environment(2, "stdio");
  Environment environment = [devices, telnet](std::string_view name) {
    if (name == "VANTORIX_TELNET") return telnet;
    return devices(name);
  };
  return create_posix_remote_line(environment, RemoteLineOptions{},
                                  StandardStreamDescriptors{input, output});
}

LineSettings on_port_two(std::int16_t handshake = 0) {
  LineSettings settings;
  settings.port = 2;
  settings.rate = 38400;
  settings.handshake = handshake;
  return settings;
}

std::string keys(RemoteLine& line) {
  std::string read;
  while (line.data_waiting() == 1) read.push_back(static_cast<char>(line.read_byte()));
  return read;
}

bool non_blocking(int descriptor) {
  return (fcntl(descriptor, F_GETFL) & O_NONBLOCK) != 0;
}

// True when the socket reads urgent data in the stream, as a telnet Synch
// must be read.
bool urgent_inline(int socket) {
  int on = 0;
  socklen_t length = sizeof on;
  return getsockopt(socket, SOL_SOCKET, SO_OOBINLINE, &on, &length) == 0 && on != 0;
}

struct Pipe {
  Pipe() {
    int ends[2];
    if (pipe(ends) == 0) {
      read_end = ends[0];
      write_end = ends[1];
    }
  }
  ~Pipe() {
    close_read();
    close_write();
  }
  void close_read() {
    if (read_end >= 0) ::close(read_end);
    read_end = -1;
  }
  void close_write() {
    if (write_end >= 0) ::close(write_end);
    write_end = -1;
  }
  int read_end = -1;
  int write_end = -1;
};

TEST(StandardStreamsTest, RawSocketCarriesEveryByteAndIsLeftOpenAsFound) {
  SocketPair pair;
  ASSERT_FALSE(non_blocking(pair.line));
  ASSERT_FALSE(urgent_inline(pair.line));
  auto line = streams_line(pair.line, pair.line, "0");
  line->open(on_port_two());
  EXPECT_EQ(line->wait_descriptor(), pair.line);
  EXPECT_TRUE(urgent_inline(pair.line));
  const std::string bytes = testing::every_byte();
  line->send(bytes);
  line->flush();
  EXPECT_EQ(read_until_quiet(pair.player), bytes);
  write_all(pair.player, bytes);
  EXPECT_EQ(testing::keys_until(bytes.size(), [&] { return keys(*line); }), bytes);
  line->close();

  EXPECT_FALSE(non_blocking(pair.line));
  EXPECT_FALSE(urgent_inline(pair.line));
  EXPECT_EQ(line->wait_descriptor(), -1);
  // Still open and usable by whoever handed it over.
  write_all(pair.line, "still here");
  EXPECT_EQ(read_until_quiet(pair.player), "still here");
}

// A socket is the caller's telnet connection: what the client says of its
// terminal, its window and its options is no key, and a 255 is doubled.
TEST(StandardStreamsTest, SocketSpeaksTelnet) {
  const std::string iac = "\xff";
  const std::string received = iac + "\xfa\x18" + std::string(1, '\0') + "VT100" + iac + "\xf0" +
                               "1" + iac + "\xfd" + "1" + iac + "\xfb" + "Q" + iac + "\xfa\x1f" +
                               std::string(
                                   "\0P\0"
                                   "2",
                                   4) +
                               iac + "\xf0" + iac + iac + std::string("\r\0", 2) + "\r\n" + "2";
  for (const std::optional<std::string>& telnet : {std::optional<std::string>(), {"1"}}) {
    SocketPair pair;
    auto line = streams_line(pair.line, pair.line, telnet);
    line->open(on_port_two());
    // Split inside the subnegotiation and between IAC and WILL: the rest of
    // each comes with the next read.
    write_all(pair.player, received.substr(0, 5));
    EXPECT_EQ(keys(*line), "");
    write_all(pair.player, received.substr(5, 11));
    EXPECT_EQ(keys(*line), "1");
    write_all(pair.player, received.substr(16));
    EXPECT_EQ(testing::keys_until(4, [&] { return keys(*line); }), "\xff\r\r2");
    line->send(
        "a\xff"
        "b");
    line->flush();
    EXPECT_EQ(read_until_quiet(pair.player),
              "a\xff\xff"
              "b");
    line->close();
  }
}

// On a pseudo-terminal (telnetd's, a BBS's own) the telnet is already gone:
// the bytes that look like it are the player's.
TEST(StandardStreamsTest, TerminalCarriesNoTelnet) {
  testing::PseudoTerminal pty;
  ASSERT_GE(pty.watcher, 0);
  auto line = streams_line(pty.watcher, pty.watcher);
  line->open(on_port_two());
  write_all(pty.master,
            "\xff\xfd"
            "1\r\n");
  EXPECT_EQ(testing::keys_until(5, [&] { return keys(*line); }),
            "\xff\xfd"
            "1\r\n");
  line->send("\xff");
  line->flush();
  EXPECT_EQ(testing::read_at_least(pty.master, 1), "\xff");
  line->close();
}

TEST(StandardStreamsTest, PipePairEndOfFileIsAHangUpAfterTheLastBytes) {
  Pipe to_line, from_line;
  auto line = streams_line(to_line.read_end, from_line.write_end);
  line->open(on_port_two());
  line->send("\r\nhello\r\n");
  line->flush();
  EXPECT_EQ(read_until_quiet(from_line.read_end), "\r\nhello\r\n");
  write_all(to_line.write_end, "ab");
  to_line.close_write();
  EXPECT_EQ(keys(*line), "ab");
  EXPECT_TRUE(line->hung_up());
  line->close();
  EXPECT_TRUE(line->hung_up());
  EXPECT_FALSE(non_blocking(to_line.read_end));
  EXPECT_FALSE(non_blocking(from_line.write_end));
}

TEST(StandardStreamsTest, BrokenPipeIsAHangUp) {
  struct sigaction ignore{}, previous{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &previous);
  Pipe to_line, from_line;
  auto line = streams_line(to_line.read_end, from_line.write_end);
  line->open(on_port_two());
  from_line.close_read();
  line->send("anyone?");
  line->flush();
  EXPECT_TRUE(line->hung_up());
  line->send("again");
  line->flush();
  line->close();
  sigaction(SIGPIPE, &previous, nullptr);
}

TEST(StandardStreamsDeathTest, ClosedSocketIsAHangUpEvenWithoutIgnoringSigpipe) {
  EXPECT_EXIT(
      {
        signal(SIGPIPE, SIG_DFL);
        SocketPair pair;
        auto line = streams_line(pair.line, pair.line);
        line->open(on_port_two());
        pair.close_player();
        line->send("one");
        line->flush();
        line->send("two");
        line->flush();
        _exit(line->hung_up() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(StandardStreamsTest, TerminalIsRawWhileOpenAndRestoredAfter) {
  testing::PseudoTerminal pty;
  ASSERT_GE(pty.watcher, 0);
  const termios found = pty.settings();
  ASSERT_NE(found.c_lflag & ICANON, 0u);
  auto line = streams_line(pty.watcher, pty.watcher);
  line->open(on_port_two());
  const termios during = pty.settings();
  EXPECT_EQ(during.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(during.c_oflag & OPOST, 0u);
  EXPECT_EQ(cfgetospeed(&during), cfgetospeed(&found));

  // Keys one by one, nothing echoed or translated; CR LF goes out as sent.
  write_all(pty.master, "\r\x03x");
  EXPECT_EQ(testing::keys_until(3, [&] { return keys(*line); }), "\r\x03x");
  line->send("a\r\nb\n");
  line->flush();
  EXPECT_EQ(testing::read_at_least(pty.master, 5), "a\r\nb\n");

  line->close();
  EXPECT_TRUE(testing::same_settings(pty.settings(), found));
  EXPECT_FALSE(non_blocking(pty.watcher));
}

TEST(StandardStreamsTest, SignalCleanupPutsTheDescriptorsBack) {
  SocketPair pair;
  auto line = streams_line(pair.line, pair.line);
  line->open(on_port_two());
  ASSERT_TRUE(non_blocking(pair.line));
  ASSERT_TRUE(urgent_inline(pair.line));
  run_cleanups();
  EXPECT_FALSE(non_blocking(pair.line));
  EXPECT_FALSE(urgent_inline(pair.line));
  line->close();
}

TEST(StandardStreamsTest, ClosedDescriptorsGiveNoLine) {
  Pipe closed;
  const int input = closed.read_end;
  closed.close_read();
  auto line = streams_line(input, 1);
  line->open(on_port_two());
  EXPECT_EQ(line->wait_descriptor(), -1);
  EXPECT_EQ(line->data_waiting(), 0);
  line->send("x");
  line->flush();
  line->close();
}

}  // namespace
}  // namespace vantorix
