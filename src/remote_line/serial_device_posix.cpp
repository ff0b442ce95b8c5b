// A serial device as the remote line: programmed directly, it is handed back
// exactly as found; under the driver's rules it is only let go.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string>

#include "posix/system_calls.h"
#include "posix/terminal_guard.h"
#include "remote_line/line_endpoint.h"
#include "remote_line/terminal_modes_posix.h"

namespace vantorix {

namespace {

// The only rates the driver can set; 0 leaves the rate as found.
constexpr std::array<std::int32_t, 8> kDriverRates{0, 300, 1200, 2400, 4800, 9600, 19200, 38400};

class SerialDevice final : public LineEndpoint {
 public:
  SerialDevice(int descriptor, bool driver_rules, std::chrono::milliseconds drain_bound,
               const TerminalCalls& calls)
      : descriptor_(descriptor),
        driver_rules_(driver_rules),
        drain_bound_(drain_bound),
        guard_(calls) {}
  ~SerialDevice() override {
    if (descriptor_ >= 0) release(true);
  }

  // Why the device cannot be made a raw line; empty when it was.
  LineProblem configure(const LineSettings& settings);

  StreamLineSetup line_setup() override {
    return device_line_setup(guard_, descriptor_, descriptor_, false, flow_, modem_lines_);
  }

  // Read back as the settings were applied; raising the modem lines after
  // that changes none of them.
  std::optional<HeldLine> held_line() const override { return held_line_of(held_); }

  void release(bool drain) override {
    if (descriptor_ < 0) return;
    if (drain && terminal_) drain_output(descriptor_, drain_bound_);
    guard_.restore();
    ::close(descriptor_);
    descriptor_ = -1;
  }

 private:
  int descriptor_;
  bool driver_rules_;
  std::chrono::milliseconds drain_bound_;
  bool terminal_ = false;
  bool modem_lines_ = false;
  SoftwareFlow flow_;
  std::optional<HeldSettings> held_;  // what holds once configured; nothing: no terminal
  TerminalGuard guard_;
};

LineProblem SerialDevice::configure(const LineSettings& settings) {
  // Under the driver's rules nothing is kept: the device is only let go.
  std::optional<termios> found;
  if (driver_rules_) {
    if (std::optional<HeldSettings> held = guard_.read(descriptor_)) found = held->modes;
  } else {
    found = guard_.keep_terminal(descriptor_);
  }
  terminal_ = found.has_value();
  // A device named by its path is a line only with terminal settings. A file
  // or directory named by mistake would take the player's output; a device
  // without them (/dev/null, /dev/zero) or a FIFO would hand the menu no
  // bytes, endless bytes or its own output as the player's keys.
  if (!terminal_) {
    struct stat status{};
    const bool file_or_directory =
        fstat(descriptor_, &status) != 0 || S_ISREG(status.st_mode) || S_ISDIR(status.st_mode);
    return std::string(kCannotBeOpened) +
           (file_or_directory ? std::string("not a line device (a file or a directory)")
                              : std::string(kNeitherTerminalNorSocket));
  }
  if (driver_rules_) {
    int lines = 0;
    modem_lines_ = ioctl(descriptor_, TIOCMGET, &lines) == 0;
  } else {
    modem_lines_ = guard_.keep_modem_lines(descriptor_);
    guard_.guard_against_signals();
  }

  // Where the device has terminal settings the driver does XON/XOFF, so that
  // the player's XOFF also holds what is queued for the device; the line does
  // it itself only where the driver does not.
  flow_ = SoftwareFlow{software_flow_asked(settings), false};
  const LineModes wanted = serial_line_modes(*found, settings);
  RawApplied applied = apply_raw(guard_, descriptor_, wanted.modes, wanted.exact_speed, flow_);
  if (!applied.held) return applied.problem;
  held_ = applied.held;
  if (modem_lines_) {
    int raise = TIOCM_DTR | TIOCM_RTS;
    ioctl(descriptor_, TIOCMBIS, &raise);
  }
  return {};
}

}  // namespace

bool driver_can_set(std::int32_t rate) {
  return std::find(kDriverRates.begin(), kDriverRates.end(), rate) != kDriverRates.end();
}

EndpointOpening open_serial_device(const std::string& path, const LineSettings& settings,
                                   std::chrono::milliseconds drain_bound,
                                   const TerminalCalls& calls) {
  const bool driver_rules = settings.fossil;
  if (driver_rules && !driver_can_set(settings.rate)) {
    return {nullptr, std::string(kCannotBeOpened) + std::to_string(settings.rate) +
                         " bps is not a rate the FOSSIL rules can set"};
  }
  int descriptor = robust_open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (descriptor < 0) return {nullptr, std::string(kCannotBeOpened) + std::strerror(errno)};
  auto device = std::make_unique<SerialDevice>(descriptor, driver_rules, drain_bound, calls);
  LineProblem problem = device->configure(settings);
  if (!problem.empty()) {
    device->release(false);
    return {nullptr, std::move(problem)};
  }
  return {std::move(device), {}};
}

}  // namespace vantorix
