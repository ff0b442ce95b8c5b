// A player who floods the line and never reads, run against the built program:
// on the standard streams (a socket pair or two pipes, as a Linux board hands a
// door its connection) and on a pseudo-terminal used as COM1, with and without
// XON/XOFF. The visit's memory stays small, it ends soon after the player
// goes, and a visit whose output has been given up does not spin. On the same
// three lines: a hang-up ends the visit however fast the player's bytes come,
// before any key that came with it, and a key after the player's XOFF
// restarts the output it held.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/files.h"
#include "support/board.h"
#include "support/board_files.h"
#include "support/child_process.h"
#include "testing/drop_file.h"

extern char** environ;

namespace vantorix {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using e2e::Board;
using e2e::kProgramFolder;
using e2e::kQuitBatch;
using e2e::program_path;

constexpr char kXoff = 0x13;
// Far above what a visit needs (a few megabytes), far below what a flood
// made of a visit without a bound (gigabytes).
constexpr long kMostResidentKb = 64 * 1024;

// One module, node 1's drop file for `port` and its settings file asking
// for `handshake`.
void lay_out(const Board& board, bool on_standard_streams, int handshake) {
  board.install("C:\\LORD\\IGM\\MOD1.EXE *\r\nInn\r\n");
  board.write(std::string(kProgramFolder) + "/vantorix.001",
              testing::crlf_lines({"0", "8", "0", "1", std::to_string(handshake)}));
  testing::DropFile drop;
  drop.port = "1";
  drop.rate = on_standard_streams ? "0" : "38400";
  board.write_drop("1", drop);
}

std::string minutes_left(const Board& board) {
  const std::vector<std::string> lines = e2e::crlf_split(board.drop("1"));
  return lines.size() >= kDropMinutesLine ? lines[kDropMinutesLine - 1] : "<none>";
}

// The door's run for node 1 with COM1 on `com1`, in a session of its own (so
// that on the standard streams it has no local console), standard input and
// output on the given descriptors.
class Visit {
 public:
  Visit(const Board& board, const std::string& com1, int input, int output) {
    std::vector<std::string> texts;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      if (std::strncmp(*entry, "VANTORIX_", 9) != 0 && std::strncmp(*entry, "TZ=", 3) != 0) {
        texts.emplace_back(*entry);
      }
    }
    texts.push_back("VANTORIX_DRIVE_C=" + board.drive());
    texts.push_back("VANTORIX_COM1=" + com1);
    texts.push_back("TZ=UTC");
    std::vector<char*> envp;
    for (std::string& text : texts) envp.push_back(text.data());
    envp.push_back(nullptr);
    std::string program = program_path("vantorix");
    std::string node = "1";
    char* argv[] = {program.data(), node.data(), nullptr};
    const std::string cwd = board.program_dir();
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);

    pid_ = ::fork();
    if (pid_ == 0) {
      ::setsid();
      ::signal(SIGPIPE, SIG_DFL);
      if (::dup2(input, STDIN_FILENO) < 0 || ::dup2(output, STDOUT_FILENO) < 0 ||
          ::dup2(null, STDERR_FILENO) < 0 || ::chdir(cwd.c_str()) != 0) {
        ::_exit(127);
      }
      ::execve(argv[0], argv, envp.data());
      ::_exit(127);
    }
    ::close(null);
  }
  ~Visit() {
    if (pid_ > 0 && !ended_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Visit(const Visit&) = delete;
  Visit& operator=(const Visit&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  bool running() {
    if (ended_) return false;
    // Ended, the visit is looked at before it is waited for: until then the
    // kernel keeps what it counted of it.
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
        info.si_pid != pid_) {
      return true;
    }
    write_calls_ = write_calls();
    int status = 0;
    if (::waitpid(pid_, &status, 0) != pid_) return true;
    ended_ = true;
    status_ = status;
    return false;
  }
  // The peak resident memory so far, in kB, or -1 once the visit has ended.
  long peak_resident_kb() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string name;
    while (status >> name) {
      long value = 0;
      if (name == "VmHWM:" && status >> value) return value;
    }
    return -1;
  }
  // Waits for the end, at most `limit`; the exit code, or nullopt when the
  // visit had to be killed.
  std::optional<int> wait(std::chrono::milliseconds limit) {
    const Clock::time_point deadline = Clock::now() + limit;
    while (running()) {
      if (Clock::now() >= deadline) {
        ::kill(pid_, SIGKILL);
        while (running()) std::this_thread::sleep_for(1ms);
        return std::nullopt;
      }
      std::this_thread::sleep_for(5ms);
    }
    if (!WIFEXITED(status_)) return std::nullopt;
    return WEXITSTATUS(status_);
  }
  // The write calls the ended visit made, as the kernel counts them (a
  // socket's send is not one), or -1 where it counts none.
  long long write_calls_made() const { return write_calls_; }

 private:
  long long write_calls() const {
    std::ifstream io("/proc/" + std::to_string(pid_) + "/io");
    std::string name;
    long long value = 0;
    while (io >> name >> value) {
      if (name == "syscw:") return value;
    }
    return -1;
  }

  pid_t pid_ = -1;
  bool ended_ = false;
  int status_ = 0;
  long long write_calls_ = -1;
};

