// Exact speeds through the kernel's termios2 (BOTHER). Nothing here may see
// <termios.h>.
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include "posix/exact_speed.h"

namespace vantorix {

int read_exact_speed(int descriptor, std::uint32_t* speed) noexcept {
  struct termios2 settings{};
  if (ioctl(descriptor, TCGETS2, &settings) != 0) return -1;
  *speed = settings.c_ospeed;
  return 0;
}

int write_exact_speed(int descriptor, std::uint32_t speed) noexcept {
  struct termios2 settings{};
  // Read first, so that the set below changes nothing but the speeds.
  if (ioctl(descriptor, TCGETS2, &settings) != 0) return -1;
  // Both speed fields are emptied before BOTHER goes in, the input one lying IBSHIFT bits higher;
  // leftover bits would mix with it and name another speed. With BOTHER in place the kernel takes
  // the numbers in c_ispeed and c_ospeed.
  settings.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
  settings.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
  settings.c_ispeed = speed;
  settings.c_ospeed = speed;
  return ioctl(descriptor, TCSETS2, &settings);
}

int write_modes(int descriptor, const KernelModes& modes) noexcept {
  // Keeps the loop below, which copies NCCS characters, inside the array.
  static_assert(NCCS <= std::tuple_size_v<decltype(modes.control_characters)>);
  struct termios settings{};
  settings.c_iflag = modes.input;
  settings.c_oflag = modes.output;
  settings.c_cflag = modes.control;
  settings.c_lflag = modes.local;
  settings.c_line = modes.line_discipline;
  for (int index = 0; index < NCCS; ++index) {
    settings.c_cc[index] = modes.control_characters[index];
  }
  return ioctl(descriptor, TCSETS, &settings);
}

bool speed_set_by_value(std::uint32_t control_flags) noexcept {
  // The whole field is compared, as a named speed can share bits with BOTHER.
  return (control_flags & CBAUD) == BOTHER;
}

}  // namespace vantorix
