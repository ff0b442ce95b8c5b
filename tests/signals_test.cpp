// Ends that come from outside: every signal that ends the program (SIGTERM,
// SIGINT, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM, ...) at the menu
// prompt, while a page is held back by the player's XOFF, during Install's
// and the node settings' questions and in the middle of the check's output;
// the program-fault signals, SIGXCPU and the real-time signals, which end
// the program by themselves once both terminals are back; SIGKILL, which
// nothing can catch; the file-size limit; the player's side hanging up in
// the middle of a held page and at the prompt, and SIGHUP, which is that
// hang-up on every kind of line; and a local screen whose output is
// stopped. A signal must leave the console and the serial line as they were
// found, write nothing, log the visit's end, and exit with 0 from a visit
// and 128 plus its number from an operator's command; a hang-up must end
// the visit as a quit, promptly and without spinning; a stopped screen must
// hold up neither the player nor the end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "support/board.h"
#include "support/board_files.h"
#include "support/child_process.h"
#include "support/log_socket.h"
#include "testing/drop_file.h"
#include "testing/system_log_line.h"
#include "testing/task_figures.h"

namespace vantorix {
namespace {

using namespace std::chrono_literals;
using e2e::Child;
using e2e::ChildOptions;
using e2e::crlf_joined;
using e2e::kQuitBatch;
using e2e::LogSocket;
using e2e::program_path;
using e2e::shown_minute;
using e2e::TempDir;
using e2e::tree;
using Clock = std::chrono::steady_clock;

constexpr char kXoff = 0x13;
constexpr const char* kPromptEnd = "] :";
constexpr int kMinutes = 45;

termios modes_of(int descriptor) {
  termios modes{};
  if (tcgetattr(descriptor, &modes) != 0) throw std::runtime_error("tcgetattr");
  return modes;
}

bool same_modes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
         cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

std::string describe(const termios& modes) {
  std::ostringstream text;
  text << std::hex << "iflag " << modes.c_iflag << " oflag " << modes.c_oflag << " cflag "
       << modes.c_cflag << " lflag " << modes.c_lflag;
  return text.str();
}

// A pseudo-terminal standing in for the node's serial port, in raw mode like
// a line carrying bytes as they are. The test holds both sides, so it can
// read the port's settings and hang up by closing them.
class SerialPort {
 public:
  SerialPort() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
      throw std::runtime_error("posix_openpt");
    }
    char name[PATH_MAX];
    if (ptsname_r(master_, name, sizeof name) != 0) throw std::runtime_error("ptsname_r");
    path_ = name;
    slave_ = open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) throw std::runtime_error("open " + path_);
    termios modes = modes_of(slave_);
    cfmakeraw(&modes);
    tcsetattr(slave_, TCSANOW, &modes);
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  }
  ~SerialPort() { hang_up(); }
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  const std::string& path() const { return path_; }
  termios modes() const { return modes_of(slave_); }

  void write(const std::string& bytes) {
    if (::write(master_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
      throw std::runtime_error("write to the serial port");
    }
  }

  // Reads what comes until the needle is in it, or the time is up.
  bool wait_for(const std::string& needle, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      if (received_.find(needle) != std::string::npos) return true;
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left <= 0ms) return false;
      read_for(left);
    }
  }
  const std::string& received() {
    read_for(0ms);
    return received_;
  }

  // The player's side goes: both ends the test holds are closed.
  void hang_up() {
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
    slave_ = master_ = -1;
  }

 private:
  void read_for(std::chrono::milliseconds timeout) {
    if (master_ < 0) return;
    pollfd watched{master_, POLLIN, 0};
    if (poll(&watched, 1, static_cast<int>(timeout.count())) <= 0) return;
    char buffer[4096];
    for (;;) {
      const ssize_t got = read(master_, buffer, sizeof buffer);
      if (got <= 0) return;
      received_.append(buffer, static_cast<std::size_t>(got));
    }
  }

  int master_ = -1;
  int slave_ = -1;
  std::string path_;
  std::string received_;
};

// The settings a new pseudo-terminal starts with: those the console of a
// child on its own new pseudo-terminal finds at its start.
termios fresh_terminal_modes() {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  grantpt(master);
  unlockpt(master);
  char name[PATH_MAX];
  ptsname_r(master, name, sizeof name);
  const int slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  const termios modes = modes_of(slave);
  close(slave);
  close(master);
  return modes;
}

// Keeps the slave side of a child's console open to read its settings after
// the child has gone.
class ConsoleWatch {
 public:
  explicit ConsoleWatch(const Child& child) {
    char name[PATH_MAX];
    if (ptsname_r(child.pty_master(), name, sizeof name) != 0) throw std::runtime_error("ptsname");
    slave_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) throw std::runtime_error("open console");
  }
  ~ConsoleWatch() {
    tcflow(slave_, TCOON);
    close(slave_);
  }
  termios modes() const { return modes_of(slave_); }
  // The terminal's output stopped, as Scroll Lock or a stalled session
  // stops it: nothing written to it goes anywhere until it is started.
  void stop_output() const {
    if (tcflow(slave_, TCOOFF) != 0) throw std::runtime_error("tcflow");
  }

 private:
  int slave_ = -1;
};

// Node 1's drop file: a plain terminal on COM1.
testing::DropFile drop_file(int minutes) {
  testing::DropFile drop;
  drop.graphics = "0";
  drop.minutes = std::to_string(minutes);
  return drop;
}

// A log line as the system log gets it from the C library's syslog(3):
// "<14>Dec  5 09:02:03 vantorix[1234]: node 1: visit start: ...".
std::optional<std::string> log_text(const std::string& line, int priority, pid_t pid) {
  return testing::system_log_text(line, priority, pid);
}

