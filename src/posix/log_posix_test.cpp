// The host's failures as the log tells them, a log that takes everything and
// prints nothing, and the system log writer: its lines as the system log
// takes them, on a socket of the test's own, and the lines a signal's handler
// sends.
#include "posix/log_posix.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/log.h"
#include "posix/exit_guard.h"
#include "posix/file_system_posix.h"
#include "testing/system_log_line.h"
#include "testing/task_figures.h"

namespace vantorix {
namespace {

TEST(Log, HostFailuresCarryTheirOwnText) {
  PosixFileSystem files([](std::string_view name) {
    return name == "VANTORIX_DRIVE_P" ? std::optional<std::string>("/proc") : std::nullopt;
  });
  try {
    files.read_file("Q:\\LORD\\info.3");
    FAIL() << "an unmapped drive was read";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.kind(), FailureKind::path_not_found);
    EXPECT_EQ(failure.system_text(), "VANTORIX_DRIVE_Q is not set");
  }
  // The kernel refuses any new file in /proc, root or not.
  try {
    files.write_file("P:\\vantorix-log-test", "text");
    FAIL() << "a file was made in /proc";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.system_text(), "No such file or directory");
  }
}

// What the process writes on its standard output and standard error while
// one of these lives, the descriptors themselves redirected to a file.
class CapturedOutput {
 public:
  CapturedOutput() {
    std::fflush(stdout);
    std::fflush(stderr);
    file_ = std::tmpfile();
    if (file_ == nullptr) throw std::runtime_error("tmpfile");
    saved_[0] = ::dup(STDOUT_FILENO);
    saved_[1] = ::dup(STDERR_FILENO);
    ::dup2(::fileno(file_), STDOUT_FILENO);
    ::dup2(::fileno(file_), STDERR_FILENO);
  }
  ~CapturedOutput() {
    restore();
    std::fclose(file_);
  }
  CapturedOutput(const CapturedOutput&) = delete;
  CapturedOutput& operator=(const CapturedOutput&) = delete;

  // Puts the descriptors back and gives what was written meanwhile.
  std::string finish() {
    restore();
    std::string text;
    std::rewind(file_);
    for (int c = std::fgetc(file_); c != EOF; c = std::fgetc(file_)) text += static_cast<char>(c);
    return text;
  }

 private:
  void restore() {
    if (saved_[0] < 0) return;
    std::fflush(stdout);
    std::fflush(stderr);
    ::dup2(saved_[0], STDOUT_FILENO);
    ::dup2(saved_[1], STDERR_FILENO);
    ::close(saved_[0]);
    ::close(saved_[1]);
    saved_[0] = saved_[1] = -1;
  }

  std::FILE* file_ = nullptr;
  int saved_[2] = {-1, -1};
};

TEST(Log, NoLogTakesEverythingAndPrintsNothing) {
  CapturedOutput output;
  no_log().info("a");
  no_log().warning("b");
  no_log().error("c");
  no_log().flush();
  EXPECT_EQ(output.finish(), "");
}

TEST(SyslogLog, TheSocketIsTheSystemLogsUnlessNamed) {
  const struct {
    std::optional<std::string> value;
    std::string path;
  } cases[] = {
      {std::nullopt, "/dev/log"},
      {"", "/dev/log"},
      {"/run/board/log", "/run/board/log"},
  };
  for (const auto& test : cases) {
    const Environment environment = [&](std::string_view name) {
      return name == "VANTORIX_LOG_SOCKET" ? test.value : std::nullopt;
    };
    EXPECT_EQ(log_socket_path(environment), test.path);
  }
}

