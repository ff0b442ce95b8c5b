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

#include "remote_line/line_endpoint.h"
#include "remote_line/saved_modes.h"
#include "remote_line/terminal_modes.h"

namespace vantorix {

namespace {

// The only rates the driver can set; 0 leaves the rate as found.
constexpr std::array<std::int32_t, 8> kDriverRates{0, 300, 1200, 2400, 4800, 9600, 19200, 38400};

// Owns the descriptor from construction until release, which sets it to -1. Call configure before
// line_setup: until then both capability flags are false and no carrier check is offered.
class SerialDevice final : public LineEndpoint {
 public:
  SerialDevice(int descriptor, bool driver_rules, std::chrono::milliseconds drain_bound)
      : descriptor_(descriptor), driver_rules_(driver_rules), drain_bound_(drain_bound) {}
  ~SerialDevice() override {
    if (descriptor_ >= 0) release(true);
  }

  void configure(const LineSettings& settings, LineProblem& problem);

  StreamLineSetup line_setup() const override {
    StreamLineSetup setup;
    setup.input = descriptor_;
    setup.output = descriptor_;
    if (modem_lines_) {
      // The callback copies the number instead of holding this object, so it must not be used
      // after release, when the system may give that number to another file.
      int descriptor = descriptor_;
      setup.carrier = [descriptor] { return carrier_present(descriptor); };
    }
    return setup;
  }

  // The order matters: output drains while the line's own speed and modes still apply, then the
  // found settings return, and the guard goes before the close so that a signal cannot restore
  // onto a reused descriptor. Later calls do nothing.
  void release(bool drain) override {
    if (descriptor_ < 0) return;
    if (drain && terminal_) drain_output(descriptor_, drain_bound_);
    if (!driver_rules_) saved_.restore();
    saved_.release_guard();
    ::close(descriptor_);
    descriptor_ = -1;
  }

 private:
  int descriptor_;
  bool driver_rules_;
  std::chrono::milliseconds drain_bound_;
  bool terminal_ = false;
  bool modem_lines_ = false;
  SavedModes saved_;
};

void SerialDevice::configure(const LineSettings& settings, LineProblem& problem) {
  termios modes{};
  terminal_ = tcgetattr(descriptor_, &modes) == 0;
  int lines = 0;
  modem_lines_ = ioctl(descriptor_, TIOCMGET, &lines) == 0;
  // Settings are saved before anything below changes them. Under the driver's rules nothing is
  // saved, which is why release skips the restore.
  if (!driver_rules_) {
    if (terminal_) saved_.keep_terminal(descriptor_);
    if (modem_lines_) saved_.keep_modem_lines(descriptor_);
    saved_.guard_against_signals();
  }

  if (terminal_) {
    // Built from the modes just read, not from a blank structure.
    termios wanted = serial_line_modes(modes, settings);
    if (tcsetattr(descriptor_, TCSANOW, &wanted) != 0) {
      problem = std::string("cannot be configured: ") + std::strerror(errno);
    }
  }
  if (modem_lines_) {
    // TIOCMBIS turns on just these two bits and leaves the other modem lines as they are.
    int raise = TIOCM_DTR | TIOCM_RTS;
    ioctl(descriptor_, TIOCMBIS, &raise);
  }
}

}  // namespace

std::unique_ptr<LineEndpoint> open_serial_device(const std::string& path,
                                                 const LineSettings& settings,
                                                 std::chrono::milliseconds drain_bound,
                                                 LineProblem& problem) {
  const bool driver_rules = settings.fossil != 0;
  // Checked before the device is opened, so a refused rate never touches it: 9600 passes, 57600
  // returns null with the problem filled in.
  if (driver_rules &&
      std::find(kDriverRates.begin(), kDriverRates.end(), settings.rate) == kDriverRates.end()) {
    problem = "cannot be opened: " + std::to_string(settings.rate) +
              " bps is not a rate the FOSSIL rules can set";
    return nullptr;
  }
  // O_NOCTTY keeps the device from becoming the controlling terminal, O_NONBLOCK keeps the open
  // from waiting for a carrier, and O_CLOEXEC keeps the descriptor out of programs started later.
  int descriptor = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) {
    problem = std::string("cannot be opened: ") + std::strerror(errno);
    return nullptr;
  }
  // A file or directory named by mistake is not a line: never write the
  // player's output into it.
  struct stat status {};
  if (fstat(descriptor, &status) != 0 || S_ISREG(status.st_mode) || S_ISDIR(status.st_mode)) {
    problem = "cannot be opened: not a line device (a file or a directory)";
    ::close(descriptor);
    return nullptr;
  }
  // From here the device object closes the descriptor; the early returns above had to do without
  // it.
  auto device = std::make_unique<SerialDevice>(descriptor, driver_rules, drain_bound);
  device->configure(settings, problem);
  return device;
}

}  // namespace vantorix