// A board whose runs log to a socket of the test's, with VANTORIX installed
// and a player waiting on node 1 (COM1).
class LoggedBoard : public e2e::Board {
 public:
  void install_door() {
    install(crlf_joined({"CMD1 *", "`2Module one", "CMD2 *", "Module two"}));
    // Handshake 1: XON/XOFF from the player hold the door's output.
    write("DOORS/MENU/vantorix.001", crlf_joined({"4", "8", "0", "1", "1"}));
    write_drop("1", drop_file(kMinutes));
  }
  // What Install looks for, and nothing else.
  void programs_only() {
    write("DOORS/MENU/vantorix", "program");
    write("LORD/lord", "game");
  }

  ChildOptions door(const SerialPort& port) const {
    ChildOptions options = visit("1", port.path());
    // The minute a visit writes back is read in the test's own time zone.
    options.env.erase("TZ");
    options.env["VANTORIX_LOG_SOCKET"] = log_.path();
    return options;
  }
  // An operator's command: "install", "config", "check".
  ChildOptions command(const std::string& tail) const {
    ChildOptions options;
    options.argv = {program_path("vantorix"), tail};
    options.env["VANTORIX_DRIVE_C"] = drive();
    options.env["VANTORIX_LOG_SOCKET"] = log_.path();
    options.cwd = program_dir();
    return options;
  }
  ChildOptions install_command() const { return command("install"); }

  // 80 modules whose programs are not there: a long report from the check.
  void many_missing_modules() {
    std::vector<std::string> lines;
    for (int i = 1; i <= 80; ++i) {
      lines.push_back("PROGRAM_" + std::to_string(i) + "_WITH_A_NAME_LONG_ENOUGH_TO_FILL_A_LINE *");
      lines.push_back("`2Module number " + std::to_string(i));
    }
    write("DOORS/MENU/4THPARTY.DAT", crlf_joined(lines));
  }

  std::vector<std::string> log_lines(std::size_t wanted = 0,
                                     std::chrono::milliseconds timeout = 0ms) {
    return log_.lines(wanted, timeout);
  }

 private:
  LogSocket log_;
};

