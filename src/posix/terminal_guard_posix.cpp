// Saving, applying, checking and restoring descriptor modes.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>

#include <stdexcept>
#include <string>

#include "posix/exact_speed.h"
#include "posix/exit_guard.h"
#include "posix/terminal_guard.h"

namespace vantorix {

namespace {

constexpr tcflag_t kCharacterFormat = CSIZE | PARENB | PARODD | CSTOPB;

int get_settings(int descriptor, termios* settings) noexcept {
  return tcgetattr(descriptor, settings);
}

// The C library's own bit for an input speed of 0 ("the output's"), which
// the kernel does not know and is never sent.
constexpr tcflag_t kInputSpeedZero = 020000000000;

// One call to the kernel. The C library's tcsetattr also reads the settings
// before and after, to fail a set the driver took nothing of; apply reads
// back what holds and judges that itself, and a put-back has nothing left
// to do about a refusal.
// budget: first page (two system calls fewer before it)
int set_settings(int descriptor, const termios* settings) noexcept {
  KernelModes modes;
  modes.input = settings->c_iflag & ~kInputSpeedZero;
  modes.output = settings->c_oflag;
  modes.control = settings->c_cflag;
  modes.local = settings->c_lflag;
  modes.line_discipline = settings->c_line;
  static_assert(NCCS <= std::tuple_size_v<decltype(modes.control_characters)>);
  for (int index = 0; index < NCCS; ++index) {
    modes.control_characters[index] = settings->c_cc[index];
  }
  return write_modes(descriptor, modes);
}

constexpr TerminalCalls kSystemCalls{get_settings, set_settings, read_exact_speed,
                                     write_exact_speed};

// A speed set by value is put back by its value.
bool speed_by_value(const termios& settings) {
  return speed_set_by_value(settings.c_cflag);
}

}  // namespace

const TerminalCalls& system_terminal_calls() noexcept {
  return kSystemCalls;
}

TerminalGuard::~TerminalGuard() {
  restore();
}

std::optional<termios> TerminalGuard::keep_terminal(int descriptor) {
  Entry& entry = next_entry();
  if (calls_->get(descriptor, &entry.terminal) != 0) return std::nullopt;
  entry.what = What::terminal;
  entry.descriptor = descriptor;
  entry.exact_speed = 0;
  std::uint32_t speed = 0;
  if (speed_by_value(entry.terminal) && calls_->get_speed(descriptor, &speed) == 0) {
    entry.exact_speed = speed;
  }
  ++count_;
  return entry.terminal;
}

bool TerminalGuard::keep_modem_lines(int descriptor) {
  Entry& entry = next_entry();
  if (ioctl(descriptor, TIOCMGET, &entry.value) != 0) return false;
  entry.what = What::modem_lines;
  entry.descriptor = descriptor;
  ++count_;
  return true;
}

bool TerminalGuard::keep_status_flags(int descriptor) {
  Entry& entry = next_entry();
  const int flags = fcntl(descriptor, F_GETFL);
  if (flags < 0) return false;
  entry.what = What::status_flags;
  entry.descriptor = descriptor;
  entry.value = flags;
  ++count_;
  return true;
}

bool TerminalGuard::keep_urgent_inline(int descriptor) {
  Entry& entry = next_entry();
  socklen_t length = sizeof entry.value;
  if (getsockopt(descriptor, SOL_SOCKET, SO_OOBINLINE, &entry.value, &length) != 0) return false;
  entry.what = What::urgent_inline;
  entry.descriptor = descriptor;
  ++count_;
  return true;
}

TerminalGuard::Entry& TerminalGuard::next_entry() {
  // A state the guard could not keep would stay changed after the run: no
  // caller may go on as if it had been kept.
  if (count_ == static_cast<int>(entries_.size())) {
    throw std::length_error("the terminal guard keeps at most " + std::to_string(entries_.size()) +
                            " states");
  }
  return entries_[count_];
}

const TerminalGuard::Entry* TerminalGuard::kept_terminal(int descriptor) const noexcept {
  for (int index = 0; index < count_; ++index) {
    const Entry& entry = entries_[index];
    if (entry.what == What::terminal && entry.descriptor == descriptor) return &entry;
  }
  return nullptr;
}

std::optional<HeldSettings> TerminalGuard::apply(int descriptor, const termios& wanted,
                                                 std::uint32_t exact_speed) {
  termios found{};
  if (const Entry* kept = kept_terminal(descriptor)) {
    found = kept->terminal;
  } else if (calls_->get(descriptor, &found) != 0) {
    return std::nullopt;
  }
  termios attempt = wanted;
  bool applied = calls_->set(descriptor, &attempt) == 0;
  if (!applied) {
    // Nothing of a refused call holds: the rest must not be lost with the
    // part the device cannot do, so the format goes back to what it was.
    attempt.c_cflag = (attempt.c_cflag & ~kCharacterFormat) | (found.c_cflag & kCharacterFormat);
    applied = calls_->set(descriptor, &attempt) == 0;
  }
  if (!applied) {
    attempt.c_cflag = (attempt.c_cflag & ~static_cast<tcflag_t>(CBAUD)) | (found.c_cflag & CBAUD);
    cfsetispeed(&attempt, cfgetispeed(&found));
    cfsetospeed(&attempt, cfgetospeed(&found));
    exact_speed = 0;
    applied = calls_->set(descriptor, &attempt) == 0;
  }
  if (applied && exact_speed != 0) calls_->set_speed(descriptor, exact_speed);
  return read(descriptor);
}

std::optional<HeldSettings> TerminalGuard::read(int descriptor) const {
  HeldSettings held;
  if (calls_->get(descriptor, &held.modes) != 0) return std::nullopt;
  if (calls_->get_speed(descriptor, &held.speed) != 0) held.speed = 0;
  return held;
}

void TerminalGuard::put_back() const noexcept {
  for (int index = count_ - 1; index >= 0; --index) {
    const Entry& entry = entries_[index];
    switch (entry.what) {
      case What::terminal:
        calls_->set(entry.descriptor, &entry.terminal);
        if (entry.exact_speed != 0) calls_->set_speed(entry.descriptor, entry.exact_speed);
        break;
      case What::modem_lines:
        ioctl(entry.descriptor, TIOCMSET, &entry.value);
        break;
      case What::status_flags:
        fcntl(entry.descriptor, F_SETFL, entry.value);
        break;
      case What::urgent_inline:
        setsockopt(entry.descriptor, SOL_SOCKET, SO_OOBINLINE, &entry.value, sizeof entry.value);
        break;
    }
  }
}

void TerminalGuard::restore() noexcept {
  // Put back while still guarded: a signal that comes in the middle puts it
  // all back again from the handler, which does no harm, where a guard let go
  // first would leave the device as the program set it.
  put_back();
  release_guard();
  count_ = 0;
}

void TerminalGuard::put_back_on_signal(void* context) noexcept {
  static_cast<const TerminalGuard*>(context)->put_back();
}

void TerminalGuard::guard_against_signals() noexcept {
  if (signal_handle_ < 0 && count_ > 0) {
    signal_handle_ = register_cleanup(&TerminalGuard::put_back_on_signal, this);
  }
}

void TerminalGuard::release_guard() noexcept {
  if (signal_handle_ >= 0) unregister_cleanup(signal_handle_);
  signal_handle_ = -1;
}

}  // namespace vantorix
