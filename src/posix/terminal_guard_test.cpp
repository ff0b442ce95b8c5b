// The terminal guard on real pseudo-terminals: what holds is read back, a
// call the device refuses outright leaves the rest in force, and restore puts
// back exactly what was found, by value where the speed was set so.
#include "posix/terminal_guard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <stdexcept>

#include "posix/exact_speed.h"
#include "posix/exit_guard.h"
#include "testing/scripted_terminal.h"

namespace vantorix {
namespace {

using testing::scripted_terminal_calls;
using testing::terminal_script;
using testing::TerminalScript;

struct Pty {
  Pty() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
    slave = ::open(ptsname(master), O_RDWR | O_NOCTTY);
  }
  ~Pty() {
    if (slave >= 0) ::close(slave);
    if (master >= 0) ::close(master);
  }
  termios settings() const {
    termios modes{};
    tcgetattr(slave, &modes);
    return modes;
  }
  int master = -1;
  int slave = -1;
};

bool same(const termios& first, const termios& second) {
  return first.c_iflag == second.c_iflag && first.c_oflag == second.c_oflag &&
         first.c_cflag == second.c_cflag && first.c_lflag == second.c_lflag &&
         std::memcmp(first.c_cc, second.c_cc, sizeof first.c_cc) == 0;
}

termios raw_two_stop_bits(termios modes) {
  cfmakeraw(&modes);
  modes.c_cflag |= CSTOPB | CLOCAL;
  cfsetispeed(&modes, B2400);
  cfsetospeed(&modes, B2400);
  return modes;
}

class TerminalGuardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(pty_.slave, 0);
    found_ = pty_.settings();
    ASSERT_NE(found_.c_lflag & ICANON, 0u);
  }
  Pty pty_;
  termios found_{};
};

TEST_F(TerminalGuardTest, WhatHoldsIsReadBackAndRestoreIsExact) {
  TerminalGuard guard;
  ASSERT_TRUE(guard.keep_terminal(pty_.slave));
  termios wanted = raw_two_stop_bits(found_);
  // A pseudo-terminal keeps 8 bits without parity when asked for 7 and even.
  wanted.c_cflag = (wanted.c_cflag & ~static_cast<tcflag_t>(CSIZE)) | CS7 | PARENB;
  const std::optional<HeldSettings> held = guard.apply(pty_.slave, wanted, 14400);
  ASSERT_TRUE(held);
  EXPECT_EQ(held->modes.c_cflag & (CSIZE | PARENB), static_cast<tcflag_t>(CS8));
  EXPECT_EQ(held->modes.c_lflag & ICANON, 0u);
  EXPECT_EQ(held->speed, 14400u);
  EXPECT_TRUE(same(held->modes, pty_.settings()));
  guard.restore();
  EXPECT_TRUE(same(pty_.settings(), found_));
  guard.restore();  // nothing kept any more: changes nothing
  EXPECT_TRUE(same(pty_.settings(), found_));
}

// The guard's own set goes to the kernel in one call: every field the
// kernel keeps must arrive as the C library's tcsetattr would send it.
TEST_F(TerminalGuardTest, TheSystemSetSendsWhatTheLibrarySends) {
  termios every_character = raw_two_stop_bits(found_);
  for (int index = 0; index < NCCS; ++index) {
    every_character.c_cc[index] = static_cast<cc_t>(index + 1);
  }
  every_character.c_iflag |= IXON | IXOFF | IUTF8;
  every_character.c_oflag |= OPOST | ONLCR;
  every_character.c_lflag |= ECHO | IEXTEN;
  termios input_speed_zero = raw_two_stop_bits(found_);
  // Input speed 0, "as the output", is the library's own mark in the flags.
  cfsetispeed(&input_speed_zero, 0);
  const struct {
    const char* what;
    termios wanted;
  } cases[] = {
      {"every field and control character", every_character},
      {"input speed as the output's", input_speed_zero},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    Pty other;
    ASSERT_GE(other.slave, 0);
    ASSERT_EQ(tcsetattr(other.slave, TCSANOW, &test.wanted), 0);
    ASSERT_EQ(system_terminal_calls().set(pty_.slave, &test.wanted), 0);
    EXPECT_TRUE(same(pty_.settings(), other.settings()));
    ASSERT_EQ(tcsetattr(pty_.slave, TCSANOW, &found_), 0);
  }
}

