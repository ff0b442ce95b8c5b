// TerminalGuard: the one place that saves, applies, reads back and restores
// terminal settings (with the modem lines, status flags and socket option a
// line changes), for the keyboard, a serial device and the standard streams.
// A driver quietly keeps what it cannot take, and a refused call leaves
// nothing in force, so what holds is always read back; what was kept goes
// back on restore() and, once guarded, on a signal that ends the program.
#pragma once

#include <termios.h>

#include <array>
#include <cstdint>
#include <optional>

namespace vantorix {

// The calls that read and change terminal settings. Each returns 0 on
// success or -1 with errno set, and is async-signal-safe. Tests put in calls
// that fail the way a device can.
struct TerminalCalls {
  int (*get)(int descriptor, termios* settings) noexcept;
  int (*set)(int descriptor, const termios* settings) noexcept;  // at once
  // The speed in bits per second, any value (not only the B constants).
  int (*get_speed)(int descriptor, std::uint32_t* speed) noexcept;
  int (*set_speed)(int descriptor, std::uint32_t speed) noexcept;
};
const TerminalCalls& system_terminal_calls() noexcept;

// What a terminal holds, as read back from it.
struct HeldSettings {
  termios modes{};
  std::uint32_t speed = 0;  // bits per second; 0 when the device cannot say
};

class TerminalGuard {
 public:
  explicit TerminalGuard(const TerminalCalls& calls = system_terminal_calls()) : calls_(&calls) {}
  // The signal cleanup holds this object's address.
  TerminalGuard(const TerminalGuard&) = delete;
  TerminalGuard& operator=(const TerminalGuard&) = delete;
  // Puts back whatever is still kept.
  ~TerminalGuard();

  // Each keeps the descriptor's current state for restore(). Nothing is kept
  // (nothing, or false) when the descriptor has no such state: a pipe has no
  // terminal settings, a pseudo-terminal no modem lines. A state beyond the
  // guard's room throws std::length_error.
  std::optional<termios> keep_terminal(int descriptor);
  bool keep_modem_lines(int descriptor);
  bool keep_status_flags(int descriptor);
  // Whether a socket reads its urgent data in the stream (SO_OOBINLINE);
  // false for a descriptor that is no socket.
  bool keep_urgent_inline(int descriptor);

  // Sets `wanted` and reads back what holds. Refused outright, it tries the
  // device's character format with the rest as wanted, then its speed too. A
  // nonzero `exact_speed` (bits per second, for speeds no B constant names)
  // is set last; a driver that cannot make it keeps `wanted`'s. Nothing when
  // the settings cannot even be read.
  std::optional<HeldSettings> apply(int descriptor, const termios& wanted,
                                    std::uint32_t exact_speed = 0);
  std::optional<HeldSettings> read(int descriptor) const;

  // Puts back everything kept, newest first (two changes to one device
  // unwind in order), then drops the signal guard and keeps nothing more. A
  // signal at any moment of it still leaves the device as found.
  void restore() noexcept;

  // From now until restore() or release_guard(), a signal that ends the
  // program puts back what is kept.
  void guard_against_signals() noexcept;
  void release_guard() noexcept;

 private:
  enum class What { terminal, modem_lines, status_flags, urgent_inline };
  struct Entry {
    What what = What::terminal;
    int descriptor = -1;
    termios terminal{};
    std::uint32_t exact_speed = 0;  // set again after `terminal` when nonzero
    int value = 0;
  };
  Entry& next_entry();
  const Entry* kept_terminal(int descriptor) const noexcept;
  void put_back() const noexcept;
  static void put_back_on_signal(void* context) noexcept;

  const TerminalCalls* calls_;
  std::array<Entry, 6> entries_{};
  int count_ = 0;
  int signal_handle_ = -1;
};

}  // namespace vantorix