TEST(SyslogLog, LocalTimeWithoutTheLibrary) {
  const long kOffsets[] = {0, 3600, -5 * 3600, 5 * 3600 + 1800, 14 * 3600, -12 * 3600};
  const std::int64_t kMoments[] = {
      0,
      951782400 /* 2000-02-29 */,
      951868799,
      1709164800 /* 2024-02-29 */,
      1735689599 /* 2024-12-31 23:59:59 */,
      1798156355,
      4102444800 /* 2100-01-01 */,
      -86401,
  };
  for (const long offset : kOffsets) {
    for (const std::int64_t moment : kMoments) {
      SCOPED_TRACE(std::to_string(moment) + " " + std::to_string(offset));
      const time_t shifted = static_cast<time_t>(moment + offset);
      tm expected{};
      ASSERT_NE(gmtime_r(&shifted, &expected), nullptr);
      const LogTime time = log_time(moment, offset);
      EXPECT_EQ(time.month, expected.tm_mon);
      EXPECT_EQ(time.day, expected.tm_mday);
      EXPECT_EQ(time.hour, expected.tm_hour);
      EXPECT_EQ(time.minute, expected.tm_min);
      EXPECT_EQ(time.second, expected.tm_sec);
    }
  }
}

TEST(SyslogLog, TheHeadOfALineIsTheSystemLogsOwn) {
  const LogTime early{11, 5, 9, 2, 3};
  const LogTime late{0, 31, 23, 59, 58};
  const struct {
    int priority;
    const LogTime* time;
    int pid;
    std::string head;
  } cases[] = {
      {14, &early, 1234, "<14>Dec  5 09:02:03 vantorix[1234]: "},
      {12, &late, 7, "<12>Jan 31 23:59:58 vantorix[7]: "},
      {11, nullptr, 4194304, "<11>vantorix[4194304]: "},
  };
  for (const auto& test : cases) {
    char out[64];
    const std::size_t length = log_line_head(out, sizeof out, test.priority, test.time, test.pid);
    EXPECT_EQ(std::string(out, length), test.head);
  }
  // Compared with the C library's own rendering of the same moment.
  const time_t now = ::time(nullptr);
  tm local{};
  ASSERT_NE(localtime_r(&now, &local), nullptr);
  char expected[64];
  const std::size_t expected_length = strftime(expected, sizeof expected, "<14>%h %e %T ", &local);
  const LogTime time = log_time(now, local.tm_gmtoff);
  char out[64];
  const std::size_t length = log_line_head(out, sizeof out, 14, &time, 1);
  EXPECT_EQ(std::string(out, length), std::string(expected, expected_length) + "vantorix[1]: ");
  char small[6];
  EXPECT_EQ(std::string(small, log_line_head(small, sizeof small, 14, &time, 1)),
            "<14>" + std::string(expected + 4, 2));
}

// A socket in a fresh directory standing in for /dev/log.
class LogReceiver {
 public:
  explicit LogReceiver(int type = SOCK_DGRAM) {
    char pattern[] = "/tmp/vantorix-log-XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp");
    directory_ = pattern;
    path_ = directory_ + "/log";
    bind_socket(type);
  }
  ~LogReceiver() {
    if (accepted_ >= 0) ::close(accepted_);
    ::close(socket_);
    std::filesystem::remove_all(directory_);
  }
  LogReceiver(const LogReceiver&) = delete;
  LogReceiver& operator=(const LogReceiver&) = delete;

  const std::string& path() const { return path_; }

  // The log's socket taken away and made again, as a restarted log does.
  void restart() {
    ::close(socket_);
    ::unlink(path_.c_str());
    bind_socket(SOCK_DGRAM);
  }

  // The next datagram, or nothing within the time.
  std::optional<std::string> next(int milliseconds = 5000) {
    pollfd watched{socket_, POLLIN, 0};
    if (::poll(&watched, 1, milliseconds) != 1) return std::nullopt;
    char buffer[8192];
    const ssize_t got = ::recv(socket_, buffer, sizeof buffer, 0);
    if (got < 0) return std::nullopt;
    return std::string(buffer, static_cast<std::size_t>(got));
  }

  // What a stream client sent, until it holds `lines` NULs or the time is up.
  std::string stream_text(std::size_t lines) {
    if (accepted_ < 0) accepted_ = ::accept(socket_, nullptr, nullptr);
    std::string text;
    pollfd watched{accepted_, POLLIN, 0};
    while (std::count(text.begin(), text.end(), '\0') < static_cast<long>(lines) &&
           ::poll(&watched, 1, 5000) == 1) {
      char buffer[4096];
      const ssize_t got = ::read(accepted_, buffer, sizeof buffer);
      if (got <= 0) break;
      text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
  }

 private:
  void bind_socket(int type) {
    socket_ = ::socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
    if (::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      throw std::runtime_error("bind " + path_);
    }
    if (type == SOCK_STREAM) ::listen(socket_, 4);
  }

  std::string directory_;
  std::string path_;
  int socket_ = -1;
  int accepted_ = -1;
};