// The player's side of a pseudo-terminal whose slave the visit opens as COM1.
struct PlayerTerminal {
  PlayerTerminal() {
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[128];
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0 ||
        ::ptsname_r(master, name, sizeof name) != 0) {
      return;
    }
    slave_path = name;
  }
  ~PlayerTerminal() { hang_up(); }
  void hang_up() {
    if (master >= 0) ::close(master);
    master = -1;
  }
  int master = -1;
  std::string slave_path;
};

// Sends `chunk` over and over on the non-blocking `player` for `length`, or
// until the visit holds more than kMostResidentKb or has ended; the visit's
// peak resident memory seen at the last look.
long flood(int player, Visit& visit, std::chrono::milliseconds length) {
  const std::string chunk(64 * 1024, 'x');
  const Clock::time_point end = Clock::now() + length;
  long peak = 0;
  while (Clock::now() < end && visit.running()) {
    pollfd watched{player, POLLOUT, 0};
    if (::poll(&watched, 1, 10) > 0 && (watched.revents & POLLOUT)) {
      [[maybe_unused]] const ssize_t sent = ::write(player, chunk.data(), chunk.size());
    }
    peak = std::max(peak, visit.peak_resident_kb());
    if (peak > kMostResidentKb) break;
  }
  return peak;
}

void make_nonblocking(int descriptor) {
  ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) | O_NONBLOCK);
}

// The player floods and never reads, then goes. Without XON/XOFF the line
// stops reading at its limit and the kernel holds the player back; with it
// the line (over the socket) or the terminal's driver (on the pseudo-terminal)
// must read on to reach a possible XON, dropping what does not fit. Either
// way the visit's memory stays small, and once the player has gone the visit
// ends as a quit within moments, instead of working through what it took in.
TEST(Flood, APlayerWhoSendsAndNeverReadsGetsABoundedVisit) {
  ::signal(SIGPIPE, SIG_IGN);
  enum class Connection { socket, pipes, terminal };
  struct Case {
    const char* name;
    Connection connection;
    int handshake;
  };
  const Case cases[] = {
      {"standard streams on a socket, no handshake", Connection::socket, 0},
      {"standard streams on a socket, XON/XOFF by the line", Connection::socket, 1},
      {"standard streams on two pipes, XON/XOFF by the line", Connection::pipes, 1},
      {"pseudo-terminal, no handshake", Connection::terminal, 0},
      {"pseudo-terminal, XON/XOFF by the driver", Connection::terminal, 1},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const bool on_standard_streams = test.connection != Connection::terminal;
    Board board;
    lay_out(board, on_standard_streams, test.handshake);
    PlayerTerminal terminal;
    int keyboard[2] = {-1, -1};
    ASSERT_EQ(::pipe2(keyboard, O_CLOEXEC), 0);
    std::optional<Visit> visit;
    // The player's ends: what it sends on, and (two pipes) what it never reads.
    int player = -1;
    int unread = -1;
    if (test.connection == Connection::socket) {
      int ends[2] = {-1, -1};
      ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
      visit.emplace(board, "stdio", ends[1], ends[1]);
      ::close(ends[1]);
      player = ends[0];
    } else if (test.connection == Connection::pipes) {
      int to_visit[2] = {-1, -1};
      int from_visit[2] = {-1, -1};
      ASSERT_EQ(::pipe2(to_visit, O_CLOEXEC), 0);
      ASSERT_EQ(::pipe2(from_visit, O_CLOEXEC), 0);
      visit.emplace(board, "stdio", to_visit[0], from_visit[1]);
      ::close(to_visit[0]);
      ::close(from_visit[1]);
      player = to_visit[1];
      unread = from_visit[0];
    } else {
      ASSERT_GE(terminal.master, 0);
      const int screen = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
      visit.emplace(board, terminal.slave_path, keyboard[0], screen);
      ::close(screen);
      player = terminal.master;
    }
    ::close(keyboard[0]);
    ASSERT_TRUE(visit->started());
    make_nonblocking(player);

    const long peak = flood(player, *visit, 3s);
    EXPECT_GT(peak, 0) << "the visit ended while flooded";
    EXPECT_LT(peak, kMostResidentKb) << "peak resident memory " << peak << " kB";

    // The player goes.
    if (test.connection == Connection::terminal) {
      terminal.hang_up();
    } else {
      ::close(player);
      if (unread >= 0) ::close(unread);
    }
    // Expected within a second; the bound only keeps a visit without one
    // from holding the test.
    EXPECT_EQ(visit->wait(20s), std::optional<int>(0));
    EXPECT_EQ(board.batch("1"), kQuitBatch);
    ::close(keyboard[1]);
  }
}