// The door has opened the port and set it up: from here it draws the page,
// whose first byte the player's XOFF holds back. (The local copy of the
// header cannot tell: the console sends it out only when it next waits.)
bool line_taken(const SerialPort& port, const termios& at_start) {
  const auto deadline = Clock::now() + 15s;
  while (same_modes(port.modes(), at_start)) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

std::string signal_name(int signal_number) {
  return std::string("SIG") + sigabbrev_np(signal_number);
}

const auto kSignals = ::testing::Values(SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2,
                                        SIGVTALRM, SIGPROF);
// In a visit SIGHUP is the player's hang-up (see HangUp below).
const auto kVisitSignals =
    ::testing::Values(SIGTERM, SIGINT, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF);

// The end after the signal: the exit code of the role, both terminals as
// found, and not a byte of any file written (no temporary file left either).
void check_signal_end(Child& child, const ConsoleWatch& console, const termios& console_at_start,
                      const std::map<std::string, std::string>& files_before,
                      const LoggedBoard& board, int exit_code) {
  EXPECT_EQ(child.wait(10s), exit_code) << child.output();
  const termios console_now = console.modes();
  EXPECT_TRUE(same_modes(console_now, console_at_start))
      << "console: " << describe(console_now) << ", found " << describe(console_at_start);
  EXPECT_EQ(board.files(), files_before);
}

class SignalInVisit : public ::testing::TestWithParam<int> {};

TEST_P(SignalInVisit, AtThePromptRestoresBothTerminalsAndWritesNothing) {
  LoggedBoard board;
  board.install_door();
  SerialPort port;
  const termios port_at_start = port.modes();
  const termios console_at_start = fresh_terminal_modes();
  const auto files_before = board.files();

  Child child = Child::spawn_on_pty(board.door(port));
  ConsoleWatch console(child);
  ASSERT_TRUE(port.wait_for(kPromptEnd, 15s)) << port.received() << child.output();
  // The door has made both its own: raw console, its line settings.
  EXPECT_FALSE(same_modes(console.modes(), console_at_start));
  EXPECT_FALSE(same_modes(port.modes(), port_at_start));
  // Waiting at the prompt, it has handed its start line to the log.
  ASSERT_EQ(board.log_lines(1, 15s).size(), 1u);

  ASSERT_EQ(kill(child.pid(), GetParam()), 0);
  check_signal_end(child, console, console_at_start, files_before, board, 0);
  EXPECT_TRUE(same_modes(port.modes(), port_at_start))
      << "serial port: " << describe(port.modes()) << ", found " << describe(port_at_start);
  // The start, and the end with the signal, both as the system log takes
  // a line.
  const std::vector<std::string> logged = board.log_lines();
  ASSERT_EQ(logged.size(), 2u) << ::testing::PrintToString(logged);
  // Both with their time, as the C library's syslog(3) sends a line.
  EXPECT_TRUE(log_text(logged[0], 14, child.pid())
                  .value_or("")
                  .starts_with("node 1: visit start: port 1 on " + port.path() + ", "))
      << logged[0];
  EXPECT_EQ(log_text(logged[1], 12, child.pid()),
            "node 1: visit ended by " + signal_name(GetParam()) + ", no minutes written back")
      << logged[1];
}

TEST_P(SignalInVisit, WhileAHeldPageWaitsRestoresBothTerminalsAndWritesNothing) {
  LoggedBoard board;
  board.install_door();
  SerialPort port;
  const termios port_at_start = port.modes();
  const termios console_at_start = fresh_terminal_modes();
  const auto files_before = board.files();
  // The player's XOFF is already on the line when the door opens it: the
  // first byte of the page is held back.
  port.write(std::string(1, kXoff));

  Child child = Child::spawn_on_pty(board.door(port));
  ConsoleWatch console(child);
  ASSERT_TRUE(line_taken(port, port_at_start)) << child.output();
  EXPECT_FALSE(port.wait_for("Other Options", 500ms)) << port.received();

  ASSERT_EQ(kill(child.pid(), GetParam()), 0);
  check_signal_end(child, console, console_at_start, files_before, board, 0);
  EXPECT_TRUE(same_modes(port.modes(), port_at_start))
      << "serial port: " << describe(port.modes()) << ", found " << describe(port_at_start);
  // The page never went out, so the visit may not have waited yet: the
  // handler then sends the start line it still holds, and, knowing no local
  // time yet, both lines without one, for the log to put in its own.
  const std::vector<std::string> logged = board.log_lines();
  ASSERT_EQ(logged.size(), 2u) << ::testing::PrintToString(logged);
  const bool timed = log_text(logged[1], 12, child.pid()).has_value();
  EXPECT_TRUE(testing::system_log_text(logged[0], 14, child.pid(), timed)
                  .value_or("")
                  .starts_with("node 1: visit start: "))
      << logged[0];
  EXPECT_EQ(testing::system_log_text(logged[1], 12, child.pid(), timed),
            "node 1: visit ended by " + signal_name(GetParam()) + ", no minutes written back")
      << logged[1];
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalInVisit, kVisitSignals,
                         [](const auto& info) { return signal_name(info.param); });

// The name the program's log gives a signal: "SIGSEGV", "SIGRTMIN+3".
std::string logged_name(int signal_number) {
  if (signal_number == SIGRTMIN) return "SIGRTMIN";
  if (signal_number > SIGRTMIN && signal_number <= SIGRTMAX) {
    return "SIGRTMIN+" + std::to_string(signal_number - SIGRTMIN);
  }
  return signal_name(signal_number);
}

const std::string kEarlierPick = "@ECHO OFF\r\nCD C:\\LORD\\.\r\nCALL EARLIER 1\r\n";

// The signals whose default action ends the program (a core dump for most):
// the door puts both terminals back, takes the earlier player's pick away
// and logs the end, then ends by the same signal. No core file is made here.
class SignalByItsOwnAction : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    ASSERT_EQ(getrlimit(RLIMIT_CORE, &core_found_), 0);
    rlimit none = core_found_;
    none.rlim_cur = 0;
    ASSERT_EQ(setrlimit(RLIMIT_CORE, &none), 0);
    board_.install_door();
    board_.write("DOORS/MENU/!IGM1.BAT", kEarlierPick);
    files_before_ = board_.files();
    port_at_start_ = port_.modes();
  }
  void TearDown() override { setrlimit(RLIMIT_CORE, &core_found_); }

  // Killed by the signal itself, both terminals as found, the earlier pick
  // gone and nothing else changed, and the end in the log.
  void check_end(Child& child, const ConsoleWatch& console) {
    const int signal_number = GetParam();
    child.wait(10s);
    EXPECT_EQ(child.terminating_signal(), signal_number) << child.output();
    EXPECT_TRUE(same_modes(console.modes(), console_at_start_))
        << "console: " << describe(console.modes()) << ", found " << describe(console_at_start_);
    EXPECT_TRUE(same_modes(port_.modes(), port_at_start_))
        << "serial port: " << describe(port_.modes()) << ", found " << describe(port_at_start_);
    auto expected = files_before_;
    expected.erase("DOORS/MENU/!IGM1.BAT");
    EXPECT_EQ(board_.files(), expected);
    const std::vector<std::string> logged = board_.log_lines(2, 5s);
    ASSERT_EQ(logged.size(), 2u) << ::testing::PrintToString(logged);
    const bool timed = log_text(logged[1], 12, child.pid()).has_value();
    EXPECT_EQ(testing::system_log_text(logged[1], 12, child.pid(), timed),
              "node 1: visit ended by " + logged_name(signal_number) + ", no minutes written back")
        << logged[1];
  }

  LoggedBoard board_;
  SerialPort port_;
  termios port_at_start_{};
  const termios console_at_start_ = fresh_terminal_modes();
  std::map<std::string, std::string> files_before_;
  rlimit core_found_{};
};

TEST_P(SignalByItsOwnAction, AtThePrompt) {
  Child child = Child::spawn_on_pty(board_.door(port_));
  ConsoleWatch console(child);
  ASSERT_TRUE(port_.wait_for(kPromptEnd, 15s)) << port_.received() << child.output();
  ASSERT_EQ(board_.log_lines(1, 15s).size(), 1u);
  ASSERT_EQ(kill(child.pid(), GetParam()), 0);
  check_end(child, console);
}

TEST_P(SignalByItsOwnAction, WhileAHeldPageWaits) {
  port_.write(std::string(1, kXoff));
  Child child = Child::spawn_on_pty(board_.door(port_));
  ConsoleWatch console(child);
  ASSERT_TRUE(line_taken(port_, port_at_start_)) << child.output();
  EXPECT_FALSE(port_.wait_for("Other Options", 300ms)) << port_.received();
  ASSERT_EQ(kill(child.pid(), GetParam()), 0);
  check_end(child, console);
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalByItsOwnAction,
                         ::testing::Values(SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSYS,
                                           SIGTRAP, SIGXCPU, SIGRTMIN, SIGRTMIN + 3, SIGRTMAX),
                         [](const auto& info) {
                           std::string name = logged_name(info.param);
                           std::replace(name.begin(), name.end(), '+', '_');
                           return name;
                         });

