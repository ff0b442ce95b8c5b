// Terminal settings for a remote line: raw mode, line speed and character
// format, and letting queued output drain within a bound.
#pragma once

#include <termios.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "posix/terminal_guard.h"
#include "remote_line/remote_line.h"

namespace vantorix {

// Every byte passes unchanged both ways: no echo, no line editing, no
// translation, no software flow control. VMIN 1 and VTIME 0, so that a non-blocking read tells
// "nothing yet" (EAGAIN) from the end of the line (0). Speed, word length, parity and stop bits
// stay as they were.
void make_raw(termios& modes);

// True when what a device holds is raw as make_raw gives it: no line
// editing, echo, signals or translation either way.
bool raw_holds(const termios& modes);

// The speed in bits per second for a rate the way a UART divisor gives it:
// 115200 divided by (115200 / rate), rounded down twice (14400 stays 14400,
// 50000 gives 57600); a rate above 115200 gives 115200. Nothing for a rate of
// 0 or below, which leaves speed and format as found.
std::optional<std::uint32_t> speed_for_rate(std::int32_t rate);

// The B constant of a speed, or for a speed that has none the next standard
// one up (above 115200: 115200).
speed_t standard_speed(std::uint32_t speed, bool* exact = nullptr);

struct CharacterFormat {
  speed_t speed = B9600;
  tcflag_t size = CS8;
  int parity = 0;  // 0 none, 1 odd, 2 even
  bool two_stop_bits = false;
};
void set_format(termios& modes, const CharacterFormat& format);

void set_hardware_flow(termios& modes, bool on);
// XON/XOFF by the kernel's driver, both ways: the player's XOFF holds even
// what is already queued for the device, and neither byte is handed on. Any
// other byte from the player restarts the output (IXANY) and is handed on.
void set_software_flow(termios& modes, bool on);

// How the XON/XOFF a line asked for is done: by the line itself, or by the
// kernel's driver.
struct SoftwareFlow {
  bool own = false;
  bool driver = false;
};

// What applying raw settings gave: what holds, as read back, or the host's
// error text of why raw mode does not.
struct RawApplied {
  std::optional<HeldSettings> held;
  std::string problem;
};
// Applies raw settings to a line's terminal through the guard. A line left
// cooked would echo the player's keys back and change the bytes, so nothing
// holds unless raw mode does. Where the device kept both IXON and IXOFF the
// driver does the XON/XOFF asked for.
RawApplied apply_raw(TerminalGuard& guard, int descriptor, const termios& wanted,
                     std::uint32_t exact_speed, SoftwareFlow& flow);

// Turns the driver's XON/XOFF on a line's terminal on or off, the rest as it
// is (see StreamLineSetup::driver_flow).
void switch_driver_flow(TerminalGuard& guard, int descriptor, bool on);

struct LineModes {
  termios modes{};
  // Nonzero: a speed no B constant names, to be set by value; `modes` then
  // holds the next standard speed up for a driver that cannot make it.
  std::uint32_t exact_speed = 0;
};

// The settings a serial device gets for a line, from those found on it: raw,
// CLOCAL (the line itself never hangs up), HUPCL off (nor when this program
// lets go), XON/XOFF and CTS/RTS as asked, and unless the rate is 0 the speed
// and the character format. Programmed directly, word lengths 5 to 8 are
// taken (any other gives 8); under the driver's rules 8 gives 8 bits and
// anything else 7.
LineModes serial_line_modes(const termios& found, const LineSettings& settings);

// The modem's carrier-detect line; true also when the device stops answering,
// which is no reason to drop the player.
bool carrier_present(int descriptor);

// Waits (sleeping) until the device has sent what is queued, at most `bound`;
// what is still queued then is discarded, so that closing does not hang on a
// line that never takes it. Does nothing for a device that cannot say.
void drain_output(int descriptor, std::chrono::milliseconds bound);

}  // namespace vantorix