// The player holds the line with XOFF behind a long run of bytes that are no
// key, then asks to quit, and never reads. The visit waits out the bound for
// its held output once, then gives up what it sends until the end; each of
// those sends must cost a call or two, not a call per byte. Each byte that
// is no key draws the prompt again, a send of some sixty bytes: the visit's
// write calls are counted, which no load on the machine changes (on two
// pipes, since the kernel does not count a socket's sends).
TEST(Flood, OutputGivenUpCostsNoCallPerByte) {
  std::ifstream counted("/proc/self/io");
  if (!counted) GTEST_SKIP() << "the kernel counts no calls here";
  ::signal(SIGPIPE, SIG_IGN);
  Board board;
  lay_out(board, true, 1);
  int to_visit[2] = {-1, -1};
  int from_visit[2] = {-1, -1};
  ASSERT_EQ(::pipe2(to_visit, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(from_visit, O_CLOEXEC), 0);
  Visit visit(board, "stdio", to_visit[0], from_visit[1]);
  ::close(to_visit[0]);
  ::close(from_visit[1]);
  ASSERT_TRUE(visit.started());
  const int player = to_visit[1];
  const int unread = from_visit[0];  // held open, never read

  constexpr std::size_t kNoKeys = 256 * 1024;
  const std::string keys = std::string(kNoKeys, 'x') + kXoff + "Q";
  std::thread typist([player, &keys] {
    std::size_t sent = 0;
    while (sent < keys.size()) {
      const ssize_t count = ::write(player, keys.data() + sent, keys.size() - sent);
      if (count <= 0) return;  // the visit has gone
      sent += static_cast<std::size_t>(count);
    }
  });
  // The held output is given up after 30 seconds; the rest should follow at
  // once. The bound only keeps a visit that spends a call per byte from
  // holding the test.
  const std::optional<int> code = visit.wait(150s);
  typist.join();
  ::close(player);
  ::close(unread);
  EXPECT_EQ(code, std::optional<int>(0));
  const long long calls = visit.write_calls_made();
  std::cout << "[ figures  ] " << calls << " write calls for " << kNoKeys << " bytes of no key\n";
  if (calls >= 0) {
    EXPECT_LT(calls, 2 * static_cast<long long>(kNoKeys)) << calls << " write calls";
  }
  EXPECT_EQ(board.batch("1"), kQuitBatch);
  EXPECT_TRUE(minutes_left(board) == "30" || minutes_left(board) == "29") << minutes_left(board);
}

// ---- a hang-up amid a flood, and the player's XOFF -------------------------

constexpr const char* kPromptEnd = "] :";
const std::string kWhite = "\x1b[1;37m";

enum class Connection { socket, pipes, terminal };

// The player's side of a line of each kind, and the visit on the other side,
// started once the player may have sent something ahead of it.
class PlayersLine {
 public:
  explicit PlayersLine(Connection connection) : connection_(connection) {
    if (connection == Connection::socket) {
      int ends[2] = {-1, -1};
      if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return;
      player_ = ends[0];
      visit_input_ = visit_output_ = ends[1];
    } else if (connection == Connection::pipes) {
      int to_visit[2] = {-1, -1};
      int from_visit[2] = {-1, -1};
      if (::pipe2(to_visit, O_CLOEXEC) != 0 || ::pipe2(from_visit, O_CLOEXEC) != 0) return;
      player_ = to_visit[1];
      visit_input_ = to_visit[0];
      visit_output_ = from_visit[1];
      unread_ = from_visit[0];
    } else {
      terminal_.emplace();
      int keyboard[2] = {-1, -1};
      if (terminal_->master < 0 || ::pipe2(keyboard, O_CLOEXEC) != 0) return;
      player_ = terminal_->master;
      visit_input_ = keyboard[0];
      keyboard_ = keyboard[1];
      visit_output_ = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    }
    make_nonblocking(player_);
    if (unread_ >= 0) make_nonblocking(unread_);
  }
  ~PlayersLine() {
    close_visit_ends();
    hang_up();
    if (keyboard_ >= 0) ::close(keyboard_);
  }
  PlayersLine(const PlayersLine&) = delete;
  PlayersLine& operator=(const PlayersLine&) = delete;

  bool ready() const { return player_ >= 0 && visit_input_ >= 0 && visit_output_ >= 0; }
  bool on_standard_streams() const { return connection_ != Connection::terminal; }
  void start(const Board& board) {
    visit_.emplace(board, terminal_ ? terminal_->slave_path : "stdio", visit_input_, visit_output_);
    close_visit_ends();
  }
  Visit& visit() { return *visit_; }

  // Sends all of `bytes` as the line takes them.
  void send(const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size() && player_ >= 0) {
      pollfd watched{player_, POLLOUT, 0};
      if (::poll(&watched, 1, 100) <= 0) continue;
      const ssize_t count = ::write(player_, bytes.data() + sent, bytes.size() - sent);
      if (count > 0) sent += static_cast<std::size_t>(count);
      if (count < 0 && errno != EAGAIN) return;
    }
  }
  // Takes in what the visit has sent, waiting up to `timeout` for the first of
  // it; false once nothing more can come.
  bool read_some(std::chrono::milliseconds timeout) {
    const int from = reads_from();
    if (from < 0) return false;
    pollfd watched{from, POLLIN, 0};
    if (::poll(&watched, 1, static_cast<int>(timeout.count())) <= 0) return true;
    char buffer[4096];
    const ssize_t count = ::read(from, buffer, sizeof buffer);
    if (count > 0) received_.append(buffer, static_cast<std::size_t>(count));
    return count > 0 || (count < 0 && errno == EAGAIN);
  }
  bool wait_for(const std::string& needle, std::chrono::milliseconds timeout) {
    const Clock::time_point deadline = Clock::now() + timeout;
    while (received_.find(needle) == std::string::npos) {
      if (Clock::now() >= deadline || !read_some(10ms)) return false;
    }
    return true;
  }
  // Everything the visit sends until it ends, waiting at most `limit` for the
  // end; the exit code, or nullopt when the visit had to be killed.
  std::optional<int> received_until_the_end(std::chrono::milliseconds limit) {
    const Clock::time_point deadline = Clock::now() + limit;
    while (visit_->running() && Clock::now() < deadline) read_some(10ms);
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    const std::optional<int> code = visit_->wait(std::max(left, 0ms));
    // What the visit sent last may still be on its way.
    std::size_t before = 0;
    do {
      before = received_.size();
    } while (read_some(0ms) && received_.size() != before);
    return code;
  }
  const std::string& received() const { return received_; }

  // The player sends NULs as fast as the line takes them, and reads what the
  // visit answers (unless it has stopped reading), until `stop`; `prompts`
  // counts the prompts that came back.
  void flood(const std::atomic<bool>& stop, std::atomic<int>& prompts) {
    const std::string nuls(64 * 1024, '\0');
    std::string tail;
    std::vector<char> buffer(64 * 1024);
    while (!stop) {
      const int from = reads_from();
      pollfd watched[2] = {{player_, POLLOUT, 0}, {from, POLLIN, 0}};
      nfds_t count = 1;
      if (from == player_) {
        watched[0].events |= POLLIN;
      } else if (from >= 0) {
        count = 2;
      }
      if (::poll(watched, count, 10) <= 0) continue;
      if (watched[0].revents & POLLOUT) {
        [[maybe_unused]] const ssize_t sent = ::write(player_, nuls.data(), nuls.size());
      }
      if (from >= 0 && (watched[count - 1].revents & POLLIN)) {
        const ssize_t got = ::read(from, buffer.data(), buffer.size());
        if (got <= 0) continue;
        tail.append(buffer.data(), static_cast<std::size_t>(got));
        for (std::size_t at = tail.find(kPromptEnd); at != std::string::npos;
             at = tail.find(kPromptEnd, at + 1)) {
          ++prompts;
        }
        tail.erase(0, tail.size() > 2 ? tail.size() - 2 : 0);
      }
    }
  }

  // Two pipes: the player closes what it reads, and keeps sending; the
  // visit's output has nowhere to go.
  void stop_reading() {
    if (unread_ >= 0) ::close(unread_);
    unread_ = -1;
  }
  // The player's side goes.
  void hang_up() {
    if (terminal_) {
      terminal_->hang_up();
    } else if (player_ >= 0) {
      ::close(player_);
    }
    player_ = -1;
    if (unread_ >= 0) ::close(unread_);
    unread_ = -1;
  }

 private:
  int reads_from() const { return connection_ == Connection::pipes ? unread_ : player_; }
  void close_visit_ends() {
    if (visit_output_ >= 0 && visit_output_ != visit_input_) ::close(visit_output_);
    if (visit_input_ >= 0) ::close(visit_input_);
    visit_input_ = visit_output_ = -1;
  }

  Connection connection_;
  std::optional<PlayerTerminal> terminal_;
  int player_ = -1;       // what the player sends on (and reads from, but pipes)
  int unread_ = -1;       // two pipes: what the player reads from
  int keyboard_ = -1;     // a pseudo-terminal line: the silent local keyboard
  int visit_input_ = -1;  // the visit's standard input and output, until it starts
  int visit_output_ = -1;
  std::string received_;
  std::optional<Visit> visit_;
};

