// What the line changed on a descriptor (terminal settings, modem lines,
// file status flags), kept so that closing the line, or a signal, puts it
// back exactly as it was found.
#pragma once

#include <termios.h>

#include <array>

namespace vantorix {

class SavedModes {
 public:
  SavedModes() = default;
  // The signal guard holds this object's address.
  SavedModes(const SavedModes&) = delete;
  SavedModes& operator=(const SavedModes&) = delete;
  ~SavedModes();

  // Each returns false (and keeps nothing) when the descriptor has no such
  // setting: a pipe has no terminal settings, a pseudo-terminal no modem lines.
  bool keep_terminal(int descriptor);
  bool keep_modem_lines(int descriptor);
  bool keep_status_flags(int descriptor);

  // Puts back everything kept, newest first, so that two changes to one
  // device (or to one open file seen through two descriptors) unwind in
  // order. Makes only async-signal-safe calls.
  void restore() const noexcept;

  // From now until release_guard, a signal that ends the program restores too.
  void guard_against_signals() noexcept;
  void release_guard() noexcept;

 private:
  enum class What { terminal, modem_lines, status_flags };
  struct Entry {
    What what = What::terminal;
    int descriptor = -1;
    termios terminal{};
    int value = 0;
  };
  static void restore_on_signal(void* context) noexcept;

  std::array<Entry, 6> entries_{};
  int count_ = 0;
  int guard_ = -1;
};

}  // namespace vantorix
