// RemoteLine: the line to the player's terminal.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/line_settings.h"

namespace vantorix {

// Why a port of 1 or more has no line: a board set up wrong, which the visit
// must tell the sysop rather than leave the player stranded on it.
enum class LineFault {
  none,
  device_missing,     // no such device (or a directory on the way is missing)
  no_permission,      // the device is there, but this user may not open it
  not_a_line,         // a regular file or a directory where a line is needed
  malformed_fd,       // "fd:" and no descriptor number after it
  fd_not_open,        // "fd:K" with no descriptor K in this process
  player_on_streams,  // no device named, and the standard streams are the player's
  rate_not_settable,  // a rate the FOSSIL rules cannot set
  not_configurable,   // opened, but it cannot be made a raw line
};

// How a lost carrier is treated, from the least watchful to the most.
enum class CarrierWatch {
  ignore_carrier,      // a byte that must wait for the line waits (bounded)
  drop_waiting_bytes,  // a lost carrier gives the waiting byte up
  raise_line_drop,     // as drop_waiting_bytes, and data_waiting and send raise the line drop
};

// What a line holds once its settings were applied, as read back from the
// device, never as asked.
struct HeldLine {
  bool terminal = false;    // false: no terminal settings (a socket, a pipe)
  std::uint32_t speed = 0;  // bits per second; 0 when the device cannot say
  int data_bits = 0;
  char parity = 'N';  // 'N', 'O' or 'E'
  int stop_bits = 0;
};

// The outcome of open.
struct LineOpening {
  LineFault fault = LineFault::none;
  // What the port maps to on this host; empty for no line.
  std::string device;
  // The system's reason, in words: "cannot be opened: Permission denied".
  std::string problem;
  // What the sysop can do about it, where a line of advice helps; else empty.
  std::string hint;
  HeldLine held;
  // True when the line takes telnet out of what it reads and doubles 255 in
  // what it sends.
  bool telnet = false;

  bool opened() const { return fault == LineFault::none; }
};

class RemoteLine {
 public:
  virtual ~RemoteLine() = default;

  // A port of 0 or below opens no line and is no fault. A line that could
  // not be opened tells why, and takes sends and answers data_waiting with 0.
  virtual LineOpening open(const LineSettings& settings) = 0;
  virtual void set_carrier_watch(CarrierWatch level) = 0;
  // Sent bytes may be gathered and written out together; the order and the
  // bytes themselves are kept exactly.
  virtual void send(std::string_view bytes) = 0;
  // Writes out every byte sent so far. Called before the program waits (for a
  // key, or in a pause), so that the player sees everything first.
  virtual void flush() {}
  // 1 when a received byte is waiting, else 0. Never blocks.
  virtual int data_waiting() = 0;
  // The next received byte, 0 to 255; only after data_waiting gave 1.
  virtual int read_byte() = 0;
  // Hands the port back as it was found. Safe to call more than once.
  virtual void close() = 0;
  // The visit is on its way out: from now on a byte waits for the line only
  // a short moment before it is given up, so that a line that takes nothing
  // (the player's XOFF, a stalled connection) cannot hold up the end.
  virtual void shorten_give_up() {}

  // True once the player's side has definitely hung up (end of file,
  // POLLHUP, a broken pipe); a carrier-detect drop on a serial port is not.
  virtual bool hung_up() const = 0;
  // The handler raised at CarrierWatch::raise_line_drop when the carrier is lost.
  virtual void arm_line_drop(std::function<void()> handler) = 0;

  // The rate in bits per second at which the player's bytes arrive, which
  // tells how far apart the bytes of one key sequence can come; 0 when the
  // line has none of its own (the standard streams, a speed left as found,
  // no line).
  virtual std::int32_t arrival_rate() const { return 0; }

  // The device a port maps to on this host, for the sysop's log; empty when
  // the line cannot tell.
  virtual std::string device_name(PortNumber port) const {
    static_cast<void>(port);
    return {};
  }
};

}  // namespace vantorix