const char* name_of(Connection connection) {
  switch (connection) {
    case Connection::socket:
      return "standard streams on a socket";
    case Connection::pipes:
      return "standard streams on two pipes";
    case Connection::terminal:
      return "pseudo-terminal as COM1";
  }
  return "";
}

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const Clock::time_point deadline = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// The state letter of /proc/<pid>/stat: 'T' once a SIGSTOP has taken hold.
char process_state(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const std::size_t name_end = text.rfind(')');
  return name_end != std::string::npos && name_end + 2 < text.size() ? text[name_end + 2] : '?';
}

// True when each of `pieces` is in `text`, each after the one before it.
bool in_order(const std::string& text, const std::vector<std::string>& pieces) {
  std::size_t at = 0;
  for (const std::string& piece : pieces) {
    at = text.find(piece, at);
    if (at == std::string::npos) return false;
    at += piece.size();
  }
  return true;
}

void expect_quit(const Board& board) {
  EXPECT_EQ(board.batch("1"), kQuitBatch);
  EXPECT_TRUE(minutes_left(board) == "30" || minutes_left(board) == "29") << minutes_left(board);
}

// The player floods the line with NULs (keys the menu answers with its prompt
// again), and the BBS drops the caller (SIGHUP), or (two pipes) the pipe the
// visit sends on loses its reader while the bytes keep coming. The visit ends as a
// quit; one that takes key after key before it looks at the hang-up never
// ends.
TEST(Flood, AHangUpEndsTheVisitHoweverFastTheBytesCome) {
  ::signal(SIGPIPE, SIG_IGN);
  const struct {
    Connection connection;
    bool by_signal;  // else the player stops reading
  } cases[] = {
      {Connection::socket, true},
      {Connection::pipes, true},
      {Connection::terminal, true},
      {Connection::pipes, false},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(std::string(name_of(test.connection)) +
                 (test.by_signal ? ", SIGHUP" : ", the player stops reading"));
    Board board;
    PlayersLine line(test.connection);
    ASSERT_TRUE(line.ready());
    lay_out(board, line.on_standard_streams(), 0);
    line.start(board);
    ASSERT_TRUE(line.visit().started());
    ASSERT_TRUE(line.wait_for(kPromptEnd, 20s)) << line.received();

    std::atomic<bool> stop{false};
    std::atomic<int> prompts{0};
    std::thread player([&] { line.flood(stop, prompts); });
    // The visit answers the flood, key after key.
    EXPECT_TRUE(eventually([&] { return prompts.load() >= 3; }, 20s));
    if (test.by_signal) {
      ::kill(line.visit().pid(), SIGHUP);
    } else {
      stop = true;
      player.join();
      line.stop_reading();
      stop = false;
      player = std::thread([&] { line.flood(stop, prompts); });
    }
    // Expected at once; the wait only keeps a visit without an end from
    // holding the test.
    const std::optional<int> code = line.visit().wait(20s);
    stop = true;
    player.join();
    EXPECT_EQ(code, std::optional<int>(0));
    expect_quit(board);
  }
}