// SIGKILL runs nothing: what the wrapper finds is what the visit left before
// it, which from the first prompt on is the quit's one line, never the
// earlier player's pick, with the earlier batch's permission bits.
TEST(SignalUncaught, SIGKILLAtThePromptLeavesNoEarlierPick) {
  LoggedBoard board;
  board.install_door();
  const std::string batch = "DOORS/MENU/!IGM1.BAT";
  board.write(batch, kEarlierPick);
  ASSERT_EQ(chmod(board.file(batch).c_str(), 0640), 0);
  auto expected = board.files();
  expected[batch] = kQuitBatch;
  SerialPort port;
  Child child = Child::spawn_on_pty(board.door(port));
  ASSERT_TRUE(port.wait_for(kPromptEnd, 15s)) << port.received() << child.output();
  ASSERT_EQ(board.log_lines(1, 15s).size(), 1u);  // waiting at the prompt by now
  ASSERT_EQ(kill(child.pid(), SIGKILL), 0);
  child.wait(10s);
  EXPECT_EQ(child.terminating_signal(), SIGKILL);
  // The quit's line in the earlier batch's place, nothing else changed, no
  // temporary file left.
  EXPECT_EQ(board.files(), expected);
  struct stat status{};
  ASSERT_EQ(stat(board.file(batch).c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
}

// A setup command at its first question: install on a board with only the
// programs, config (the node settings) on an installed one.
struct FirstQuestion {
  const char* command;
  bool installed;
  const char* question;
};

void PrintTo(const FirstQuestion& first, std::ostream* out) {
  *out << first.command;
}

class SignalInSetupCommand : public ::testing::TestWithParam<std::tuple<FirstQuestion, int>> {};

TEST_P(SignalInSetupCommand, AtTheFirstQuestionRestoresTheConsoleAndWritesNothing) {
  const auto& [first, signal_number] = GetParam();
  LoggedBoard board;
  if (first.installed) {
    board.install_door();
  } else {
    board.programs_only();
  }
  const termios console_at_start = fresh_terminal_modes();
  const auto files_before = board.files();

  Child child = Child::spawn_on_pty(board.command(first.command));
  ConsoleWatch console(child);
  ASSERT_TRUE(child.wait_for(first.question, 15s)) << child.output();
  EXPECT_FALSE(same_modes(console.modes(), console_at_start));

  ASSERT_EQ(kill(child.pid(), signal_number), 0);
  check_signal_end(child, console, console_at_start, files_before, board, 128 + signal_number);
}

INSTANTIATE_TEST_SUITE_P(
    Signals, SignalInSetupCommand,
    ::testing::Combine(::testing::Values(FirstQuestion{"install", false, "Program Path: "},
                                         FirstQuestion{"config", true, "configure? :"}),
                       kSignals),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).command) + "_" +
             signal_name(std::get<1>(info.param));
    });

TEST(SignalInInstallLater, HalfWayThroughTheSecondAnswerWritesNothing) {
  LoggedBoard board;
  board.programs_only();
  const termios console_at_start = fresh_terminal_modes();
  const auto files_before = board.files();

  Child child = Child::spawn_on_pty(board.install_command());
  ConsoleWatch console(child);
  ASSERT_TRUE(child.wait_for("Program Path: ", 15s)) << child.output();
  child.write("c:\\doors\\menu\r");
  ASSERT_TRUE(child.wait_for("Dragon Path: ", 15s)) << child.output();
  child.write("c:\\lo");
  ASSERT_TRUE(child.wait_for("c:\\lo", 15s)) << child.output();

  ASSERT_EQ(kill(child.pid(), SIGTERM), 0);
  check_signal_end(child, console, console_at_start, files_before, board, 128 + SIGTERM);
}

// The check, stopped in the middle of its report by a full pipe: a cron
// job's `timeout 5 vantorix check` must not read "all is well" from it.
TEST(SignalInCheck, InTheMiddleOfTheReportExitsWithTheSignalsNumber) {
  for (const int signal_number : {SIGTERM, SIGINT, SIGALRM, SIGUSR1}) {
    SCOPED_TRACE(signal_name(signal_number));
    LoggedBoard board;
    board.install_door();
    board.many_missing_modules();
    const ChildOptions options = board.command("check");
    int output[2];
    ASSERT_EQ(pipe2(output, O_CLOEXEC), 0);
    // The smallest pipe there is: the report does not fit.
    ASSERT_GT(fcntl(output[1], F_SETPIPE_SZ, 4096), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      dup2(output[1], STDOUT_FILENO);
      dup2(output[1], STDERR_FILENO);
      const int nothing = open("/dev/null", O_RDONLY);
      dup2(nothing, STDIN_FILENO);
      if (chdir(options.cwd.c_str()) != 0) _exit(120);
      for (const auto& [name, value] : options.env) setenv(name.c_str(), value.c_str(), 1);
      execl(options.argv[0].c_str(), options.argv[0].c_str(), "check", nullptr);
      _exit(121);
    }
    close(output[1]);
    // Wait until the pipe is full and the check can write no more.
    const auto deadline = Clock::now() + 15s;
    int queued = 0;
    while ((ioctl(output[0], FIONREAD, &queued) != 0 || queued < 4096) && Clock::now() < deadline) {
      std::this_thread::sleep_for(5ms);
    }
    ASSERT_GE(queued, 4096);
    ASSERT_EQ(kill(child, signal_number), 0);
    std::string report;
    char buffer[4096];
    for (ssize_t got; (got = read(output[0], buffer, sizeof buffer)) > 0;) {
      report.append(buffer, static_cast<std::size_t>(got));
    }
    close(output[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "killed by " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 128 + signal_number);
    EXPECT_EQ(report.find("problems found."), std::string::npos) << "the check ran to its end";
  }
}

// Whether a signal sent to the process is still waiting for it, in the
// process's own set or its main thread's (from /proc/<pid>/status).
bool signal_pending(pid_t pid, int signal_number) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  const unsigned long long bit = 1ULL << (signal_number - 1);
  for (std::string line; std::getline(status, line);) {
    if ((line.starts_with("SigPnd:") || line.starts_with("ShdPnd:")) &&
        (std::stoull(line.substr(7), nullptr, 16) & bit) != 0) {
      return true;
    }
  }
  return false;
}

