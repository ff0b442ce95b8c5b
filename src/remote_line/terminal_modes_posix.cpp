// Raw mode, speeds, character formats and bounded draining.
#include "remote_line/terminal_modes_posix.h"

#include <poll.h>
#include <sys/ioctl.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>

#include "posix/terminal_guard.h"
#include "remote_line/line_endpoint.h"

namespace vantorix {

namespace {

// Works out the termios settings a serial line runs with, puts them on a device through the guard,
// and lets queued output drain within a bound. serial_line_modes touches no device: it makes the
// found settings raw, then lays speed, format and flow control over them. The order matters,
// because make_raw clears XON/XOFF bits set before it. apply_raw accepts settings only if what is
// read back is raw. The functions here keep no state between calls.
struct StandardSpeed {
  std::int32_t value;
  speed_t speed;
};

// Must stay sorted by rising speed: standard_speed takes the first entry not below the speed asked
// for.
constexpr std::array<StandardSpeed, 17> kStandardSpeeds{{
    {50, B50},
    {75, B75},
    {110, B110},
    {134, B134},
    {150, B150},
    {200, B200},
    {300, B300},
    {600, B600},
    {1200, B1200},
    {1800, B1800},
    {2400, B2400},
    {4800, B4800},
    {9600, B9600},
    {19200, B19200},
    {38400, B38400},
    {57600, B57600},
    {115200, B115200},
}};

struct WordLength {
  std::int16_t bits;
  tcflag_t size;
};
constexpr std::array<WordLength, 4> kWordLengths{{{5, CS5}, {6, CS6}, {7, CS7}, {8, CS8}}};

tcflag_t direct_word_size(std::int16_t bits) {
  for (const WordLength& length : kWordLengths) {
    if (length.bits == bits) return length.size;
  }
  return CS8;
}

tcflag_t driver_word_size(std::int16_t bits) {
  return bits == 8 ? CS8 : CS7;
}

constexpr std::int32_t kBaseRate = 115200;
constexpr cc_t kXonByte = 0x11;
constexpr cc_t kXoffByte = 0x13;
constexpr std::chrono::milliseconds kDrainLook{20};
// How long queued output may stand still before the drain gives up on it.
constexpr std::chrono::milliseconds kDrainStill{600};

}  // namespace

void make_raw(termios& modes) {
  // cfmakeraw forces eight bits without parity, so the found format is set aside and put back.
  // serial_line_modes relies on this for a rate of 0 or below, when set_format is not called.
  const tcflag_t format = modes.c_cflag & (CSIZE | PARENB | PARODD | CSTOPB);
  cfmakeraw(&modes);
  modes.c_cflag = (modes.c_cflag & ~(CSIZE | PARENB | PARODD | CSTOPB)) | format;
  // cfmakeraw clears IXON but not these two; with IXOFF left on, the driver could send XON and
  // XOFF bytes of its own.
  modes.c_iflag &= ~(IXOFF | IXANY);
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
}

bool raw_holds(const termios& modes) {
  // IXON and IXOFF are not looked at, so a line whose driver does XON/XOFF still counts as raw.
  return (modes.c_lflag & (ICANON | ECHO | ECHONL | ISIG | IEXTEN)) == 0 &&
         (modes.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP | PARMRK)) == 0 &&
         (modes.c_oflag & OPOST) == 0;
}

std::optional<std::uint32_t> speed_for_rate(std::int32_t rate) {
  if (rate <= 0) return std::nullopt;
  std::int32_t divisor = kBaseRate / rate;
  // A rate above 115200 divides to 0, which the next line would divide by. With 1 instead, 460800
  // gives 115200; 1000 gives 115200 / 115 = 1001.
  if (divisor < 1) divisor = 1;
  return static_cast<std::uint32_t>(kBaseRate / divisor);
}

speed_t standard_speed(std::uint32_t speed, bool* exact) {
  for (const StandardSpeed& standard : kStandardSpeeds) {
    if (static_cast<std::uint32_t>(standard.value) >= speed) {
      if (exact != nullptr) *exact = static_cast<std::uint32_t>(standard.value) == speed;
      return standard.speed;
    }
  }
  if (exact != nullptr) *exact = false;
  return B115200;
}

void set_format(termios& modes, const CharacterFormat& format) {
  cfsetispeed(&modes, format.speed);
  cfsetospeed(&modes, format.speed);
  // CSIZE is a field of several bits, so a new size ORed over the old one could give a third.
  // Parity values other than 1 and 2 leave parity off.
  modes.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB);
  modes.c_cflag |= format.size;
  if (format.parity == 1) modes.c_cflag |= PARENB | PARODD;
  if (format.parity == 2) modes.c_cflag |= PARENB;
  if (format.two_stop_bits) modes.c_cflag |= CSTOPB;
  // A byte with a parity error is still handed on as it came, not replaced.
  modes.c_iflag &= ~INPCK;
}

