// The player's connection on the standard streams, as a BBS hands it to a
// door: usually a socket or a pipe pair, sometimes a terminal. The
// descriptors stay open; every mode changed on them is put back.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "remote_line/line_endpoint.h"
#include "remote_line/saved_modes.h"
#include "remote_line/terminal_modes.h"

namespace vantorix {

namespace {

bool same_terminal(const struct stat& first, const struct stat& second) {
  return S_ISCHR(first.st_mode) && S_ISCHR(second.st_mode) && first.st_rdev == second.st_rdev;
}

void add_status_flag(int descriptor, int flag) {
  int flags = fcntl(descriptor, F_GETFL);
  if (flags >= 0 && (flags & flag) == 0) fcntl(descriptor, F_SETFL, flags | flag);
}

class StandardStreams final : public LineEndpoint {
 public:
  StandardStreams(int input, int output, std::chrono::milliseconds drain_bound)
      : input_(input), output_(output), drain_bound_(drain_bound) {}
  ~StandardStreams() override {
    if (!released_) release(true);
  }

  bool configure(const LineSettings& settings, LineProblem& problem);

  StreamLineSetup line_setup() const override {
    StreamLineSetup setup;
    setup.input = input_;
    setup.output = output_;
    setup.output_is_socket = output_is_socket_;
    if (modem_lines_) {
      int descriptor = input_;
      setup.carrier = [descriptor] { return carrier_present(descriptor); };
    }
    return setup;
  }

  void release(bool drain) override {
    if (released_) return;
    if (drain && output_terminal_) drain_output(output_, drain_bound_);
    saved_.restore();
    saved_.release_guard();
    released_ = true;
  }

 private:
  int input_;
  int output_;
  std::chrono::milliseconds drain_bound_;
  bool output_is_socket_ = false;
  bool output_terminal_ = false;
  bool modem_lines_ = false;
  bool released_ = false;
  SavedModes saved_;
};

bool StandardStreams::configure(const LineSettings& settings, LineProblem& problem) {
  struct stat input_status {};
  struct stat output_status {};
  if (fstat(input_, &input_status) != 0 || fstat(output_, &output_status) != 0) {
    problem = std::string("cannot be opened: ") + std::strerror(errno);
    return false;
  }
  output_is_socket_ = S_ISSOCK(output_status.st_mode);

  termios input_modes{};
  termios output_modes{};
  const bool input_terminal = tcgetattr(input_, &input_modes) == 0;
  output_terminal_ = tcgetattr(output_, &output_modes) == 0;
  const bool separate_output_terminal =
      output_terminal_ && !(input_terminal && same_terminal(input_status, output_status));
  int lines = 0;
  modem_lines_ = input_terminal && ioctl(input_, TIOCMGET, &lines) == 0;

  // Everything is kept before anything changes, so that a signal at any point
  // puts back the original state.
  saved_.keep_status_flags(input_);
  saved_.keep_status_flags(output_);
  if (input_terminal) saved_.keep_terminal(input_);
  if (separate_output_terminal) saved_.keep_terminal(output_);
  saved_.guard_against_signals();

  add_status_flag(input_, O_NONBLOCK);
  add_status_flag(output_, O_NONBLOCK);
  // A terminal on the standard streams gets raw mode (keys one by one, no
  // echo, CR LF passed as sent); its speed and format stay as the BBS set them.
  if (input_terminal) {
    make_raw(input_modes);
    set_hardware_flow(input_modes, hardware_flow_asked(settings));
    if (tcsetattr(input_, TCSANOW, &input_modes) != 0) {
      problem = std::string("cannot be configured: ") + std::strerror(errno);
    }
  }
  if (separate_output_terminal) {
    output_modes.c_oflag &= ~OPOST;
    if (tcsetattr(output_, TCSANOW, &output_modes) != 0) {
      problem = std::string("cannot be configured: ") + std::strerror(errno);
    }
  }
  return true;
}

}  // namespace

std::unique_ptr<LineEndpoint> open_standard_streams(int input, int output,
                                                    const LineSettings& settings,
                                                    std::chrono::milliseconds drain_bound,
                                                    LineProblem& problem) {
  auto streams = std::make_unique<StandardStreams>(input, output, drain_bound);
  if (!streams->configure(settings, problem)) {
    streams->release(false);
    return nullptr;
  }
  return streams;
}

}  // namespace vantorix
