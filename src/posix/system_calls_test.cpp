// The host's wrappers: a call cut short by a signal is made again, a write
// the host takes in pieces is finished (or given up with the reason), a file
// this layer opens never takes a standard stream's place, and the failure
// kind of each errno value.
#include "posix/system_calls.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <utility>

namespace vantorix {
namespace {

std::atomic<int> signals_taken{0};
void take_signal(int) {
  signals_taken.fetch_add(1);
}

// Sends SIGUSR1, caught without SA_RESTART, to the thread that made this
// every few milliseconds until it goes; after `signals_before_byte` of them
// (negative: never) writes one byte to `descriptor`. A call that waits
// meanwhile is cut short by one of them, however slow the machine.
class SignalsWhileWaiting {
 public:
  SignalsWhileWaiting(int descriptor, int signals_before_byte) {
    struct sigaction action{};
    action.sa_handler = take_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(SIGUSR1, &action, &saved_);
    sender_ = std::thread([this, target = pthread_self(), descriptor, signals_before_byte] {
      for (int sent = 0; !stop_.load(); ++sent) {
        if (sent == signals_before_byte) {
          const char byte = 'k';
          EXPECT_EQ(::write(descriptor, &byte, 1), 1);
        }
        pthread_kill(target, SIGUSR1);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
  }
  ~SignalsWhileWaiting() {
    stop_.store(true);
    sender_.join();
    sigaction(SIGUSR1, &saved_, nullptr);
  }
  SignalsWhileWaiting(const SignalsWhileWaiting&) = delete;
  SignalsWhileWaiting& operator=(const SignalsWhileWaiting&) = delete;

 private:
  struct sigaction saved_{};
  std::atomic<bool> stop_{false};
  std::thread sender_;
};

struct Pipe {
  int ends[2] = {-1, -1};
  Pipe() { EXPECT_EQ(::pipe(ends), 0); }
  ~Pipe() {
    for (int end : ends) {
      if (end >= 0) ::close(end);
    }
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  void close_end(int which) {
    ::close(ends[which]);
    ends[which] = -1;
  }
};

TEST(SystemCalls, AReadCutShortBySignalsIsMadeAgainUntilTheByteComes) {
  Pipe pipe;
  char byte = 0;
  {
    // The fixture does cut a plain read short.
    SignalsWhileWaiting signals(pipe.ends[1], -1);
    errno = 0;
    EXPECT_EQ(::read(pipe.ends[0], &byte, 1), -1);
    EXPECT_EQ(errno, EINTR);
  }
  const int before = signals_taken.load();
  {
    SignalsWhileWaiting signals(pipe.ends[1], 10);
    EXPECT_EQ(robust_read(pipe.ends[0], &byte, 1), 1);
  }
  EXPECT_EQ(byte, 'k');
  EXPECT_GE(signals_taken.load() - before, 10);
}

TEST(SystemCalls, APollCutShortBySignalsWaitsOnForTheByte) {
  Pipe pipe;
  SignalsWhileWaiting signals(pipe.ends[1], 10);
  pollfd ready{pipe.ends[0], POLLIN, 0};
  EXPECT_EQ(robust_poll(&ready, 1, 60'000), 1);
  EXPECT_TRUE(ready.revents & POLLIN);
}

// Restores the action for SIGPIPE, ignored while a test writes to a pipe
// nobody reads.
class PipeSignalIgnored {
 public:
  PipeSignalIgnored() { saved_ = ::signal(SIGPIPE, SIG_IGN); }
  ~PipeSignalIgnored() { ::signal(SIGPIPE, saved_); }
  PipeSignalIgnored(const PipeSignalIgnored&) = delete;
  PipeSignalIgnored& operator=(const PipeSignalIgnored&) = delete;

 private:
  void (*saved_)(int) = SIG_DFL;
};

TEST(SystemCalls, AWriteIsFinishedInPiecesOrGivenUpWithItsReason) {
  // `late`: the reader starts only once signals have cut the wait for room
  // short a few times.
  enum class Reader { drains, late, none, gone };
  const struct {
    const char* what;
    Reader reader;
    int stall_milliseconds;
    int result;
  } cases[] = {
      {"a reader that takes a pipe's room at a time", Reader::drains, 60'000, 0},
      {"a reader that comes after signals cut the wait short", Reader::late, 60'000, 0},
      {"nobody reading, no wait", Reader::none, 0, EAGAIN},
      {"nobody reading, a short wait", Reader::none, 20, EAGAIN},
      {"the reading end closed", Reader::gone, 60'000, EPIPE},
  };
  PipeSignalIgnored ignored;
  // Many times a pipe's room, so that the host takes it in pieces.
  std::string bytes(1 << 20, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 % 251);
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    Pipe pipe;
    ASSERT_EQ(::fcntl(pipe.ends[1], F_SETFL, O_NONBLOCK), 0);
    std::string received;
    std::optional<SignalsWhileWaiting> signals;
    if (test.reader == Reader::late) signals.emplace(-1, -1);
    std::thread reader;
    if (test.reader == Reader::drains || test.reader == Reader::late) {
      reader = std::thread([&, before = signals_taken.load()] {
        while (test.reader == Reader::late && signals_taken.load() - before < 10) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        char chunk[4096];
        ssize_t got;
        while ((got = robust_read(pipe.ends[0], chunk, sizeof chunk)) > 0) {
          received.append(chunk, static_cast<std::size_t>(got));
        }
      });
    } else if (test.reader == Reader::gone) {
      pipe.close_end(0);
    }
    EXPECT_EQ(write_all(pipe.ends[1], bytes, test.stall_milliseconds), test.result);
    pipe.close_end(1);
    if (reader.joinable()) {
      reader.join();
      EXPECT_TRUE(received == bytes) << received.size() << " of " << bytes.size() << " bytes";
    }
  }
}

TEST(SystemCalls, AFileOpenedWithAStandardStreamClosedTakesNoneOfTheirPlaces) {
  const int saved = ::dup(STDIN_FILENO);
  ASSERT_GE(saved, 0);
  ::close(STDIN_FILENO);
  const int fd = robust_open("/dev/null", O_RDONLY);
  const int flags = fd >= 0 ? ::fcntl(fd, F_GETFD) : -1;
  ::dup2(saved, STDIN_FILENO);
  ::close(saved);
  EXPECT_GT(fd, STDERR_FILENO);
  EXPECT_TRUE(flags >= 0 && (flags & FD_CLOEXEC) != 0);
  if (fd >= 0) ::close(fd);
}

TEST(SystemCalls, AFlushTheHostCannotMakeIsNoFailureAndACloseSaysWhy) {
  Pipe pipe;
  // A pipe cannot be flushed to a disk (EINVAL): as safe as it gets.
  EXPECT_EQ(robust_fsync(pipe.ends[1]), 0);
  EXPECT_EQ(robust_fsync(-1), EBADF);
  EXPECT_EQ(robust_close(-1), EBADF);
  EXPECT_EQ(robust_close(pipe.ends[1]), 0);
  pipe.ends[1] = -1;
}

TEST(SystemCalls, ACallThatOnlySucceedsOrFailsReturnsTheErrnoOfItsFailure) {
  const struct {
    const char* what;
    int (*call)(int descriptor);
  } cases[] = {
      {"write_all", [](int fd) { return write_all(fd, "k"); }},
      {"robust_fsync", [](int fd) { return robust_fsync(fd); }},
      {"robust_close", [](int fd) { return robust_close(fd); }},
      {"robust_flock", [](int fd) { return robust_flock(fd, LOCK_EX | LOCK_NB); }},
      {"robust_ofd_lock", [](int fd) { return robust_ofd_lock(fd, F_RDLCK, false); }},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    errno = 0;
    EXPECT_EQ(test.call(-1), EBADF);
    EXPECT_EQ(errno, EBADF);
  }
}

TEST(FailureKindFromErrno, MapsHostErrorsToTheFailureTexts) {
  const std::pair<int, FailureKind> cases[] = {
      {ENOENT, FailureKind::file_not_found},
      {ENOTDIR, FailureKind::path_not_found},
      {EACCES, FailureKind::permission_denied},
      {EPERM, FailureKind::permission_denied},
      {EROFS, FailureKind::permission_denied},
      {EBUSY, FailureKind::permission_denied},
      {ETXTBSY, FailureKind::permission_denied},
      {ENOSPC, FailureKind::disk_full},
      {EDQUOT, FailureKind::disk_full},
      {EFBIG, FailureKind::disk_full},
      {EIO, FailureKind::device_io},
      {ENAMETOOLONG, FailureKind::bad_file_name},
      {EINVAL, FailureKind::bad_file_name},
      {EILSEQ, FailureKind::bad_file_name},
      {EMFILE, FailureKind::too_many_files},
      {ENFILE, FailureKind::too_many_files},
      {EISDIR, FailureKind::path_file_access},
      {ELOOP, FailureKind::path_file_access},
      {EEXIST, FailureKind::path_file_access},
      {0, FailureKind::path_file_access},
  };
  for (const auto& [error_number, kind] : cases) {
    EXPECT_EQ(failure_kind_from_errno(error_number), kind) << error_number;
  }
}

}  // namespace
}  // namespace vantorix