using testing::system_log_text;

TEST(SyslogLog, LinesAreHeldUntilFlushedThenSentOneADatagram) {
  LogReceiver receiver;
  SyslogLog log(receiver.path());
  log.info("node 3: visit start");
  log.warning("a %s and %n stay text");
  log.error("control \x1b byte");
  EXPECT_EQ(receiver.next(100), std::nullopt);
  log.flush();
  const int pid = static_cast<int>(::getpid());
  const std::vector<std::pair<int, std::string>> expected = {
      {14, "node 3: visit start"},
      {12, "a %s and %n stay text"},
      {11, "control \\x1B byte"},
  };
  for (const auto& [priority, text] : expected) {
    const std::optional<std::string> line = receiver.next();
    ASSERT_TRUE(line);
    EXPECT_EQ(system_log_text(*line, priority, pid), text) << *line;
  }
  log.flush();  // nothing held: nothing sent twice
  EXPECT_EQ(receiver.next(100), std::nullopt);
  // A long line goes whole.
  log.info(std::string(5000, 'x'));
  log.flush();
  const std::optional<std::string> long_line = receiver.next();
  ASSERT_TRUE(long_line);
  EXPECT_EQ(system_log_text(*long_line, 14, pid), std::string(5000, 'x'));
}

// What the board check tells of the log: a socket a log listens on, of
// either kind, is reached; a path where nothing listens, or none, is not.
TEST(SyslogLog, TellsWhetherALogListens) {
  for (const int type : {SOCK_DGRAM, SOCK_STREAM}) {
    LogReceiver receiver(type);
    SyslogLog log(receiver.path());
    EXPECT_TRUE(log.reaches_a_log()) << type;
  }
  char pattern[] = "/tmp/vantorix-nolog-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string missing = std::string(pattern) + "/log";
  EXPECT_FALSE(SyslogLog(missing).reaches_a_log());
  // A file where the socket should be.
  std::FILE* file = std::fopen(missing.c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fclose(file);
  EXPECT_FALSE(SyslogLog(missing).reaches_a_log());
  ::unlink(missing.c_str());
  ::rmdir(pattern);
  EXPECT_FALSE(SyslogLog(std::string(200, 'x')).reaches_a_log());  // too long for an address
}

TEST(SyslogLog, ALogRestartedInBetweenStillGetsTheNextLine) {
  LogReceiver receiver;
  SyslogLog log(receiver.path());
  log.info("before");
  log.flush();
  ASSERT_TRUE(receiver.next());
  receiver.restart();
  log.info("after");
  log.flush();
  const std::optional<std::string> line = receiver.next();
  ASSERT_TRUE(line);
  EXPECT_NE(line->find("vantorix["), std::string::npos);
  EXPECT_EQ(line->substr(line->size() - 7), ": after");
}

TEST(SyslogLog, ALogThatTakesAStreamGetsEachLineEndedByNul) {
  LogReceiver receiver(SOCK_STREAM);
  SyslogLog log(receiver.path());
  log.info("one");
  log.info("two");
  log.flush();
  const std::string text = receiver.stream_text(2);
  const std::size_t end = text.find('\0');
  ASSERT_NE(end, std::string::npos) << text;
  EXPECT_EQ(text.substr(end - 5, 6), std::string(": one\0", 6));
  EXPECT_EQ(text.substr(text.size() - 6), std::string(": two\0", 6));
}

// Wherever the lines go, or fail to go, the log prints nothing of its own on
// the screen or standard error, and lines of every kind, text that looks like
// a format and a long line included, are taken; the socket of the test's own
// gets each of them.
TEST(SyslogLog, TakesLinesOfEveryKindQuietlyWhereverTheyGo) {
  LogReceiver receiver;
  const std::string plain_file = receiver.path() + ".file";
  std::fclose(std::fopen(plain_file.c_str(), "w"));
  const struct {
    const char* name;
    std::string socket;
    bool received;
  } cases[] = {
      {"a log that listens", receiver.path(), true},
      {"no socket there", "/nonexistent-vantorix-dir/log", false},
      {"a name too long for a socket", std::string(200, 'x'), false},
      {"a plain file in the socket's place", plain_file, false},
  };
  const std::vector<std::pair<int, std::string>> lines = {
      {14, "log test: info line"},
      {12, "log test: a %s and %n in the text stay text"},
      {11, std::string(5000, 'x')},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    CapturedOutput output;
    {
      SyslogLog log(test.socket);
      log.info(lines[0].second);
      log.warning(lines[1].second);
      log.error(lines[2].second);
      log.flush();
    }
    EXPECT_EQ(output.finish(), "");
    if (!test.received) continue;
    for (const auto& [priority, text] : lines) {
      const std::optional<std::string> line = receiver.next();
      ASSERT_TRUE(line);
      EXPECT_EQ(system_log_text(*line, priority, static_cast<int>(::getpid())), text);
    }
  }
  EXPECT_EQ(receiver.next(100), std::nullopt);
  std::remove(plain_file.c_str());
}

// The handler sends what is still held, then the prepared line with the
// signal's name. Before any line went out the local time is not known to
// the handler: its lines then have none, and the log puts in its own.
TEST(SyslogLog, ASignalsEndSendsTheHeldLinesThenItsOwn) {
  const struct {
    int signal_number;
    bool flushed_before;
    bool prepared;
  } cases[] = {
      {SIGTERM, false, true},
      {SIGINT, true, true},
      {SIGUSR1, true, false},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.signal_number);
    LogReceiver receiver;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      install_exit_signal_handlers();
      SyslogLog log(receiver.path());
      if (test.flushed_before) {
        log.info("sent before");
        log.flush();
      }
      log.info("node 3: visit start");
      if (test.prepared) log.on_signal_end("node 3: visit ended by ", ", no minutes written back");
      ::raise(test.signal_number);
      ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const int pid = static_cast<int>(child);
    if (test.flushed_before) {
      ASSERT_TRUE(receiver.next());
    }
    const std::optional<std::string> held = receiver.next();
    const std::optional<std::string> own = receiver.next();
    ASSERT_TRUE(held && own);
    char name[32];
    const std::string signal(name, signal_name(test.signal_number, name, sizeof name));
    const std::string text = test.prepared
                                 ? "node 3: visit ended by " + signal + ", no minutes written back"
                                 : "ended by " + signal;
    if (test.flushed_before) {
      EXPECT_EQ(system_log_text(*held, 14, pid), "node 3: visit start") << *held;
      EXPECT_EQ(system_log_text(*own, 12, pid), text) << *own;
    } else {
      EXPECT_EQ(*held, "<14>vantorix[" + std::to_string(pid) + "]: node 3: visit start");
      EXPECT_EQ(*own, "<12>vantorix[" + std::to_string(pid) + "]: " + text);
    }
    EXPECT_EQ(receiver.next(100), std::nullopt);
  }
}