// Waits until the process has taken a signal sent to it: delivered to its
// handler, or dropped by the kernel as one it ignores.
bool signal_taken(pid_t pid, int signal_number, std::chrono::milliseconds timeout = 10s) {
  const auto deadline = Clock::now() + timeout;
  while (signal_pending(pid, signal_number)) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// SIGXFSZ leaves the visit alone: it goes on at the prompt and ends as the
// player asks.
TEST(SignalInVisitIgnored, TheFileSizeSignalChangesNothing) {
  LoggedBoard board;
  board.install_door();
  SerialPort port;
  Child child = Child::spawn_on_pty(board.door(port));
  ASSERT_TRUE(port.wait_for(kPromptEnd, 15s)) << port.received() << child.output();
  ASSERT_EQ(kill(child.pid(), SIGXFSZ), 0);
  ASSERT_TRUE(signal_taken(child.pid(), SIGXFSZ));
  port.write("Q");
  EXPECT_EQ(child.wait(10s), 0) << child.output();
  EXPECT_EQ(board.read("DOORS/MENU/!IGM1.BAT"), kQuitBatch);
  const std::string drop = board.read("LORD/INFO.1");
  EXPECT_TRUE(drop == drop_file(kMinutes).rewritten(std::to_string(kMinutes)) ||
              drop == drop_file(kMinutes - 1).rewritten(std::to_string(kMinutes - 1)))
      << drop;
}

// A file-size limit too small for the drop file: its write fails as a full
// disk would, with the screen and the log saying why, and leaves
// the old drop file whole, no temporary file beside it, and both terminals
// as found.
TEST(FileSizeLimit, AWriteThatPassesItFailsAsADiskFull) {
  LoggedBoard board;
  board.install_door();
  SerialPort port;
  const termios port_at_start = port.modes();
  const termios console_at_start = fresh_terminal_modes();
  const auto files_before = board.files();
  ASSERT_GT(files_before.at("LORD/INFO.1").size(), 40u);

  // The child takes the limit from the test, which puts its own back at once.
  rlimit found{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &found), 0);
  rlimit small = found;
  small.rlim_cur = 40;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  std::optional<Child> child;
  try {
    child.emplace(Child::spawn_on_pty(board.door(port)));
  } catch (...) {
    setrlimit(RLIMIT_FSIZE, &found);
    throw;
  }
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &found), 0);

  ConsoleWatch console(*child);
  ASSERT_TRUE(port.wait_for(kPromptEnd, 15s)) << port.received() << child->output();
  port.write("Q");
  EXPECT_EQ(child->wait(15s), 0) << child->output();
  EXPECT_NE(child->output().find("C:\\LORD\\INFO.1 cannot be written: Disk full"),
            std::string::npos)
      << child->output();
  EXPECT_TRUE(same_modes(console.modes(), console_at_start))
      << "console: " << describe(console.modes()) << ", found " << describe(console_at_start);
  EXPECT_TRUE(same_modes(port.modes(), port_at_start))
      << "serial port: " << describe(port.modes()) << ", found " << describe(port_at_start);
  auto files = board.files();
  EXPECT_EQ(files.at("LORD/INFO.1"), files_before.at("LORD/INFO.1"));
  files.erase("DOORS/MENU/!IGM1.BAT");
  EXPECT_EQ(files, files_before);
  bool logged = false;
  for (const std::string& line : board.log_lines()) {
    logged = logged ||
             (line.find("]: node 1: drop file not written: Disk full in ") != std::string::npos &&
              line.ends_with("(File too large)"));
  }
  EXPECT_TRUE(logged) << ::testing::PrintToString(board.log_lines());
}

// The player's side hanging up ends the visit as a quit: the one-line launch
// batch and the minutes written back, soon, and without burning the CPU.
class HangUp : public ::testing::Test {
 protected:
  void SetUp() override {
    board.install_door();
    files_before = board.files();
    minute_at_start = shown_minute();
  }

  Child start() {
    // The local keyboard stays open and silent: only the line can end it.
    return Child::spawn_piped(board.door(port), "", true);
  }

  // Hangs up by `hang_up`, then checks the quit. From the hang-up to its end
  // the visit must not spin, which would want a processor all the while
  // however busy the machine, nor sleep on as if the player were there.
  void hang_up_and_check_quit(Child& child, const std::function<void()>& hang_up) {
    const std::optional<testing::TaskFigures> at_hang_up = testing::process_figures(child.pid());
    ASSERT_TRUE(at_hang_up);
    hang_up();
    ASSERT_TRUE(child.await_end(15s)) << child.output() << child.error_output();
    const testing::TaskSpan after = *testing::process_figures(child.pid()) - *at_hang_up;
    EXPECT_EQ(child.wait(), 0) << child.output() << child.error_output();
    std::cout << "[ figures  ] after the hang-up: " << after << "\n";
    EXPECT_LT(after.runnable(), 500ms) << after;
    EXPECT_LT(after.asleep(), 10s) << "the visit did not notice the hang-up: " << after;
    const bool minute_passed = shown_minute() != minute_at_start;

    EXPECT_EQ(child.output().find("Hit any key"), std::string::npos) << child.output();
    EXPECT_EQ(board.read("DOORS/MENU/!IGM1.BAT"), kQuitBatch);
    const std::string drop = board.read("LORD/INFO.1");
    auto expected = [](int minutes) {
      return drop_file(minutes).rewritten(std::to_string(minutes));
    };
    EXPECT_TRUE(drop == expected(kMinutes) || (minute_passed && drop == expected(kMinutes - 1)))
        << drop;
    auto rest = board.files();
    rest.erase("LORD/INFO.1");
    ASSERT_EQ(rest.count("DOORS/MENU/!IGM1.BAT"), 1u);
    rest.erase("DOORS/MENU/!IGM1.BAT");
    auto expected_rest = files_before;
    expected_rest.erase("LORD/INFO.1");
    EXPECT_EQ(rest, expected_rest);
  }

