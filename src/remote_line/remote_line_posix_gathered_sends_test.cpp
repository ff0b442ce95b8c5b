// The remote line gathers what is sent and writes it out in one go when the
// program is about to wait. The player's side is a packet socket, on which
// every write the line makes arrives as a packet of its own, so that the
// writes can be counted.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "remote_line/posix_line_factory.h"

namespace vantorix {
namespace {

using namespace std::chrono_literals;

constexpr char kXon = 0x11;
constexpr char kXoff = 0x13;

struct PacketPair {
  PacketPair() {
    int ends[2] = {-1, -1};
    if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, ends) == 0) {
      line = ends[0];
      player = ends[1];
    }
  }
  ~PacketPair() {
    if (line >= 0) ::close(line);
    close_player();
  }
  PacketPair(const PacketPair&) = delete;
  PacketPair& operator=(const PacketPair&) = delete;
  void close_player() {
    if (player >= 0) ::close(player);
    player = -1;
  }
  int line = -1;
  int player = -1;
};

// The packets that have arrived, without waiting for more.
std::vector<std::string> packets_now(int descriptor) {
  std::vector<std::string> packets;
  char packet[65536];
  for (;;) {
    pollfd watched{descriptor, POLLIN, 0};
    if (poll(&watched, 1, 0) <= 0 || !(watched.revents & POLLIN)) break;
    ssize_t count = recv(descriptor, packet, sizeof packet, 0);
    if (count <= 0) break;
    packets.emplace_back(packet, static_cast<std::size_t>(count));
  }
  return packets;
}