// The handler reads the held lines and the prepared line as they are changed,
// without signals blocked around each change: more lines than the log has
// room for at first, and a line prepared again, reach it whole and in order.
TEST(SyslogLog, ASignalsEndAfterManyLinesSendsThemAllAndTheNewestPreparedLine) {
  LogReceiver receiver;
  // More than the room made at the start, fewer than a datagram queue holds
  // unread (the receiver reads once the child is gone).
  constexpr int kLines = 6;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    install_exit_signal_handlers();
    SyslogLog log(receiver.path());
    log.on_signal_end("node 3: the first prepared line, ended by ", ", never sent");
    for (int number = 1; number <= kLines; ++number) {
      log.info("node 3: line " + std::to_string(number) + " of those held for the hand-over");
    }
    log.on_signal_end("node 3: the second prepared line, ended by ", ", never sent either");
    log.on_signal_end("node 3: visit ended by ", ", no minutes written back");
    ::raise(SIGTERM);
    ::_exit(3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const std::string head = "vantorix[" + std::to_string(child) + "]: ";
  for (int number = 1; number <= kLines; ++number) {
    EXPECT_EQ(receiver.next(), "<14>" + head + "node 3: line " + std::to_string(number) +
                                   " of those held for the hand-over");
  }
  EXPECT_EQ(receiver.next(),
            "<12>" + head + "node 3: visit ended by SIGTERM, no minutes written back");
  EXPECT_EQ(receiver.next(100), std::nullopt);
}

TEST(SyslogLog, TheNoteOfLostLinesSaysHowMany) {
  const struct {
    unsigned lost;
    std::string note;
  } cases[] = {
      {0, ""},
      {1, " (1 line before this one lost: the system log did not take it within 100 ms)"},
      {3, " (3 lines before this one lost: the system log did not take them within 100 ms)"},
  };
  for (const auto& test : cases) {
    char out[160];
    EXPECT_EQ(std::string(out, lost_lines_note(test.lost, out, sizeof out)), test.note);
  }
}

// The system log's queue holds a few lines; a board with many nodes fills
// it for a moment. A log that reads again within the wait gets every line,
// in order; one that takes nothing for longer loses lines, and the next
// line that goes out says how many.
TEST(SyslogLog, ABusyLogGetsEveryLineAndAStuckOneHearsHowManyWereLost) {
  constexpr int kLines = 40;
  const int pid = static_cast<int>(::getpid());
  {
    LogReceiver receiver;
    SyslogLog log(receiver.path());
    for (int i = 0; i < kLines; ++i) log.info("line " + std::to_string(i));
    std::vector<std::string> got;
    std::thread reader([&] {
      ::usleep(30000);  // busy elsewhere while the queue fills
      while (got.size() < kLines) {
        const std::optional<std::string> line = receiver.next(2000);
        if (!line) break;
        got.push_back(*line);
      }
    });
    log.flush();
    reader.join();
    ASSERT_EQ(got.size(), static_cast<std::size_t>(kLines));
    for (int i = 0; i < kLines; ++i) {
      EXPECT_EQ(system_log_text(got[i], 14, pid), "line " + std::to_string(i)) << got[i];
    }
  }
  {
    LogReceiver receiver;
    SyslogLog log(receiver.path());
    for (int i = 0; i < kLines; ++i) log.info("line " + std::to_string(i));
    const testing::ThreadSleep flushing;
    log.flush();  // nothing reads meanwhile
    // A stuck log holds up a hand-over for a moment only.
    EXPECT_LT(flushing.slept(), std::chrono::milliseconds(1000));
    std::size_t queued = 0;
    while (const std::optional<std::string> line = receiver.next(100)) {
      EXPECT_EQ(system_log_text(*line, 14, pid), "line " + std::to_string(queued)) << *line;
      ++queued;
    }
    ASSERT_GT(queued, 0u);
    ASSERT_LT(queued, static_cast<std::size_t>(kLines));
    log.warning("next");
    log.flush();
    const std::optional<std::string> next = receiver.next();
    ASSERT_TRUE(next);
    char note[160];
    EXPECT_EQ(system_log_text(*next, 12, pid),
              "next" + std::string(note, lost_lines_note(static_cast<unsigned>(kLines - queued),
                                                         note, sizeof note)))
        << *next;
    // Told once: the line after it carries no note.
    log.info("after");
    log.flush();
    const std::optional<std::string> after = receiver.next();
    ASSERT_TRUE(after);
    EXPECT_EQ(system_log_text(*after, 14, pid), "after") << *after;
  }
}

}  // namespace
}  // namespace vantorix

