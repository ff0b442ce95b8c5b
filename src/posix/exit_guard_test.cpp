// Tests of the exit guard: cleanups run once, newest first, and every ending
// signal runs them, then the report, and ends the process with the exit code
// of the role.
#include "posix/exit_guard.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace vantorix {
namespace {

void record(void* context) noexcept {
  static_cast<std::string*>(context)->push_back('x');
}

struct Marker {
  std::string* log;
  char letter;
};

void append_letter(void* context) noexcept {
  auto* marker = static_cast<Marker*>(context);
  marker->log->push_back(marker->letter);
}

TEST(ExitGuard, RunsEachRegisteredCleanupOnceNewestFirst) {
  std::string log;
  Marker a{&log, 'a'};
  Marker b{&log, 'b'};
  Marker c{&log, 'c'};
  register_cleanup(append_letter, &a);
  const int second = register_cleanup(append_letter, &b);
  register_cleanup(append_letter, &c);
  unregister_cleanup(second);
  run_cleanups();
  EXPECT_EQ(log, "ca");
  run_cleanups();
  EXPECT_EQ(log, "ca");
}

// A registration into a slot freed earlier is still the newest, and runs
// before every cleanup registered before it.
TEST(ExitGuard, AReusedSlotRunsInTheOrderOfItsRegistration) {
  std::string log;
  Marker a{&log, 'a'};
  Marker b{&log, 'b'};
  Marker c{&log, 'c'};
  Marker d{&log, 'd'};
  Marker e{&log, 'e'};
  const int first = register_cleanup(append_letter, &a);
  const int second = register_cleanup(append_letter, &b);
  register_cleanup(append_letter, &c);
  unregister_cleanup(first);
  unregister_cleanup(second);
  EXPECT_EQ(register_cleanup(append_letter, &d), first);
  EXPECT_EQ(register_cleanup(append_letter, &e), second);
  run_cleanups();
  EXPECT_EQ(log, "edc");
}

TEST(ExitGuard, AFullTableSaysSoAndFreedSlotsAreReused) {
  std::string log;
  std::vector<int> handles;
  for (int i = 0; i < 1000; ++i) {
    const int handle = register_cleanup(record, &log);
    if (handle < 0) break;
    handles.push_back(handle);
  }
  ASSERT_LT(handles.size(), 1000u);
  EXPECT_EQ(register_cleanup(record, &log), -1);
  unregister_cleanup(handles.back());
  EXPECT_EQ(register_cleanup(record, &log), handles.back());
  run_cleanups();
  EXPECT_EQ(log.size(), handles.size());
  unregister_cleanup(-1);  // harmless, as is a handle out of range
  unregister_cleanup(1 << 20);
}

void write_to_pipe(void* context) noexcept {
  [[maybe_unused]] auto ignored = ::write(*static_cast<int*>(context), "c", 1);
}

void report_to_pipe(int signal_number, void* context) noexcept {
  const char byte = static_cast<char>(signal_number);
  [[maybe_unused]] auto ignored = ::write(*static_cast<int*>(context), &byte, 1);
}

// A child that installs the handlers with the given exit, reports and
// cleans up into a pipe, and raises the signal; what it wrote up to its end,
// and how it ended. Its core dump is off: some of these signals make one.
struct SignalledChild {
  std::string written;
  int status = 0;
};

// held: the handlers go in as a visit's start puts them, and the child
// writes "h" after the signal, before the rest of the handlers go in.
SignalledChild raise_in_child(int signal_number, SignalExit way, bool held = false) {
  SignalledChild result;
  int channel[2];
  if (::pipe(channel) != 0) {
    ADD_FAILURE() << "no pipe";
    return result;
  }
  const pid_t child = ::fork();
  if (child < 0) {
    ADD_FAILURE() << "no fork";
    return result;
  }
  if (child == 0) {
    ::close(channel[0]);
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    if (held) {
      install_fault_handlers_holding_the_rest();
    } else {
      install_exit_signal_handlers();
    }
    set_signal_exit(way);
    set_signal_report(report_to_pipe, &channel[1]);
    register_cleanup(write_to_pipe, &channel[1]);
    ::raise(signal_number);
    if (held) {
      [[maybe_unused]] auto ignored = ::write(channel[1], "h", 1);
      install_held_signal_handlers();
    }
    ::_exit(3);  // not reached when the handler ends the process
  }
  ::close(channel[1]);
  char byte = 0;
  while (::read(channel[0], &byte, 1) == 1) result.written.push_back(byte);
  ::close(channel[0]);
  if (::waitpid(child, &result.status, 0) != child) ADD_FAILURE() << "the child was not waited for";
  return result;
}

// Every signal that would end the process runs the cleanups first, then the
// report with the signal's number, and exits with the code the role asked
// for: 0, or 128 plus the signal's number.
TEST(ExitGuard, EndingSignalsRunTheCleanupsThenTheReportAndExitAsTold) {
  std::vector<int> signals = {SIGINT,  SIGTERM,   SIGHUP,  SIGQUIT, SIGALRM, SIGUSR1,
                              SIGUSR2, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR};
#ifdef SIGSTKFLT
  signals.push_back(SIGSTKFLT);
#endif
  for (const SignalExit way : {SignalExit::zero, SignalExit::signal_number}) {
    for (const int signal_number : signals) {
      SCOPED_TRACE(signal_number);
      const SignalledChild child = raise_in_child(signal_number, way);
      EXPECT_EQ(child.written, std::string("c") + static_cast<char>(signal_number));
      const int status = child.status;
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), way == SignalExit::zero ? 0 : 128 + signal_number);
    }
  }
}

