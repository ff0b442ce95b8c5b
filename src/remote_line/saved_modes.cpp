// Saving and restoring descriptor modes for the remote line.
#include "remote_line/saved_modes.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>

#include "core/exit_guard.h"

namespace vantorix {

// Restores nothing; it only withdraws the guard, so that a later signal cannot reach a destroyed
// object. The owner calls restore itself.
SavedModes::~SavedModes() {
  release_guard();
}

bool SavedModes::keep_terminal(int descriptor) {
  if (count_ == static_cast<int>(entries_.size())) return false;
  Entry& entry = entries_[count_];
  // Reads straight into the next free slot; count_ moves only after success, so a failed read
  // leaves the slot to be reused.
  if (tcgetattr(descriptor, &entry.terminal) != 0) return false;
  entry.what = What::terminal;
  entry.descriptor = descriptor;
  ++count_;
  return true;
}

bool SavedModes::keep_modem_lines(int descriptor) {
  if (count_ == static_cast<int>(entries_.size())) return false;
  Entry& entry = entries_[count_];
  if (ioctl(descriptor, TIOCMGET, &entry.value) != 0) return false;
  entry.what = What::modem_lines;
  entry.descriptor = descriptor;
  ++count_;
  return true;
}

bool SavedModes::keep_status_flags(int descriptor) {
  if (count_ == static_cast<int>(entries_.size())) return false;
  Entry& entry = entries_[count_];
  int flags = fcntl(descriptor, F_GETFL);
  // Flags are never negative, so a negative result can only be an error.
  if (flags < 0) return false;
  entry.what = What::status_flags;
  entry.descriptor = descriptor;
  entry.value = flags;
  ++count_;
  return true;
}

// Leaves count_ alone and ignores failures, so it can run again and one dead descriptor does not
// stop the rest.
void SavedModes::restore() const noexcept {
  for (int index = count_ - 1; index >= 0; --index) {
    const Entry& entry = entries_[index];
    switch (entry.what) {
      case What::terminal:
        tcsetattr(entry.descriptor, TCSANOW, &entry.terminal);
        break;
      case What::modem_lines:
        ioctl(entry.descriptor, TIOCMSET, &entry.value);
        break;
      case What::status_flags:
        fcntl(entry.descriptor, F_SETFL, entry.value);
        break;
    }
  }
}

void SavedModes::restore_on_signal(void* context) noexcept {
  static_cast<const SavedModes*>(context)->restore();
}

void SavedModes::guard_against_signals() noexcept {
  // Registers at most once, and not while nothing is kept. Entries kept later are still covered,
  // because the callback reads count_ when it runs.
  if (guard_ < 0 && count_ > 0) guard_ = register_cleanup(&SavedModes::restore_on_signal, this);
}

void SavedModes::release_guard() noexcept {
  if (guard_ >= 0) unregister_cleanup(guard_);
  // Back to -1, which makes a second release harmless and lets the guard be set again.
  guard_ = -1;
}

}  // namespace vantorix