// The next packet, waiting for it up to a generous deadline; empty if none came.
std::string next_packet(int descriptor) {
  pollfd watched{descriptor, POLLIN, 0};
  if (poll(&watched, 1, 10'000) <= 0) return {};
  char packet[65536];
  ssize_t count = recv(descriptor, packet, sizeof packet, 0);
  return count > 0 ? std::string(packet, static_cast<std::size_t>(count)) : std::string();
}

void tell(int descriptor, std::string_view bytes) {
  ASSERT_EQ(::send(descriptor, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
}

class GatheredSends : public ::testing::Test {
 protected:
  // `telnet`: the value of VANTORIX_TELNET, none when unset.
  void open_line(std::int16_t handshake = 0, RemoteLineOptions options = {},
                 std::optional<std::string> telnet = std::nullopt) {
    ASSERT_GE(pair.line, 0);
    line = create_posix_remote_line(
        [telnet](std::string_view name) -> std::optional<std::string> {
          if (name == "VANTORIX_COM1") return "stdio";
          if (name == "VANTORIX_TELNET") return telnet;
          return std::nullopt;
        },
        options, StandardStreamDescriptors{pair.line, pair.line});
    LineSettings settings;
    settings.port = 1;
    settings.handshake = handshake;
    line->open(settings);
  }

  // A page as the door sends it: a colour escape before each text.
  std::string send_page() {
    std::string page;
    for (int slot = 1; slot <= 9; ++slot) {
      for (std::string piece :
           {std::string("\x1b[0;32m"), std::string("\r\n["), std::string("\x1b[1;32m"),
            std::to_string(slot), std::string("\x1b[0;32m"), std::string("] "),
            std::string("Module number ") + std::to_string(slot)}) {
        line->send(piece);
        page += piece;
      }
    }
    return page;
  }

  PacketPair pair;
  std::unique_ptr<PosixRemoteLine> line;
};

TEST_F(GatheredSends, APageGoesOutInOneWriteWithItsBytesUnchanged) {
  open_line();
  const std::string page = send_page();
  EXPECT_TRUE(packets_now(pair.player).empty());
  line->flush();
  EXPECT_EQ(packets_now(pair.player), std::vector<std::string>{page});
  line->flush();
  EXPECT_TRUE(packets_now(pair.player).empty());
}

// On a raw socket every byte goes as it is; on a telnet socket the same,
// but 255, which goes as IAC IAC.
TEST_F(GatheredSends, EveryByteValuePassesUnchanged) {
  open_line(0, {}, "0");
  std::string bytes;
  for (int value = 0; value < 256; ++value) bytes.push_back(static_cast<char>(value));
  for (char byte : bytes) line->send(std::string_view(&byte, 1));
  line->flush();
  EXPECT_EQ(packets_now(pair.player), std::vector<std::string>{bytes});

  line->close();
  open_line();
  for (char byte : bytes) line->send(std::string_view(&byte, 1));
  line->flush();
  EXPECT_EQ(packets_now(pair.player), std::vector<std::string>{bytes + "\xff"});
}

// Each way the program comes to wait writes the gathered bytes out first.
TEST_F(GatheredSends, WrittenOutBeforeEveryWait) {
  struct Case {
    const char* name;
    void (*wait)(PosixRemoteLine&);
  };
  const Case cases[] = {
      {"flush", [](PosixRemoteLine& l) { l.flush(); }},
      {"looking for a key", [](PosixRemoteLine& l) { static_cast<void>(l.data_waiting()); }},
      {"a new carrier-watch level",
       [](PosixRemoteLine& l) { l.set_carrier_watch(CarrierWatch::drop_waiting_bytes); }},
      {"close", [](PosixRemoteLine& l) { l.close(); }},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    PacketPair fresh;
    std::swap(pair.line, fresh.line);
    std::swap(pair.player, fresh.player);
    open_line();
    line->send("one ");
    line->send("two");
    EXPECT_TRUE(packets_now(pair.player).empty());
    test.wait(*line);
    EXPECT_EQ(packets_now(pair.player), std::vector<std::string>{"one two"});
    line->close();
  }
}

TEST_F(GatheredSends, TheSameLevelAgainKeepsGathering) {
  open_line();
  line->set_carrier_watch(CarrierWatch::ignore_carrier);
  line->send("kept");
  line->set_carrier_watch(CarrierWatch::ignore_carrier);
  EXPECT_TRUE(packets_now(pair.player).empty());
  line->flush();
  EXPECT_EQ(packets_now(pair.player), std::vector<std::string>{"kept"});
}

TEST_F(GatheredSends, AFewKilobytesGoOutWithoutWaitingForAFlush) {
  open_line();
  const std::string block(1000, 'x');
  std::string sent;
  for (int count = 0; count < 4; ++count) {
    line->send(block);
    sent += block;
  }
  EXPECT_TRUE(packets_now(pair.player).empty());
  line->send(block + "y");
  sent += block + "y";
  ASSERT_GE(sent.size(), PosixRemoteLine::kGatherLimit);
  EXPECT_EQ(packets_now(pair.player), std::vector<std::string>{sent});
}

// The line does XON/XOFF itself on a socket: an XOFF that came before the
// gathered bytes go out holds them until the XON.
TEST_F(GatheredSends, PlayersXoffHoldsTheGatheredWrite) {
  open_line(1);
  line->send("menu");
  tell(pair.player, std::string(1, kXoff));
  std::thread flusher([&] { line->flush(); });
  EXPECT_TRUE(packets_now(pair.player).empty());
  tell(pair.player, std::string(1, kXon));
  EXPECT_EQ(next_packet(pair.player), "menu");
  flusher.join();
  EXPECT_EQ(line->data_waiting(), 0);  // neither flow byte is a key
}

// Once an XOFF has been seen, a send waits for the XON where it is, as it
// did before any gathering: it needs no flush to go out.
TEST_F(GatheredSends, ASendWhileHeldGoesOutOnTheXon) {
  open_line(1);
  tell(pair.player, std::string(1, kXoff));
  ASSERT_EQ(line->data_waiting(), 0);
  std::thread sender([&] { line->send("held"); });
  tell(pair.player, std::string(1, kXon));
  EXPECT_EQ(next_packet(pair.player), "held");
  sender.join();
  EXPECT_EQ(line->data_waiting(), 0);
}

TEST_F(GatheredSends, HeldBytesAreGivenUpAfterTheBound) {
  RemoteLineOptions options;
  options.give_up_after = 50ms;
  int waits = 0;
  options.before_waiting = [&waits] { ++waits; };
  open_line(1, options);
  tell(pair.player, std::string(1, kXoff));
  line->send("never");
  line->flush();  // returns once the bound has passed
  EXPECT_GE(waits, 1);
  EXPECT_TRUE(packets_now(pair.player).empty());
  tell(pair.player, std::string(1, kXon));
  line->send("later");
  line->flush();
  EXPECT_EQ(next_packet(pair.player), "later");
}

// At the level where a send itself reports a lost carrier, it cannot wait to
// go out.
TEST_F(GatheredSends, AtLevelTwoASendReportsTheHangUpAtOnce) {
  open_line();
  int drops = 0;
  line->arm_line_drop([&drops] { ++drops; });
  line->set_carrier_watch(CarrierWatch::raise_line_drop);
  line->send("before");
  EXPECT_EQ(packets_now(pair.player), std::vector<std::string>{"before"});
  pair.close_player();
  line->send("after");
  EXPECT_EQ(drops, 1);
}

TEST_F(GatheredSends, NothingIsGatheredOnALineNotOpen) {
  auto closed = create_posix_remote_line({}, {}, StandardStreamDescriptors{});
  closed->send("nowhere");
  closed->flush();
  closed->close();
  EXPECT_EQ(closed->data_waiting(), 0);
}

}  // namespace
}  // namespace vantorix
