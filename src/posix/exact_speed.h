// A terminal's exact line speed in bits per second (14400 as well as 9600),
// not only the B constants. Kept apart from <termios.h>, whose structures
// clash with the kernel's that these calls need.
#pragma once

#include <array>
#include <cstdint>

namespace vantorix {

// Terminal settings in the kernel's own terms, as the C library's structure
// holds them, for a set that goes to the kernel in one call.
struct KernelModes {
  std::uint32_t input = 0;
  std::uint32_t output = 0;
  std::uint32_t control = 0;
  std::uint32_t local = 0;
  unsigned char line_discipline = 0;
  std::array<unsigned char, 32> control_characters{};
};
// Sets `modes` at once (TCSETS), nothing more: what holds is the caller's to
// read back. Returns 0 on success, -1 with errno set; async-signal-safe.
int write_modes(int descriptor, const KernelModes& modes) noexcept;

// Both return 0 on success, -1 with errno set. Only async-signal-safe calls.
// The output speed (the input speed is set to the same).
int read_exact_speed(int descriptor, std::uint32_t* speed) noexcept;
// Sets both speeds to `speed`, leaving every other setting as it is.
int write_exact_speed(int descriptor, std::uint32_t speed) noexcept;
// True when control flags (c_cflag) read back carry a speed set by value,
// which the C library's own calls can neither name nor set again.
bool speed_set_by_value(std::uint32_t control_flags) noexcept;

}  // namespace vantorix
