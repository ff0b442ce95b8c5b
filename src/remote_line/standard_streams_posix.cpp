// The player's connection on the standard streams, as a BBS hands it to a
// door: usually a socket or a pipe pair, sometimes a terminal. The
// descriptors stay open; every mode changed on them is put back.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "posix/terminal_guard.h"
#include "remote_line/line_endpoint.h"
#include "remote_line/terminal_modes_posix.h"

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
  StandardStreams(int input, int output, std::chrono::milliseconds drain_bound,
                  const TerminalCalls& calls)
      : input_(input), output_(output), drain_bound_(drain_bound), guard_(calls) {}
  ~StandardStreams() override {
    if (!released_) release(true);
  }

  // Why the streams cannot be the line; empty when they were made it.
  LineProblem configure(const LineSettings& settings);

  StreamLineSetup line_setup() override {
    StreamLineSetup setup =
        device_line_setup(guard_, input_, output_, output_is_socket_, flow_, modem_lines_);
    setup.telnet = input_is_socket_;
    return setup;
  }

  void release(bool drain) override {
    if (released_) return;
    if (drain && output_terminal_) drain_output(output_, drain_bound_);
    guard_.restore();
    released_ = true;
  }

 private:
  int input_;
  int output_;
  std::chrono::milliseconds drain_bound_;
  bool output_is_socket_ = false;
  bool input_is_socket_ = false;
  bool output_terminal_ = false;
  bool modem_lines_ = false;
  SoftwareFlow flow_;
  bool released_ = false;
  TerminalGuard guard_;
};

LineProblem StandardStreams::configure(const LineSettings& settings) {
  struct stat input_status{};
  struct stat output_status{};
  if (fstat(input_, &input_status) != 0 || fstat(output_, &output_status) != 0) {
    return std::string(kCannotBeOpened) + std::strerror(errno);
  }
  output_is_socket_ = S_ISSOCK(output_status.st_mode);
  // A socket is the caller's connection as the BBS took it: telnet. A
  // pseudo-terminal (telnetd, a BBS's own) has had the telnet taken out.
  input_is_socket_ = S_ISSOCK(input_status.st_mode);

  const std::optional<HeldSettings> input_found = guard_.read(input_);
  const std::optional<HeldSettings> output_found = guard_.read(output_);
  const bool input_terminal = input_found.has_value();
  output_terminal_ = output_found.has_value();
  const bool separate_output_terminal =
      output_terminal_ && !(input_terminal && same_terminal(input_status, output_status));
  int lines = 0;
  modem_lines_ = input_terminal && ioctl(input_, TIOCMGET, &lines) == 0;

  // Everything is kept before anything changes, so that a signal at any point
  // puts back the original state.
  guard_.keep_status_flags(input_);
  guard_.keep_status_flags(output_);
  if (input_is_socket_) guard_.keep_urgent_inline(input_);
  if (input_terminal) guard_.keep_terminal(input_);
  if (separate_output_terminal) guard_.keep_terminal(output_);
  guard_.guard_against_signals();

  add_status_flag(input_, O_NONBLOCK);
  add_status_flag(output_, O_NONBLOCK);
  // A telnet client sends its Synch (IAC DM) as urgent data: read in the
  // stream, it is taken out with the other commands, where out of band it
  // would leave its IAC to swallow the next key, or its DM to be one.
  if (input_is_socket_) {
    const int on = 1;
    setsockopt(input_, SOL_SOCKET, SO_OOBINLINE, &on, sizeof on);
  }
  // A terminal on the standard streams gets raw mode (keys one by one, no
  // echo, CR LF passed as sent) and its driver does XON/XOFF when the same
  // terminal carries the output; its speed and format stay as the BBS set
  // them. A socket or pipe has no driver to do it: the line does XON/XOFF
  // itself.
  flow_ = SoftwareFlow{software_flow_asked(settings), false};
  if (input_terminal) {
    termios wanted = input_found->modes;
    make_raw(wanted);
    set_hardware_flow(wanted, hardware_flow_asked(settings));
    set_software_flow(wanted, flow_.own && !separate_output_terminal && output_terminal_);
    RawApplied applied = apply_raw(guard_, input_, wanted, 0, flow_);
    if (!applied.held) return applied.problem;
  }
  if (separate_output_terminal) {
    termios wanted = output_found->modes;
    wanted.c_oflag &= ~OPOST;
    errno = 0;
    const std::optional<HeldSettings> held = guard_.apply(output_, wanted);
    if (!held || (held->modes.c_oflag & OPOST) != 0) {
      return std::string(kCannotBeConfigured) +
             (errno != 0 ? std::strerror(errno) : "output processing stays on");
    }
  }
  return {};
}

std::string_view player_connection(int descriptor, bool input) {
  struct stat status{};
  if (fstat(descriptor, &status) != 0) return {};
  if (S_ISSOCK(status.st_mode)) return input ? kInputIsSocket : kOutputIsSocket;
  // Only the controlling terminal answers with its foreground process
  // group, under whatever name it was opened: /dev/tty, or the
  // pseudo-terminal's own.
  if (S_ISCHR(status.st_mode) && tcgetpgrp(descriptor) >= 0) {
    return input ? kInputIsControllingTerminal : kOutputIsControllingTerminal;
  }
  return {};
}

// What "fd:K" names when K is no descriptor of this process, the BBS not
// having passed it on.
std::string descriptor_not_open(int descriptor) {
  return "descriptor " + std::to_string(descriptor) + " is not open in the door's process";
}

}  // namespace

std::string_view player_connection_on(int input, int output) {
  // Standard input is told first: a BBS hands both streams over alike.
  const std::string_view on_input = player_connection(input, true);
  return on_input.empty() ? player_connection(output, false) : on_input;
}

EndpointOpening open_inherited_descriptor(int descriptor, const LineSettings& settings,
                                          std::chrono::milliseconds drain_bound,
                                          const TerminalCalls& calls) {
  struct stat status{};
  if (fstat(descriptor, &status) != 0) {
    return {nullptr,
            std::string(kCannotBeOpened) + (errno == EBADF ? descriptor_not_open(descriptor)
                                                           : std::string(std::strerror(errno)))};
  }
  // A pipe or a file is no player's connection: a descriptor number that is
  // wrong would otherwise read the menu's keys from whatever it happens to be.
  termios modes{};
  if (!S_ISSOCK(status.st_mode) && calls.get(descriptor, &modes) != 0) {
    return {nullptr, std::string(kCannotBeOpened) + std::string(kNeitherTerminalNorSocket)};
  }
  return open_standard_streams(descriptor, descriptor, settings, drain_bound, calls);
}

EndpointOpening open_standard_streams(int input, int output, const LineSettings& settings,
                                      std::chrono::milliseconds drain_bound,
                                      const TerminalCalls& calls) {
  auto streams = std::make_unique<StandardStreams>(input, output, drain_bound, calls);
  LineProblem problem = streams->configure(settings);
  if (!problem.empty()) {
    streams->release(false);
    return {nullptr, std::move(problem)};
  }
  return {std::move(streams), {}};
}

}  // namespace vantorix