// The fault signals, the CPU limit and the real-time signals run the
// cleanups and the report as well, then end the process by the signal
// itself, whatever exit code the role chose for the others.
TEST(ExitGuard, DefaultEndSignalsRunTheCleanupsThenTheReportAndEndByTheSignal) {
  const std::vector<int> signals = {SIGSEGV, SIGBUS,  SIGILL,   SIGFPE,       SIGABRT, SIGTRAP,
                                    SIGSYS,  SIGXCPU, SIGRTMIN, SIGRTMIN + 3, SIGRTMAX};
  for (const int signal_number : signals) {
    SCOPED_TRACE(signal_number);
    const SignalledChild child = raise_in_child(signal_number, SignalExit::signal_number);
    EXPECT_EQ(child.written, std::string("c") + static_cast<char>(signal_number));
    const int status = child.status;
    ASSERT_TRUE(WIFSIGNALED(status)) << "exited with " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), signal_number);
  }
}

// At a visit's start a fault is handled at once; every other signal waits
// until the rest of the handlers are in, and then acts as it would have.
TEST(ExitGuard, AVisitsStartHoldsEverySignalButTheFaultsUntilTheRestOfTheHandlersAreIn) {
  struct Case {
    int signal_number;
    std::string written;
    bool by_signal;  // ends by the signal itself, else exits
    int exit_code;
  };
  const std::vector<Case> cases = {
      {SIGTERM, std::string("hc") + static_cast<char>(SIGTERM), false, 128 + SIGTERM},
      {SIGHUP, std::string("hc") + static_cast<char>(SIGHUP), false, 128 + SIGHUP},
      {SIGXCPU, std::string("hc") + static_cast<char>(SIGXCPU), true, 0},
      {SIGRTMIN + 2, std::string("hc") + static_cast<char>(SIGRTMIN + 2), true, 0},
      {SIGSEGV, std::string("c") + static_cast<char>(SIGSEGV), true, 0},
      {SIGABRT, std::string("c") + static_cast<char>(SIGABRT), true, 0},
      // Ignored once its action is in: the start goes on.
      {SIGPIPE, "h", false, 3},
  };
  for (const Case& expected : cases) {
    SCOPED_TRACE(expected.signal_number);
    const SignalledChild child =
        raise_in_child(expected.signal_number, SignalExit::signal_number, true);
    EXPECT_EQ(child.written, expected.written);
    if (expected.by_signal) {
      ASSERT_TRUE(WIFSIGNALED(child.status)) << "exited with " << WEXITSTATUS(child.status);
      EXPECT_EQ(WTERMSIG(child.status), expected.signal_number);
    } else {
      ASSERT_TRUE(WIFEXITED(child.status));
      EXPECT_EQ(WEXITSTATUS(child.status), expected.exit_code);
    }
  }
}

