// RemoteLine on a POSIX host: a serial device (directly, or under the FOSSIL
// driver's rules), the process's standard streams, or no line at all.
//
// Port N is the device named by VANTORIX_COM<N>, else /dev/ttyS<N-1>; the
// value "stdio" means standard input and output.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

#include "core/environment.h"
#include "core/log.h"
#include "remote_line/remote_line.h"

namespace vantorix {

struct RemoteLineOptions {
  // A byte that cannot go out for this long is given up.
  std::chrono::milliseconds give_up_after{30'000};
  // Called when a send has to wait for the line (the player's XOFF, a full
  // device): the program writes out its local screen then, so the operator
  // sees what the player is being held from.
  std::function<void()> before_waiting;
  // Where a device that cannot be opened or configured is told, with the
  // host's error text; none: not told.
  Log* log = nullptr;
};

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
  // The device for port N: VANTORIX_COM<N>, else /dev/ttyS<N-1>; "stdio"
  // stands for the standard streams.
  std::string device_name(std::int16_t port) const override = 0;
  // True when received bytes are already held in the line's buffer.
  virtual bool bytes_held() const = 0;
};

}  // namespace vantorix
