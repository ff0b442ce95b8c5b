// Tests of the exit guard: cleanups run once, newest first, and every ending
// signal runs them and ends the process with exit code 0.
#include "core/exit_guard.h"

#include <gtest/gtest.h>
#include <signal.h>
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
  // The slots are walked from the highest down: c, then the emptied slot of b, then a.
  EXPECT_EQ(log, "ca");
  run_cleanups();
  EXPECT_EQ(log, "ca");
}

TEST(ExitGuard, AFullTableSaysSoAndFreedSlotsAreReused) {
  std::string log;
  std::vector<int> handles;
  // The bound only keeps the loop finite; it is meant to end at the first -1, which the assertion
  // below checks.
  for (int i = 0; i < 1000; ++i) {
    const int handle = register_cleanup(record, &log);
    if (handle < 0) break;
    handles.push_back(handle);
  }
  ASSERT_LT(handles.size(), 1000u);
  EXPECT_EQ(register_cleanup(record, &log), -1);
  unregister_cleanup(handles.back());
  // The slot just freed is the only free one, so the same handle must come back.
  EXPECT_EQ(register_cleanup(record, &log), handles.back());
  run_cleanups();
  // One 'x' for each slot: the refilled slot counts once, and the refused registration adds
  // nothing.
  EXPECT_EQ(log.size(), handles.size());
  unregister_cleanup(-1);  // harmless, as is a handle out of range
  unregister_cleanup(1 << 20);
}

// Sends one byte from inside the signal handler, where write is allowed.
void write_to_pipe(void* context) noexcept {
  [[maybe_unused]] auto ignored = ::write(*static_cast<int*>(context), "c", 1);
}

TEST(ExitGuard, EndingSignalsRunTheCleanupsAndExitWithZero) {
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(signal_number);
    // The child has its own copy of memory, so a pipe carries the proof that its cleanup ran.
    int channel[2];
    ASSERT_EQ(::pipe(channel), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(channel[0]);
      // Installed in the child only, which leaves the test process's own signal handling as it
      // was.
      install_exit_signal_handlers();
      register_cleanup(write_to_pipe, &channel[1]);
      ::raise(signal_number);
      ::_exit(3);  // not reached when the handler ends the process
    }
    ::close(channel[1]);
    char byte = 0;
    // With the write end closed here too, a child that dies without writing gives 0 at once
    // instead of a read that waits forever.
    EXPECT_EQ(::read(channel[0], &byte, 1), 1);
    ::close(channel[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // False for a child killed by the signal itself; an exit code of 3 would mean that raise
    // returned.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

TEST(ExitGuard, AWriteToAClosedPipeFailsInsteadOfKilling) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    install_exit_signal_handlers();
    int channel[2];
    // A code of its own, to tell a failed setup from a failed check, which gives 1.
    if (::pipe(channel) != 0) ::_exit(2);
    ::close(channel[0]);
    // With no read end left, this write raises SIGPIPE, which would kill the child if it were not
    // ignored.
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