// In a visit SIGHUP is the player's hang-up: it ends nothing and runs no
// cleanup, but raises the flag and wakes a wait on the descriptor; once the
// visit is over it ends the program again.
TEST(ExitGuard, SIGHUPLeftToTheLineIsAFlagUntilTheProgramTakesItBack) {
  int channel[2];
  ASSERT_EQ(::pipe(channel), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(channel[0]);
    install_exit_signal_handlers();
    set_signal_exit(SignalExit::signal_number);
    register_cleanup(write_to_pipe, &channel[1]);
    leave_hang_up_to_the_line();
    const int descriptor = hang_up_descriptor();
    if (descriptor < 0 || hang_up_signalled()) ::_exit(4);
    ::raise(SIGHUP);
    pollfd ready{descriptor, POLLIN, 0};
    if (!hang_up_signalled() || ::poll(&ready, 1, 0) != 1) ::_exit(5);
    [[maybe_unused]] auto ignored = ::write(channel[1], "f", 1);
    end_program_on_hang_up();
    ::raise(SIGHUP);
    ::_exit(6);  // not reached
  }
  ::close(channel[1]);
  std::string written;
  char byte = 0;
  while (::read(channel[0], &byte, 1) == 1) written.push_back(byte);
  ::close(channel[0]);
  EXPECT_EQ(written, "fc");
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGHUP);
}

// A visit leaves SIGHUP to the line while its start holds the signals: the
// hang-up that came then is the player's once the handlers are in.
TEST(ExitGuard, AHangUpHeldAtTheStartIsThePlayersOnceTheHandlersAreIn) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    install_fault_handlers_holding_the_rest();
    set_signal_exit(SignalExit::signal_number);
    leave_hang_up_to_the_line();
    ::raise(SIGHUP);
    if (hang_up_signalled()) ::_exit(4);
    install_held_signal_handlers();
    ::_exit(hang_up_signalled() ? 0 : 5);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The pipe is made when the wait first asks for it; a hang-up that came
// before that still wakes the wait.
TEST(ExitGuard, AHangUpBeforeTheWaitAskedForItsPipeStillMakesItReadable) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    install_exit_signal_handlers();
    leave_hang_up_to_the_line();
    ::raise(SIGHUP);
    const int descriptor = hang_up_descriptor();
    if (descriptor < 0 || !hang_up_signalled()) ::_exit(4);
    pollfd ready{descriptor, POLLIN, 0};
    ::_exit(::poll(&ready, 1, 0) == 1 ? 0 : 5);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(ExitGuard, ExitCodeOnSignalFollowsTheRole) {
  set_signal_exit(SignalExit::signal_number);
  EXPECT_EQ(exit_code_on_signal(SIGTERM), 143);
  EXPECT_EQ(exit_code_on_signal(SIGINT), 130);
  set_signal_exit(SignalExit::zero);
  EXPECT_EQ(exit_code_on_signal(SIGTERM), 0);
}

TEST(ExitGuard, SignalNamesForTheLog) {
  const struct {
    int signal_number;
    std::string name;
  } cases[] = {
      {SIGTERM, "SIGTERM"},
      {SIGHUP, "SIGHUP"},
      {SIGVTALRM, "SIGVTALRM"},
      {SIGXFSZ, "SIGXFSZ"},
      {SIGRTMIN, "SIGRTMIN"},
      {SIGRTMIN + 3, "SIGRTMIN+3"},
      {SIGSEGV, "SIGSEGV"},
      {SIGXCPU, "SIGXCPU"},
      {SIGRTMAX, "SIGRTMIN+" + std::to_string(SIGRTMAX - SIGRTMIN)},
      {0, "signal 0"},
  };
  for (const auto& test : cases) {
    char out[32];
    const std::size_t length = signal_name(test.signal_number, out, sizeof out);
    EXPECT_EQ(std::string(out, length), test.name);
  }
  char small[4];
  EXPECT_EQ(std::string(small, signal_name(SIGTERM, small, sizeof small)), "SIGT");
  EXPECT_EQ(std::string(small, signal_name(SIGRTMIN + 12, small, sizeof small)), "SIGR");
}

// A write past the file-size limit must fail as a write, not end the
// program with its terminals unrestored.
TEST(ExitGuard, TheFileSizeSignalIsIgnored) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    install_exit_signal_handlers();
    ::raise(SIGXFSZ);
    ::_exit(7);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);
}

TEST(ExitGuard, AWriteToAClosedPipeFailsInsteadOfKilling) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    install_exit_signal_handlers();
    int channel[2];
    if (::pipe(channel) != 0) ::_exit(2);
    ::close(channel[0]);
    const bool failed_with_epipe = ::write(channel[1], "x", 1) < 0 && errno == EPIPE;
    ::_exit(failed_with_epipe ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace vantorix