// A pick comes with the hang-up, as when the BBS drops a caller whose last
// key is still on its way: the hang-up is acted on first, and the visit ends
// as a quit, the pick not run. The visit is stopped while both come, so that
// it finds them together.
TEST(LineHangUp, IsActedOnBeforeAKeyThatCameWithIt) {
  ::signal(SIGPIPE, SIG_IGN);
  for (const Connection connection :
       {Connection::socket, Connection::pipes, Connection::terminal}) {
    for (const bool by_signal : {true, false}) {
      SCOPED_TRACE(std::string(name_of(connection)) + (by_signal ? ", SIGHUP" : ", line's end"));
      Board board;
      PlayersLine line(connection);
      ASSERT_TRUE(line.ready());
      lay_out(board, line.on_standard_streams(), 0);
      line.start(board);
      ASSERT_TRUE(line.visit().started());
      ASSERT_TRUE(line.wait_for(kPromptEnd, 20s)) << line.received();

      const pid_t pid = line.visit().pid();
      ASSERT_EQ(::kill(pid, SIGSTOP), 0);
      ASSERT_TRUE(eventually([&] { return process_state(pid) == 'T'; }, 20s));
      line.send("1");
      if (by_signal) {
        ::kill(pid, SIGHUP);
      } else {
        line.hang_up();
      }
      ASSERT_EQ(::kill(pid, SIGCONT), 0);
      EXPECT_EQ(line.visit().wait(20s), std::optional<int>(0));
      expect_quit(board);
    }
  }
}