  LoggedBoard board;
  SerialPort port;
  std::map<std::string, std::string> files_before;
  int minute_at_start = 0;
};

TEST_F(HangUp, InTheMiddleOfAHeldPage) {
  const termios port_at_start = port.modes();
  port.write(std::string(1, kXoff));
  Child child = start();
  ASSERT_TRUE(line_taken(port, port_at_start)) << child.output();
  EXPECT_FALSE(port.wait_for("Other Options", 500ms)) << port.received();
  hang_up_and_check_quit(child, [&] { port.hang_up(); });
}

// SIGHUP, as a BBS drops its caller, is a hang-up on every kind of line.
TEST_F(HangUp, BySIGHUPAtThePromptOfASerialLine) {
  Child child = start();
  ASSERT_TRUE(port.wait_for(kPromptEnd, 15s)) << port.received() << child.output();
  hang_up_and_check_quit(child, [&] { ASSERT_EQ(kill(child.pid(), SIGHUP), 0); });
}

TEST_F(HangUp, BySIGHUPInTheMiddleOfAHeldPage) {
  const termios port_at_start = port.modes();
  port.write(std::string(1, kXoff));
  Child child = start();
  ASSERT_TRUE(line_taken(port, port_at_start)) << child.output();
  EXPECT_FALSE(port.wait_for("Other Options", 300ms)) << port.received();
  hang_up_and_check_quit(child, [&] { ASSERT_EQ(kill(child.pid(), SIGHUP), 0); });
}

// The connection on the standard streams: pipes (a BBS that keeps the
// descriptors open after dropping the caller), and a pseudo-terminal that
// is also the door's controlling terminal (telnetd).
TEST_F(HangUp, BySIGHUPOnTheStandardStreams) {
  for (const bool on_pty : {false, true}) {
    SCOPED_TRACE(on_pty ? "pseudo-terminal" : "pipes");
    ChildOptions options = board.door(port);
    options.env["VANTORIX_COM1"] = "stdio";
    Child child = on_pty ? Child::spawn_on_pty(options) : Child::spawn_piped(options, "", true);
    ASSERT_TRUE(child.wait_for(kPromptEnd, 15s)) << child.output();
    hang_up_and_check_quit(child, [&] { ASSERT_EQ(kill(child.pid(), SIGHUP), 0); });
    board.write("LORD/INFO.1", drop_file(kMinutes).text());
  }
}

TEST_F(HangUp, AtThePrompt) {
  Child child = start();
  ASSERT_TRUE(port.wait_for(kPromptEnd, 15s)) << port.received() << child.output();
  // Its start line goes to the log as it begins to wait for a key.
  ASSERT_EQ(board.log_lines(1, 15s).size(), 1u);
  // A while at the prompt first: waiting must cost next to nothing, and
  // sleep through, where a visit that polled would want a processor or
  // wake up all the while.
  const std::optional<testing::TaskFigures> waiting_from = testing::process_figures(child.pid());
  ASSERT_TRUE(waiting_from);
  std::this_thread::sleep_for(1500ms);
  const testing::TaskSpan waiting = *testing::process_figures(child.pid()) - *waiting_from;
  std::cout << "[ figures  ] at the prompt: " << waiting << "\n";
  EXPECT_LT(waiting.runnable(), 150ms) << waiting;
  // The turn of a minute may come in between.
  EXPECT_LE(waiting.sleeps, 2) << waiting;
  hang_up_and_check_quit(child, [&] { port.hang_up(); });
}

// The local screen's output stopped (Scroll Lock, tcflow(TCOOFF), a stalled
// session): the visit goes on for the player, who can have a page drawn
// again, and every way out still ends the program at once, both terminals
// as found.
enum class WayOut { key, terminate, hang_up };

struct StalledEnd {
  WayOut way;
  const char* name;
};

constexpr StalledEnd kStalledEnds[] = {
    {WayOut::key, "Q"}, {WayOut::terminate, "SIGTERM"}, {WayOut::hang_up, "SIGHUP"}};