// A call refused outright leaves nothing of it in force; everything but the
// part the device cannot do must still hold, never a cooked terminal.
TEST_F(TerminalGuardTest, RefusedCallsFallBackToWhatTheDeviceTakes) {
  const struct {
    const char* what;
    TerminalScript script;
    bool raw;
    speed_t speed;
  } cases[] = {
      {"format refused", {.refuse_new_format = true}, true, B2400},
      {"first call fails", {.sets_to_fail = 1}, true, B2400},
      {"device gone for two calls",
       {.sets_to_fail = 2, .error = EIO},
       true,
       found_.c_cflag & CBAUD},
      {"every call fails", {.sets_to_fail = -1}, false, found_.c_cflag & CBAUD},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    TerminalGuard guard(scripted_terminal_calls(test.script));
    ASSERT_TRUE(guard.keep_terminal(pty_.slave));
    termios wanted = raw_two_stop_bits(found_);
    wanted.c_cflag = (wanted.c_cflag & ~static_cast<tcflag_t>(CSIZE)) | CS7;
    const std::optional<HeldSettings> held = guard.apply(pty_.slave, wanted);
    ASSERT_TRUE(held);
    EXPECT_EQ((held->modes.c_lflag & (ICANON | ECHO)) == 0, test.raw);
    EXPECT_EQ(cfgetospeed(&held->modes), test.speed);
    EXPECT_TRUE(same(held->modes, pty_.settings()));
    if (test.raw) {
      EXPECT_NE(held->modes.c_cflag & CLOCAL, 0u);
      // The format kept is the one found.
      EXPECT_EQ(held->modes.c_cflag & CSTOPB, found_.c_cflag & CSTOPB);
    }
    terminal_script() = {};
    guard.restore();
    EXPECT_TRUE(same(pty_.settings(), found_));
  }
}

TEST_F(TerminalGuardTest, ASpeedThatCannotBeSetByValueStaysStandard) {
  TerminalGuard guard(scripted_terminal_calls({.refuse_exact_speed = true}));
  ASSERT_TRUE(guard.keep_terminal(pty_.slave));
  const std::optional<HeldSettings> held =
      guard.apply(pty_.slave, raw_two_stop_bits(found_), 14400);
  ASSERT_TRUE(held);
  EXPECT_EQ(held->speed, 2400u);
  EXPECT_EQ(held->modes.c_lflag & ICANON, 0u);
  guard.restore();
}

TEST_F(TerminalGuardTest, SignalCleanupPutsBackTerminalAndStatusFlags) {
  const int flags = fcntl(pty_.slave, F_GETFL);
  {
    TerminalGuard guard;
    ASSERT_TRUE(guard.keep_status_flags(pty_.slave));
    ASSERT_TRUE(guard.keep_terminal(pty_.slave));
    guard.guard_against_signals();
    fcntl(pty_.slave, F_SETFL, flags | O_NONBLOCK);
    guard.apply(pty_.slave, raw_two_stop_bits(found_), 28800);
    run_cleanups();
    EXPECT_TRUE(same(pty_.settings(), found_));
    EXPECT_EQ(fcntl(pty_.slave, F_GETFL), flags);
    // Still kept after the cleanup ran: the guard's own restore repeats it.
  }
  EXPECT_TRUE(same(pty_.settings(), found_));
}