// The player's XOFF holds the line, at the prompt or while the first page is
// drawn; the next key restarts the output, as IXANY does on a terminal, and
// is a key all the same: 9 (no module there) is echoed with the prompt again,
// and Q quits. A key that does not restart the output waits behind the XOFF
// until the line gives the held output up, half a minute later, and the
// player is shown nothing.
TEST(PlayersXoff, AKeyAfterItRestartsTheOutputAndIsActedOn) {
  ::signal(SIGPIPE, SIG_IGN);
  for (const Connection connection :
       {Connection::socket, Connection::pipes, Connection::terminal}) {
    for (const bool at_the_prompt : {true, false}) {
      SCOPED_TRACE(std::string(name_of(connection)) +
                   (at_the_prompt ? ", XOFF at the prompt" : ", XOFF before the first page"));
      Board board;
      PlayersLine line(connection);
      ASSERT_TRUE(line.ready());
      lay_out(board, line.on_standard_streams(), 1);
      if (!at_the_prompt) line.send(std::string(1, kXoff));
      line.start(board);
      ASSERT_TRUE(line.visit().started());
      if (at_the_prompt) {
        ASSERT_TRUE(line.wait_for(kPromptEnd, 20s)) << line.received();
        line.send(std::string(1, kXoff));
      } else {
        // Time for the page to be held; the outcome is the same if the keys
        // come before it is.
        std::this_thread::sleep_for(300ms);
      }
      line.send("9");
      line.send("Q");
      // Expected at once; the wait only keeps a visit held for half a minute
      // from holding the test.
      EXPECT_EQ(line.received_until_the_end(20s), std::optional<int>(0));
      EXPECT_TRUE(in_order(line.received(), {kPromptEnd, kWhite + "9", kPromptEnd, kWhite + "Q"}))
          << line.received();
      expect_quit(board);
    }
  }
}

}  // namespace
}  // namespace vantorix
