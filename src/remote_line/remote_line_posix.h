// RemoteLine on a POSIX host: a serial device (directly, or under the FOSSIL
// driver's rules), the process's standard streams, or no line at all.
//
// Port N is the device named by VANTORIX_COM<N>, else /dev/ttyS<N-1>; the
// value "stdio" means standard input and output. The default is not taken
// where the standard streams are plainly the player's connection (a socket,
// the controlling terminal): the port then opens no line, and says why.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/environment.h"
#include "core/log.h"
#include "remote_line/remote_line.h"

namespace vantorix {

struct RemoteLineOptions {
  // A byte that cannot go out for this long is given up.
  std::chrono::milliseconds give_up_after{30'000};
  // Called when a send has to wait for the line (the player's XOFF, a full device): the program
  // hands off what waited for its first page, and shows the operator what the player is held from.
  std::function<void()> before_waiting;
  // Where a device that cannot be opened or configured is told, with the
  // host's error text; none: not told.
  Log* log = nullptr;
};

// The device for port N: VANTORIX_COM<N>, else /dev/ttyS<N-1>; "stdio"
// stands for the standard streams.
std::string port_device(const Environment& environment, PortNumber port);
// True when the line for port N runs on the process's standard streams, so
// they are the player's and not the local screen. Port 0 or below: no line.
bool port_uses_standard_streams(const Environment& environment, PortNumber port);
// True when any port is mapped to the standard streams, for a run that must
// choose its local screen before it knows its port; `entries` is the
// process's environment as NAME=VALUE strings, ended by a null pointer.
bool some_port_uses_standard_streams(const char* const* entries);

class PosixRemoteLine : public RemoteLine {
 public:
  // Sends are gathered up to this many bytes before they go out on their own;
  // otherwise they go out when the program is about to wait (flush,
  // data_waiting, a change of the carrier-watch level, close).
  static constexpr std::size_t kGatherLimit = 4096;

  static std::unique_ptr<PosixRemoteLine> create(Environment environment = system_environment(),
                                                 RemoteLineOptions options = {});

  // The descriptor that becomes readable when the player sends a byte or
  // hangs up, or -1 when the line is not open.
  virtual int wait_descriptor() const = 0;
  // port_device for the line's environment.
  std::string device_name(PortNumber port) const override = 0;
  // True when received bytes are already held in the line's buffer.
  virtual bool bytes_held() const = 0;
  // Told after each sleep of the key wait whether it ran out with nothing
  // from the player and no hang-up on wait_descriptor(): the next look at
  // the line then asks the kernel nothing more about its input.
  virtual void note_quiet_wait(bool quiet) = 0;
};

}  // namespace vantorix
