// The settings a serial device is given for a line, checked on the settings
// themselves: a pseudo-terminal cannot hold every character format.
#include "remote_line/terminal_modes_posix.h"

#include <gtest/gtest.h>

namespace vantorix {
namespace {

// Checks serial_line_modes on the termios it returns, with no device opened. Each test starts from
// these found settings, a cooked line that needs nearly everything changed: echo and translation
// on, HUPCL set, CLOCAL and CREAD missing, both kinds of flow control on. No row asks for 4800
// baud with 7 bits, even parity and two stop bits, so a result that has them shows that speed and
// format were left alone.
termios found_settings() {
  termios found{};
  found.c_iflag = ICRNL | IXON | IXOFF | INPCK;
  found.c_oflag = OPOST | ONLCR;
  found.c_lflag = ICANON | ECHO | ISIG;
  found.c_cflag = CS7 | PARENB | CSTOPB | HUPCL | CRTSCTS;
  cfsetispeed(&found, B4800);
  cfsetospeed(&found, B4800);
  return found;
}

TEST(SerialLineModesTest, CharacterFormatByRule) {
  // Leaves out the rest of c_cflag: CLOCAL and CREAD are set in each result and would break the
  // equality.
  constexpr tcflag_t kFormat = CSIZE | PARENB | PARODD | CSTOPB;
  // The 5-bit rows tell the two rules apart: CS5 when fossil is 0, CS7 when it is 1. A rate of -5
  // must act like 0, since speed_for_rate gives nothing for either.
  const struct {
    std::int16_t fossil;
    std::int32_t rate;
    std::int16_t word_length, parity, stop_bits;
    tcflag_t format;
    speed_t speed;
  } cases[] = {
      {0, 2400, 8, 0, 1, CS8, B2400},
      {0, 2400, 7, 1, 2, CS7 | PARENB | PARODD | CSTOPB, B2400},
      {0, 9600, 8, 2, 1, CS8 | PARENB, B9600},
      {0, 9600, 5, 0, 1, CS5, B9600},
      {0, 9600, 6, 0, 1, CS6, B9600},
      {0, 9600, 9, 0, 1, CS8, B9600},
      {0, 9600, 8, 3, 3, CS8, B9600},  // unknown parity and stop bits: none, 1
      {1, 2400, 7, 0, 1, CS7, B2400},
      {1, 2400, 8, 0, 1, CS8, B2400},
      {1, 2400, 5, 2, 2, CS7 | PARENB | CSTOPB, B2400},
      {0, 0, 8, 0, 1, CS7 | PARENB | CSTOPB, B4800},  // rate 0: as found
      {1, 0, 8, 0, 1, CS7 | PARENB | CSTOPB, B4800},
      {0, -5, 8, 0, 1, CS7 | PARENB | CSTOPB, B4800},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(::testing::Message() << "fossil " << test.fossil << " rate " << test.rate
                                      << " word " << test.word_length);
    LineSettings settings;
    settings.port = 1;
    settings.fossil = test.fossil;
    settings.rate = test.rate;
    settings.word_length = test.word_length;
    settings.parity = test.parity;
    settings.stop_bits = test.stop_bits;
    const termios modes = serial_line_modes(found_settings(), settings).modes;
    EXPECT_EQ(modes.c_cflag & kFormat, test.format);
    EXPECT_EQ(cfgetospeed(&modes), test.speed);
    EXPECT_EQ(cfgetispeed(&modes), test.speed);
  }
}

TEST(SerialLineModesTest, RawLocalLineWithTheAskedHandshake) {
  // Only 1, 2 and 3 ask for a handshake. -1 has both low bits set, so a plain bit test would take
  // it for 3.
  const struct {
    std::int16_t handshake;
    bool hardware;
    bool software;
  } cases[] = {{0, false, false}, {1, false, true},  {2, true, false},
               {3, true, true},   {4, false, false}, {-1, false, false}};
  for (const auto& test : cases) {
    SCOPED_TRACE(test.handshake);
    LineSettings settings;
    settings.port = 1;
    settings.rate = 9600;
    settings.handshake = test.handshake;
    const termios modes = serial_line_modes(found_settings(), settings).modes;
    // CRTSCTS is on in the found settings, so the false rows prove that it gets cleared.
    EXPECT_EQ((modes.c_cflag & CRTSCTS) != 0, test.hardware);
    // XON/XOFF is the driver's, both ways, and any byte restarts (IXANY).
    EXPECT_EQ(modes.c_iflag & (IXON | IXOFF | IXANY),
              test.software ? static_cast<tcflag_t>(IXON | IXOFF | IXANY) : 0u);
    if (test.software) {
      EXPECT_EQ(modes.c_cc[VSTART], 0x11);
      EXPECT_EQ(modes.c_cc[VSTOP], 0x13);
    }
    // INPCK is cleared in set_format, which runs here because the rate is positive.
    EXPECT_EQ(modes.c_iflag & (ICRNL | INPCK), 0u);
    EXPECT_TRUE(raw_holds(modes));
    EXPECT_EQ(modes.c_oflag & OPOST, 0u);
    EXPECT_EQ(modes.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(modes.c_cflag & (CLOCAL | CREAD | HUPCL), static_cast<tcflag_t>(CLOCAL | CREAD));
    EXPECT_EQ(modes.c_cc[VMIN], 1);
    EXPECT_EQ(modes.c_cc[VTIME], 0);
  }
}

// The divisor rule gives the speed exactly; a standard speed is set by its
// constant, any other by value with the next standard speed up beneath it
// for a driver that cannot make it.
TEST(SerialLineModesTest, SpeedByTheDivisorRuleExactly) {
  // For 7200 the divisor is 16, which gives 7200 again; no B constant names it, so the modes hold
  // B9600 and exact_speed 7200. For 50000 the divisor is 2, which gives 57600, a standard speed,
  // so exact_speed stays 0.
  const struct {
    std::int32_t rate;
    speed_t standard;
    std::uint32_t exact;  // 0: the standard speed is exact
  } cases[] = {
      {300, B300, 0},
      {2400, B2400, 0},
      {9600, B9600, 0},
      {38400, B38400, 0},
      {57600, B57600, 0},
      {115200, B115200, 0},
      {460800, B115200, 0},
      {14400, B19200, 14400},
      {28800, B38400, 28800},
      {7200, B9600, 7200},
      {50000, B57600, 0},
      {1000, B1200, 1001},
      {2, B50, 2},
      {1, B50, 1},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.rate);
    LineSettings settings;
    settings.port = 1;
    settings.rate = test.rate;
    const LineModes line = serial_line_modes(found_settings(), settings);
    EXPECT_EQ(cfgetospeed(&line.modes), test.standard);
    EXPECT_EQ(cfgetispeed(&line.modes), test.standard);
    EXPECT_EQ(line.exact_speed, test.exact);
  }
  LineSettings unchanged;
  unchanged.port = 1;
  unchanged.rate = 0;
  // Rate 0 skips the whole speed step, so exact_speed keeps its default.
  EXPECT_EQ(serial_line_modes(found_settings(), unchanged).exact_speed, 0u);
}

}  // namespace
}  // namespace vantorix