namespace vantorix {
namespace {

TEST(SyslogLog, TheNoticeOfLinesLostForGoodSaysHowManyAndWhere) {
  const struct {
    unsigned lost;
    std::string notice;
  } cases[] = {
      {0, ""},
      {1, "1 line of the log lost: the system log on /dev/log did not take it in time"},
      {34, "34 lines of the log lost: the system log on /dev/log did not take them in time"},
  };
  for (const auto& test : cases) {
    char out[160];
    EXPECT_EQ(std::string(out, lost_lines_notice(test.lost, "/dev/log", out, sizeof out)),
              test.notice);
  }
}

// What a pipe standing for the local screen holds once its writer is done.
std::string screen_text(int reading) {
  std::string text;
  char buffer[512];
  pollfd watched{reading, POLLIN, 0};
  while (::poll(&watched, 1, 0) == 1) {
    const ssize_t got = ::read(reading, buffer, sizeof buffer);
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

// The run's last lines wait longer than a flush's; a log that still takes
// none of them hears nothing more, so the local screen gets their count as
// its last line: every line arrives or is counted, never neither, whether
// the log takes none of the last lines or some. Lost lines a later line
// told of are not counted again.
TEST(SyslogLog, TheRunsEndCountsOnTheScreenTheLinesTheLogNeverTook) {
  constexpr int kLines = 40;
  const int pid = static_cast<int>(::getpid());
  for (const bool reader_comes_back : {false, true}) {
    SCOPED_TRACE(reader_comes_back ? "a log that takes lines again" : "a stuck log");
    LogReceiver receiver;
    int screen[2];
    ASSERT_EQ(::pipe(screen), 0);
    std::vector<std::string> got;
    {
      SyslogLog log(receiver.path());
      log.count_losses_on(screen[1], "\n");
      for (int i = 0; i < kLines; ++i) log.info("line " + std::to_string(i));
      log.flush();  // nothing reads: most are lost, and counted on the next line
      log.info("the first of the last lines");
      log.info("the last line");
      std::thread reader;
      if (reader_comes_back) {
        // Back within the end's wait, later than a flush waits for a line.
        reader = std::thread([&] {
          ::usleep(150000);
          while (const std::optional<std::string> line = receiver.next(1000)) got.push_back(*line);
        });
      }
      const auto start = std::chrono::steady_clock::now();
      log.end_run();
      const auto waited = std::chrono::steady_clock::now() - start;
      if (reader.joinable()) {
        reader.join();
      } else {
        // A stuck log is waited for longer than a flush waits (300 ms).
        EXPECT_GE(waited, std::chrono::milliseconds(450));
      }
    }
    while (const std::optional<std::string> line = receiver.next(100)) got.push_back(*line);
    const std::string shown = screen_text(screen[0]);
    ::close(screen[0]);
    ::close(screen[1]);

    // Lines told of by the lines that came, and on the screen.
    unsigned told = 0;
    for (const std::string& line : got) {
      const std::size_t note = line.find(" (");
      if (note != std::string::npos)
        told += static_cast<unsigned>(std::stoul(line.substr(note + 2)));
    }
    unsigned counted = 0;
    if (!shown.empty()) {
      ASSERT_TRUE(shown.ends_with(" of the log lost: the system log on " + receiver.path() +
                                  (shown.starts_with("1 line ") ? " did not take it in time\n"
                                                                : " did not take them in time\n")))
          << shown;
      counted = static_cast<unsigned>(std::stoul(shown));
    }
    EXPECT_EQ(got.size() + told + counted, static_cast<std::size_t>(kLines + 2)) << shown;
    if (!reader_comes_back) {
      EXPECT_GT(counted, 2u);  // the flush's losses too: no line told of them
      for (const std::string& line : got) {
        EXPECT_TRUE(system_log_text(line, 14, pid).value_or("").starts_with("line ")) << line;
      }
    }
  }
}

// A signal's end keeps its short waits, and counts on the screen what its
// lines could not take, on a line of its own.
TEST(SyslogLog, ASignalsEndCountsOnTheScreenTheLinesTheLogNeverTook) {
  LogReceiver receiver;
  int screen[2];
  ASSERT_EQ(::pipe(screen), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    install_exit_signal_handlers();
    SyslogLog log(receiver.path());
    log.count_losses_on(screen[1], "\r\n");
    for (int i = 0; i < 40; ++i) log.info("line " + std::to_string(i));
    log.on_signal_end("node 3: visit ended by ", ", no minutes written back");
    ::raise(SIGTERM);
    ::_exit(3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  std::size_t got = 0;
  while (receiver.next(100)) ++got;
  const std::string shown = screen_text(screen[0]);
  ::close(screen[0]);
  ::close(screen[1]);
  ASSERT_TRUE(shown.starts_with("\r\n")) << shown;
  ASSERT_TRUE(shown.ends_with(" did not take them in time\r\n")) << shown;
  EXPECT_EQ(got + std::stoul(shown.substr(2)), 41u) << shown;
}

}  // namespace
}  // namespace vantorix