// A signal that comes while restore() is under way, just before its first
// call: the handler must still find the guard and put everything back.
TEST_F(TerminalGuardTest, ASignalInTheMiddleOfRestoreStillPutsEverythingBack) {
  const int flags = fcntl(pty_.slave, F_GETFL);
  for (const int signal_number : {SIGTERM, SIGINT, SIGUSR1}) {
    SCOPED_TRACE(signal_number);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      install_exit_signal_handlers();
      TerminalGuard guard(scripted_terminal_calls());
      guard.keep_status_flags(pty_.slave);
      guard.keep_terminal(pty_.slave);
      guard.guard_against_signals();
      fcntl(pty_.slave, F_SETFL, flags | O_NONBLOCK);
      if (!guard.apply(pty_.slave, raw_two_stop_bits(found_))) _exit(2);
      terminal_script().raise_before_set = terminal_script().sets + 1;
      terminal_script().signal_to_raise = signal_number;
      guard.restore();
      _exit(3);  // the signal's handler ends the child inside restore()
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(same(pty_.settings(), found_));
    EXPECT_EQ(fcntl(pty_.slave, F_GETFL), flags);
    tcsetattr(pty_.slave, TCSANOW, &found_);
    fcntl(pty_.slave, F_SETFL, flags);
  }
}

TEST(TerminalGuardNoTerminal, KeepsNothingOfAPipe) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  TerminalGuard guard;
  EXPECT_FALSE(guard.keep_terminal(ends[0]));
  EXPECT_FALSE(guard.keep_modem_lines(ends[0]));
  EXPECT_FALSE(guard.read(ends[0]));
  termios any{};
  EXPECT_FALSE(guard.apply(ends[0], any));
  EXPECT_TRUE(guard.keep_status_flags(ends[0]));
  EXPECT_FALSE(guard.keep_urgent_inline(ends[0]));
  ::close(ends[0]);
  ::close(ends[1]);
}

bool urgent_inline(int socket) {
  int on = -1;
  socklen_t length = sizeof on;
  if (getsockopt(socket, SOL_SOCKET, SO_OOBINLINE, &on, &length) != 0) return false;
  return on != 0;
}

// A socket's urgent data read in the stream goes back to its own place, by
// restore() and by a signal's cleanup alike.
TEST(TerminalGuardSocket, PutsBackWhereUrgentDataIsRead) {
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  const int on = 1;
  for (const bool by_signal : {false, true}) {
    SCOPED_TRACE(by_signal ? "signal cleanup" : "restore");
    TerminalGuard guard;
    ASSERT_TRUE(guard.keep_urgent_inline(ends[0]));
    guard.guard_against_signals();
    ASSERT_EQ(setsockopt(ends[0], SOL_SOCKET, SO_OOBINLINE, &on, sizeof on), 0);
    ASSERT_TRUE(urgent_inline(ends[0]));
    if (by_signal) {
      run_cleanups();
    } else {
      guard.restore();
    }
    EXPECT_FALSE(urgent_inline(ends[0]));
  }
  ::close(ends[0]);
  ::close(ends[1]);
}

// Every state beyond the guard's room is refused loudly, whichever kind it
// is, and what was kept before is still put back.
TEST_F(TerminalGuardTest, AStateBeyondTheRoomThrowsAndTheKeptOnesAreRestored) {
  const int flags = fcntl(pty_.slave, F_GETFL);
  const std::function<void(TerminalGuard&)> seventh[] = {
      [this](TerminalGuard& guard) { guard.keep_terminal(pty_.slave); },
      [this](TerminalGuard& guard) { guard.keep_modem_lines(pty_.slave); },
      [this](TerminalGuard& guard) { guard.keep_status_flags(pty_.slave); },
      [this](TerminalGuard& guard) { guard.keep_urgent_inline(pty_.slave); },
  };
  for (const auto& keep : seventh) {
    {
      TerminalGuard guard;
      ASSERT_TRUE(guard.keep_terminal(pty_.slave));
      for (int kept = 1; kept < 6; ++kept) ASSERT_TRUE(guard.keep_status_flags(pty_.slave));
      EXPECT_THROW(keep(guard), std::length_error);
      termios raw = found_;
      cfmakeraw(&raw);
      ASSERT_TRUE(guard.apply(pty_.slave, raw));
      ASSERT_EQ(fcntl(pty_.slave, F_SETFL, flags | O_NONBLOCK), 0);
    }
    EXPECT_TRUE(same(pty_.settings(), found_));
    EXPECT_EQ(fcntl(pty_.slave, F_GETFL), flags);
  }
}

}  // namespace
}  // namespace vantorix
