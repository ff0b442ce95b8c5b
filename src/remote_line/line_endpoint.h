// A device the remote line runs over (a serial device, or the standard
// streams): what the open line reads and writes, and how the device is handed
// back when the line closes.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "posix/terminal_guard.h"
#include "remote_line/remote_line.h"
#include "remote_line/stream_line_posix.h"
#include "remote_line/terminal_modes_posix.h"

namespace vantorix {

class LineEndpoint {
 public:
  virtual ~LineEndpoint() = default;
  // Descriptors, socket flag, carrier probe and whether the line does XON/XOFF
  // itself; the give-up bound and the waiting hook are the caller's to fill in.
  virtual StreamLineSetup line_setup() = 0;
  // Lets queued output drain (unless the player has hung up), puts back what
  // was changed, and lets go of the device. Called once.
  virtual void release(bool drain) = 0;
  // What the terminal the line sends on holds, where the device has just read
  // it back in setting it up and nothing has changed it since; nothing when
  // the endpoint cannot say, and the caller reads it from the device.
  virtual std::optional<HeldLine> held_line() const { return std::nullopt; }
};

// The speed and character format of terminal settings read back from a device;
// none (terminal false) for a device that has no terminal settings.
HeldLine held_line_of(const std::optional<HeldSettings>& held);

// What a line over a device reads and writes by, for a serial device and the
// standard streams alike: the XON/XOFF the driver does is switched, and the
// carrier read, on the input's terminal through `guard`, which must outlive
// the setup.
StreamLineSetup device_line_setup(TerminalGuard& guard, int input, int output,
                                  bool output_is_socket, const SoftwareFlow& flow,
                                  bool modem_lines);

// Handshake 1 and 3 are XON/XOFF, 2 and 3 CTS/RTS; anything else is none.
inline bool software_flow_asked(const LineSettings& settings) {
  return settings.handshake == 1 || settings.handshake == 3;
}
inline bool hardware_flow_asked(const LineSettings& settings) {
  return settings.handshake == 2 || settings.handshake == 3;
}

// What kept a device from being opened or configured, in words for the
// sysop's log ("cannot be opened: No such file or directory"); stays empty
// when all went well.
using LineProblem = std::string;
// How a problem begins, before the system's reason.
inline constexpr std::string_view kCannotBeOpened = "cannot be opened: ";
inline constexpr std::string_view kCannotBeConfigured = "cannot be configured: ";
inline constexpr std::string_view kNeitherTerminalNorSocket = "neither a terminal nor a socket";

// What an opener of a device gives: the endpoint, or the problem that kept
// the device from being one.
struct EndpointOpening {
  std::unique_ptr<LineEndpoint> endpoint;  // nullptr: `problem` says why
  LineProblem problem;
};

// The standard streams as the player's connection, where they plainly are
// one: a socket, or the controlling terminal (a BBS's pseudo-terminal, or the
// terminal a door was started on). Empty for anything else: a pipe, a file,
// /dev/null, a terminal that is not the controlling one.
inline constexpr std::string_view kInputIsSocket = "standard input is a socket";
inline constexpr std::string_view kOutputIsSocket = "standard output is a socket";
inline constexpr std::string_view kInputIsControllingTerminal =
    "standard input is the controlling terminal";
inline constexpr std::string_view kOutputIsControllingTerminal =
    "standard output is the controlling terminal";
std::string_view player_connection_on(int input, int output);

// True for the rates the FOSSIL rules can set (0 leaves the rate as found).
bool driver_can_set(std::int32_t rate);

// A serial device by path, programmed directly (fossil 0) or under the
// driver's rules; no endpoint when it cannot be opened, is no terminal
// (/dev/null, a FIFO: the problem then ends in kNeitherTerminalNorSocket, but
// for a file or a directory named by mistake), cannot be made a raw line, or
// (under the driver's rules) the rate is not one the driver can set.
EndpointOpening open_serial_device(const std::string& path, const LineSettings& settings,
                                   std::chrono::milliseconds drain_bound,
                                   const TerminalCalls& calls);

// The player's connection on two given descriptors (normally 0 and 1), which
// are not closed; no endpoint when either is not open, or when a terminal on
// them cannot be made raw.
EndpointOpening open_standard_streams(int input, int output, const LineSettings& settings,
                                      std::chrono::milliseconds drain_bound,
                                      const TerminalCalls& calls);

// A descriptor the door inherited as the player's connection (a socket, or
// a terminal), used as both streams and left open; no endpoint when it is
// not open, or is neither a socket nor a terminal (a pipe, a file), or a
// terminal on it cannot be made raw.
EndpointOpening open_inherited_descriptor(int descriptor, const LineSettings& settings,
                                          std::chrono::milliseconds drain_bound,
                                          const TerminalCalls& calls);

}  // namespace vantorix