// Waits until `needle` shows up in what `text` gives past `offset`.
template <typename Text>
bool appears_after(Text text, std::size_t offset, const std::string& needle,
                   std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (text().find(needle, offset) == std::string::npos) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// Ends the visit by `end`, then gives what the visit did from there to its
// end. The time it slept is what a terminal that takes nothing would
// stretch, and what no load on the machine does.
testing::TaskSpan end_of(Child& child, const std::function<void()>& end) {
  const std::optional<testing::TaskFigures> before = testing::process_figures(child.pid());
  if (!before) throw std::runtime_error("no figures of the visit");
  end();
  if (!child.await_end(10s)) return {};
  const std::optional<testing::TaskFigures> after = testing::process_figures(child.pid());
  if (!after) throw std::runtime_error("no figures of the ended visit");
  const testing::TaskSpan span = *after - *before;
  std::cout << "[ figures  ] to the end: " << span << "\n";
  return span;
}

// Ends the visit the chosen way and checks that it ended soon, as that way
// ends it: a quit writes its batch, SIGTERM writes nothing.
void end_while_stalled(Child& child, const StalledEnd& end, const std::function<void()>& quit_key,
                       const LoggedBoard& board) {
  const testing::TaskSpan after = end_of(child, [&] {
    if (end.way == WayOut::key) {
      quit_key();
    } else {
      ASSERT_EQ(kill(child.pid(), end.way == WayOut::terminate ? SIGTERM : SIGHUP), 0);
    }
  });
  EXPECT_EQ(child.wait(10s), 0);
  EXPECT_LT(after.asleep(), 1500ms) << "the stopped screen held up the end: " << after;
  const auto files = board.files();
  if (end.way == WayOut::terminate) {
    EXPECT_EQ(files.count("DOORS/MENU/!IGM1.BAT"), 0u);
  } else {
    EXPECT_EQ(board.read("DOORS/MENU/!IGM1.BAT"), kQuitBatch);
  }
}

TEST(StalledScreen, OnAPseudoTerminalConsoleHoldsUpNeitherThePlayerNorTheEnd) {
  for (const StalledEnd& end : kStalledEnds) {
    SCOPED_TRACE(end.name);
    LoggedBoard board;
    board.install_door();
    SerialPort port;
    const termios port_at_start = port.modes();
    const termios console_at_start = fresh_terminal_modes();
    Child child = Child::spawn_on_pty(board.door(port));
    ConsoleWatch console(child);
    ASSERT_TRUE(port.wait_for(kPromptEnd, 15s)) << port.received() << child.output();
    console.stop_output();
    const std::size_t seen = port.received().size();
    port.write("?");
    EXPECT_TRUE(appears_after([&] { return port.received(); }, seen, kPromptEnd, 5s))
        << "the page drawn again never reached the player";
    end_while_stalled(child, end, [&] { port.write("Q"); }, board);
    EXPECT_TRUE(same_modes(console.modes(), console_at_start))
        << "console: " << describe(console.modes()) << ", found " << describe(console_at_start);
    EXPECT_TRUE(same_modes(port.modes(), port_at_start))
        << "serial port: " << describe(port.modes()) << ", found " << describe(port_at_start);
  }
}

// The player on the standard streams, the local screen the controlling
// terminal (/dev/tty).
TEST(StalledScreen, OnTheControllingTerminalHoldsUpNeitherThePlayerNorTheEnd) {
  for (const StalledEnd& end : kStalledEnds) {
    SCOPED_TRACE(end.name);
    LoggedBoard board;
    board.install_door();
    SerialPort unused;
    ChildOptions options = board.door(unused);
    options.env["VANTORIX_COM1"] = "stdio";
    options.controlling_terminal = true;
    const termios console_at_start = fresh_terminal_modes();
    Child child = Child::spawn_piped(options, "", true);
    ASSERT_GE(child.pty_slave(), 0);
    ASSERT_TRUE(child.wait_for(kPromptEnd, 15s)) << child.output();
    // The door has the terminal for its keyboard: it is its local console.
    EXPECT_FALSE(same_modes(modes_of(child.pty_slave()), console_at_start));
    ASSERT_EQ(tcflow(child.pty_slave(), TCOOFF), 0);
    const std::size_t seen = child.output().size();
    child.write("?");
    EXPECT_TRUE(appears_after([&] { return child.output(); }, seen, kPromptEnd, 5s))
        << "the page drawn again never reached the player";
    end_while_stalled(child, end, [&] { child.write("Q"); }, board);
    EXPECT_TRUE(same_modes(modes_of(child.pty_slave()), console_at_start))
        << "console: " << describe(modes_of(child.pty_slave())) << ", found "
        << describe(console_at_start);
    tcflow(child.pty_slave(), TCOON);
  }
}

// The player's XOFF holds the line at the prompt, and the sysop ends the
// visit with a key: the last texts do not wait out the line's long patience,
// the quit is written and the line is put back.
TEST(HeldLine, ALocalQuitEndsAtOnceThoughThePlayersXoffHoldsTheLine) {
  LoggedBoard board;
  board.install_door();
  SerialPort port;
  const termios port_at_start = port.modes();
  Child child = Child::spawn_on_pty(board.door(port));
  ASSERT_TRUE(port.wait_for(kPromptEnd, 15s)) << port.received() << child.output();
  port.write(std::string(1, kXoff));
  std::this_thread::sleep_for(100ms);
  const testing::TaskSpan after = end_of(child, [&] { child.write("Q"); });
  EXPECT_EQ(child.wait(10s), 0) << child.output();
  EXPECT_LT(after.asleep(), 1500ms) << "the held line held up the end: " << after;
  EXPECT_EQ(board.read("DOORS/MENU/!IGM1.BAT"), kQuitBatch);
  const std::string drop = board.read("LORD/INFO.1");
  EXPECT_TRUE(drop == drop_file(kMinutes).rewritten(std::to_string(kMinutes)) ||
              drop == drop_file(kMinutes - 1).rewritten(std::to_string(kMinutes - 1)))
      << drop;
  EXPECT_TRUE(same_modes(port.modes(), port_at_start))
      << "serial port: " << describe(port.modes()) << ", found " << describe(port_at_start);
}

// An exception from outside the program's own failures (the standard
// library's, an allocation failure), thrown by the test build of the
// program when a named file is read: the run still ends through the failure
// report on the local screen with exit code 0, the console, the serial line
// and the standard streams as found.
ChildOptions with_fault(ChildOptions options, const std::string& file, const std::string& kind) {
  options.argv[0] = program_path("vantorix_faults");
  options.env["VANTORIX_FAULT_READ"] = file;
  options.env["VANTORIX_FAULT_KIND"] = kind;
  return options;
}

constexpr const char* kForeignReport = "Device I/O error in program";

// The report is shown before its short pause, and a key that arrives inside
// the pause is thrown away with the keys typed ahead: keep pressing until the
// report's line ends.
void press_until_the_report_ends(Child& child) {
  for (int tries = 0; tries < 50; ++tries) {
    child.write("x");
    if (child.wait_for("Hit any key to return to system\r\n", 300ms)) return;
  }
}

TEST(ForeignException, InAVisitRestoresTheConsoleAndTheLine) {
  for (const std::string kind : {"system_error", "bad_alloc"}) {
    SCOPED_TRACE(kind);
    LoggedBoard board;
    board.install_door();
    SerialPort port;
    const termios port_at_start = port.modes();
    const termios console_at_start = fresh_terminal_modes();

    Child child = Child::spawn_on_pty(with_fault(board.door(port), "4THPARTY.DAT", kind));
    ConsoleWatch console(child);
    ASSERT_TRUE(child.wait_for("Hit any key to return to system", 15s)) << child.output();
    EXPECT_FALSE(same_modes(console.modes(), console_at_start));
    press_until_the_report_ends(child);
    EXPECT_EQ(child.wait(10s), 0) << child.output();
    EXPECT_NE(child.output().find(kForeignReport), std::string::npos) << child.output();
    EXPECT_EQ(child.output().find("injected"), std::string::npos) << child.output();
    EXPECT_TRUE(same_modes(console.modes(), console_at_start))
        << "console: " << describe(console.modes()) << ", found " << describe(console_at_start);
    EXPECT_TRUE(same_modes(port.modes(), port_at_start))
        << "serial port: " << describe(port.modes()) << ", found " << describe(port_at_start);
    // The player is told nothing of it.
    EXPECT_EQ(port.received().find("Device"), std::string::npos) << port.received();
  }
}

// A visit that fails before its first page lets its held signals through before the report
// waits for its key: SIGTERM there ends the run at once, both terminals as found.
TEST(ForeignException, BeforeTheFirstPageASignalEndsTheReport) {
  LoggedBoard board;
  board.install_door();
  SerialPort port;
  const termios port_at_start = port.modes();
  const termios console_at_start = fresh_terminal_modes();
  Child child = Child::spawn_on_pty(with_fault(board.door(port), "4THPARTY.DAT", "system_error"));
  ConsoleWatch console(child);
  ASSERT_TRUE(child.wait_for("Hit any key to return to system", 15s)) << child.output();
  EXPECT_EQ(port.received().find(kPromptEnd), std::string::npos) << port.received();
  ASSERT_EQ(kill(child.pid(), SIGTERM), 0);
  EXPECT_EQ(child.wait(10s), 0) << "the held SIGTERM waited for a key: " << child.output();
  EXPECT_TRUE(same_modes(console.modes(), console_at_start))
      << "console: " << describe(console.modes()) << ", found " << describe(console_at_start);
  EXPECT_TRUE(same_modes(port.modes(), port_at_start))
      << "serial port: " << describe(port.modes()) << ", found " << describe(port_at_start);
}

TEST(ForeignException, InInstallRestoresTheConsole) {
  LoggedBoard board;
  board.programs_only();
  const termios console_at_start = fresh_terminal_modes();
  Child child =
      Child::spawn_on_pty(with_fault(board.install_command(), "3RDPARTY.DAT", "bad_alloc"));
  ConsoleWatch console(child);
  ASSERT_TRUE(child.wait_for("Program Path: ", 15s)) << child.output();
  child.write("c:\\doors\\menu\r");
  ASSERT_TRUE(child.wait_for("Dragon Path: ", 15s)) << child.output();
  child.write("c:\\lord\r");
  ASSERT_TRUE(child.wait_for("Hit any key to return to system", 15s)) << child.output();
  EXPECT_NE(child.output().find(kForeignReport), std::string::npos) << child.output();
  press_until_the_report_ends(child);
  EXPECT_EQ(child.wait(10s), 1) << child.output();  // not installed
  EXPECT_TRUE(same_modes(console.modes(), console_at_start))
      << "console: " << describe(console.modes()) << ", found " << describe(console_at_start);
  // Not installed: the configuration file is not written.
  EXPECT_EQ(board.files().count("DOORS/MENU/vantorix.cfg"), 0u);
}

// The player's connection on the standard streams, the board's own terminal:
// no local console to show the report on, and the streams go back to
// blocking with their settings as found.
TEST(ForeignException, OnTheStandardStreamsPutsThemBackAsFound) {
  LoggedBoard board;
  board.install_door();
  const termios at_start = fresh_terminal_modes();
  SerialPort unused;
  ChildOptions options = with_fault(board.door(unused), "4THPARTY.DAT", "system_error");
  options.env["VANTORIX_COM1"] = "stdio";
  options.keep_pty_slave = true;
  Child child = Child::spawn_on_pty(options);
  ASSERT_GE(child.pty_slave(), 0);
  EXPECT_EQ(child.wait(10s), 0) << child.output();
  EXPECT_EQ(child.output().find("Device"), std::string::npos) << child.output();
  EXPECT_TRUE(same_modes(modes_of(child.pty_slave()), at_start))
      << describe(modes_of(child.pty_slave())) << ", found " << describe(at_start);
  EXPECT_EQ(fcntl(child.pty_slave(), F_GETFL) & O_NONBLOCK, 0);
}

// A file of start-up that throws as it is read, before the visit knows its
// port or before it can use it: the local screen is still chosen off the
// player's standard streams, so the report never reaches the player; the
// earlier player's pick goes once the visit knew its launch batch.
TEST(ForeignException, InAStartUpReadStaysOffThePlayersStandardStreams) {
  const struct {
    const char* file;
    bool earlier_pick_removed;
  } cases[] = {
      {"VANTORIX.CFG", false},
      {"VANTORIX.BAT", false},
      {"INFO.1", true},
      {"VANTORIX.001", true},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.file);
    LoggedBoard board;
    board.install_door();
    board.write("DOORS/MENU/!IGM1.BAT", "CALL EARLIER\r\n");
    const termios at_start = fresh_terminal_modes();
    SerialPort unused;
    ChildOptions options = with_fault(board.door(unused), test.file, "system_error");
    options.env["VANTORIX_COM1"] = "stdio";
    options.keep_pty_slave = true;
    Child child = Child::spawn_on_pty(options);
    ASSERT_GE(child.pty_slave(), 0);
    EXPECT_EQ(child.wait(10s), 0) << child.output();
    EXPECT_EQ(child.output(), "");
    EXPECT_TRUE(same_modes(modes_of(child.pty_slave()), at_start))
        << describe(modes_of(child.pty_slave())) << ", found " << describe(at_start);
    EXPECT_EQ(board.files().count("DOORS/MENU/!IGM1.BAT"), test.earlier_pick_removed ? 0u : 1u);
  }
}

}  // namespace
}  // namespace vantorix
