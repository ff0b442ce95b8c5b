// The working part of an open remote line, over one descriptor to read the
// player's bytes from and one to send to (the same one for a serial device):
// the receive buffer, XON/XOFF done in the line itself where the device's
// driver does not do it, the carrier, and the bounded waits of a send.
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <string_view>

#include "remote_line/remote_line.h"
#include "remote_line/telnet_filter.h"

namespace vantorix {

// True while the carrier is present. Only a line with modem lines has one.
using CarrierProbe = std::function<bool()>;

struct StreamLineSetup {
  int input = -1;
  int output = -1;
  // Sockets are written with MSG_NOSIGNAL, so a closed connection is EPIPE
  // even where SIGPIPE is not ignored.
  bool output_is_socket = false;
  // XON and XOFF from the player hold and release our output and never reach
  // read_byte; any other byte from the player releases it too (and is read as
  // usual), as IXANY does; we send XOFF while our own buffer is nearly full.
  bool software_flow = false;
  // Set where the device's driver does XON/XOFF instead (software_flow is
  // then false). Flow bytes that still reach the line came in before the
  // driver took over: they are taken out all the same, and while such an XOFF
  // holds the line, this turns the driver's XON/XOFF off (false) so that the
  // line sees the byte that releases it, and then on again (true).
  std::function<void(bool on)> driver_flow;
  // The player's bytes come through telnet (a socket a BBS handed over):
  // its commands are taken out before anything else looks at the bytes.
  bool telnet = false;
  // Empty: no modem lines; the carrier lasts until the player hangs up.
  CarrierProbe carrier;
  std::chrono::milliseconds give_up_after{30'000};
  // Called once each time a byte starts to wait for the line.
  std::function<void()> before_waiting;
};

// What a call found that the owner of the line-drop handler must hear of.
enum class LineEvent { none, carrier_lost };

struct Waiting {
  int count = 0;  // 1 when a byte is waiting, else 0
  LineEvent event = LineEvent::none;
};

class StreamLine {
 public:
  explicit StreamLine(StreamLineSetup setup);

  void set_carrier_watch(CarrierWatch level) { level_ = level; }
  // A byte waits at most `bound` from now on (never longer than before).
  void shorten_give_up(std::chrono::milliseconds bound) {
    setup_.give_up_after = std::min(setup_.give_up_after, bound);
  }
  LineEvent send(std::string_view bytes);
  Waiting data_waiting();
  // Told after each sleep of the key wait: quiet when the sleep ran out with
  // the input neither readable nor hung up. The next data_waiting then takes
  // that for its own look at the input rather than asking the kernel again
  // (a read that finds nothing, a poll that finds no hang-up): at the turn of
  // each minute, that look is all a waiting visit would do.
  void note_quiet_input(bool quiet) { input_quiet_ = quiet; }
  // The next buffered byte, or -1 when none is buffered.
  int read_byte();

  bool hung_up() const { return hung_up_; }
  // The player's XOFF holds our output until an XON, or any other byte, comes.
  bool held_by_player() const { return held_by_player_; }
  bool bytes_held() const { return !received_.empty(); }
  // How many received bytes wait to be read; never more than kReceiveLimit.
  std::size_t bytes_buffered() const { return received_.size(); }
  int input() const { return setup_.input; }

  // The line never holds more than this many unread bytes. Short of room it
  // stops reading, so that the device and the kernel hold the player back,
  // except while a send waits for a release that may come behind them (see
  // Overflow). XOFF goes out at the high mark, XON at the low mark.
  static constexpr std::size_t kReceiveLimit = 4096;
  static constexpr std::size_t kHoldMark = 3072;
  static constexpr std::size_t kReleaseMark = 1024;
  // Bytes read only to be dropped are read this many at a time, one fill
  // takes in no more, and a wait pauses after discarding as many (XON and
  // XOFF among them): a flood costs about a hundred reads a second (a few
  // hundred from a terminal, which hands over less at a time, or of flow
  // bytes alone, read into an empty buffer), and what releases the line
  // behind it is still reached at more than a megabyte a second, far faster
  // than any serial line.
  static constexpr std::size_t kDropChunk = 16 * 1024;

 private:
  using Clock = std::chrono::steady_clock;
  enum class Written { progress, blocked, hung_up, failed };
  // What a read does about bytes the buffer has no room for.
  enum class Overflow {
    // They are not read: they wait in the device, which holds the player back.
    leave,
    // They are read and dropped, as a UART's overrun drops them; XON and XOFF
    // among them still take effect.
    drop,
  };

  void fill(Overflow overflow);
  bool room_for_a_read() const;
  Overflow overflow_while_waiting() const;
  void take(const unsigned char* bytes, std::size_t count);
  // The player's XOFF no longer holds our output.
  void release_output();
  void steer_player();
  bool write_control(unsigned char byte);
  Written write_some(std::string_view bytes, std::size_t& written);
  bool carrier_lost();
  // A hang-up that wakes no poll of the input; `input_seen_quiet`: the input
  // was just seen without one, so only a separate output is looked at.
  void notice_hang_up(bool input_seen_quiet = false);
  bool wait_for_line(Clock::time_point deadline);

  StreamLineSetup setup_;
  TelnetFilter telnet_;
  CarrierWatch level_ = CarrierWatch::ignore_carrier;
  std::deque<unsigned char> received_;
  bool input_ended_ = false;
  bool hung_up_ = false;
  bool held_by_player_ = false;  // XOFF received, nothing since
  bool holding_player_ = false;  // our XOFF sent, no XON yet
  bool input_quiet_ = false;     // see note_quiet_input
  // A byte was given up after the full wait, and the line has not moved since:
  // later bytes are given up at once instead of each waiting the full bound,
  // the rest of a send together after one write that finds the line still.
  bool stalled_ = false;
  // Bytes read and not kept (dropped, or XON and XOFF) since a wait last
  // paused to let a flood pass.
  std::size_t discarded_since_pause_ = 0;
  // What a read takes in; left uninitialised, as only the bytes a read puts there are looked at.
  // budget: memory (a page once a key has come): on fill's stack it would touch a page far below
  // the wait, which a waiting visit then keeps.
  std::array<unsigned char, kDropChunk> chunk_;
};

}  // namespace vantorix