void set_hardware_flow(termios& modes, bool on) {
  if (on) {
    modes.c_cflag |= CRTSCTS;
  } else {
    modes.c_cflag &= ~CRTSCTS;
  }
}

void set_software_flow(termios& modes, bool on) {
  modes.c_iflag &= ~(IXON | IXOFF | IXANY);
  if (on) {
    modes.c_iflag |= IXON | IXOFF | IXANY;
    modes.c_cc[VSTART] = kXonByte;
    modes.c_cc[VSTOP] = kXoffByte;
  }
}

RawApplied apply_raw(TerminalGuard& guard, int descriptor, const termios& wanted,
                     std::uint32_t exact_speed, SoftwareFlow& flow) {
  errno = 0;
  RawApplied applied{guard.apply(descriptor, wanted, exact_speed), {}};
  if (!applied.held || !raw_holds(applied.held->modes)) {
    applied.held.reset();
    applied.problem = std::string(kCannotBeConfigured) +
                      (errno != 0 ? std::strerror(errno) : "raw mode does not hold");
    return applied;
  }
  // Both bits must have been read back: if the device kept only one, own stays set and the line
  // goes on doing XON/XOFF itself.
  if (flow.own && (applied.held->modes.c_iflag & (IXON | IXOFF)) == (IXON | IXOFF)) {
    flow.own = false;
    flow.driver = true;
  }
  return applied;
}

void switch_driver_flow(TerminalGuard& guard, int descriptor, bool on) {
  if (std::optional<HeldSettings> held = guard.read(descriptor)) {
    set_software_flow(held->modes, on);
    guard.apply(descriptor, held->modes);
  }
}

LineModes serial_line_modes(const termios& found, const LineSettings& settings) {
  LineModes line;
  termios& modes = line.modes;
  modes = found;
  make_raw(modes);
  modes.c_cflag |= CLOCAL | CREAD;
  modes.c_cflag &= ~HUPCL;
  if (std::optional<std::uint32_t> speed = speed_for_rate(settings.rate)) {
    CharacterFormat format;
    bool exact = false;
    format.speed = standard_speed(*speed, &exact);
    if (!exact) line.exact_speed = *speed;
    format.size = settings.fossil ? driver_word_size(settings.word_length)
                                  : direct_word_size(settings.word_length);
    format.parity = settings.parity;
    format.two_stop_bits = settings.stop_bits == 2;
    set_format(modes, format);
  }
  set_hardware_flow(modes, hardware_flow_asked(settings));
  set_software_flow(modes, software_flow_asked(settings));
  return line;
}

bool carrier_present(int descriptor) {
  int lines = 0;
  if (ioctl(descriptor, TIOCMGET, &lines) != 0) return true;
  return (lines & TIOCM_CAR) != 0;
}

void drain_output(int descriptor, std::chrono::milliseconds bound) {
  const auto started = std::chrono::steady_clock::now();
  const auto deadline = started + bound;
  // A line that takes nothing (the player's XOFF, output stopped) would
  // hold the end for the whole bound: one that has not moved for a while is
  // given up on, while a slow one that keeps moving is waited for.
  auto still_deadline = started + kDrainStill;
  int last_queued = -1;
  for (;;) {
    int queued = 0;
    if (ioctl(descriptor, TIOCOUTQ, &queued) != 0) return;
    const auto now = std::chrono::steady_clock::now();
    if (queued != last_queued) {
      last_queued = queued;
      still_deadline = now + kDrainStill;
    }
    bool sent = queued <= 0;
#ifdef TIOCSERGETLSR
    // The last bytes may still be in the transmitter after the queue empties.
    unsigned int line_status = 0;
    // Asked only once the queue is empty. Where the device refuses the request, sent stays true
    // and the empty queue alone ends the wait.
    if (sent && ioctl(descriptor, TIOCSERGETLSR, &line_status) == 0) {
      sent = (line_status & TIOCSER_TEMT) != 0;
    }
#endif
    if (sent) return;
    // Comes after the sent check, so output that has just finished is not flushed. With a bound of
    // 5 s and 100 bytes stuck behind an XOFF, the flush comes after about 600 ms.
    if (now >= deadline || now >= still_deadline) {
      tcflush(descriptor, TCOFLUSH);
      return;
    }
    poll(nullptr, 0, static_cast<int>(kDrainLook.count()));
  }
}

}  // namespace vantorix
