// The node's port with no VANTORIX_COM<N>, through the built program: where
// the standard streams are plainly the player's connection (a socket, or the
// controlling terminal as a BBS's pseudo-terminal gives it), the visit does
// not take the default serial device but ends as a port that cannot be
// opened does, telling the sysop what to set; anywhere else (/dev/null, a
// pipe) the default stands.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/board.h"
#include "support/child_process.h"
#include "support/log_socket.h"
#include "testing/drop_file.h"

namespace vantorix {
namespace {

using namespace std::chrono_literals;
using e2e::Board;
using e2e::Child;
using e2e::ChildOptions;
using e2e::igm_modules;
using e2e::LogSocket;
using e2e::program_path;

constexpr const char* kEarlierPick = "CALL C:\\LORD\\IGM\\MOD3.EXE 1\r\n";
const std::string kNameTheLine =
    "Set VANTORIX_COM1=stdio where the player is on the standard streams, or name the device "
    "(VANTORIX_COM1=/dev/ttyS0 keeps the serial port)";

// Node 1 on port `port`, an earlier player's pick still in its launch batch.
testing::DropFile lay_out(const Board& board, const std::string& port) {
  board.install(igm_modules(4));
  testing::DropFile drop;
  drop.port = port;
  board.write_drop("1", drop);
  board.write("DOORS/MENU/!IGM1.BAT", kEarlierPick);
  return drop;
}

// The visit on node 1 with `input` and `output` as its standard streams, in
// a session of its own (no terminal of the test's), standard error on
// /dev/null; its exit code, or -1 when it has not ended within 20 s.
int visit_on(const Board& board, const LogSocket& log, int input, int output) {
  const std::vector<std::string> env = {"VANTORIX_DRIVE_C=" + board.drive(),
                                        "VANTORIX_LOG_SOCKET=" + log.path(), "TZ=UTC",
                                        "PATH=/usr/bin:/bin"};
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    setsid();
    const int nothing = open("/dev/null", O_WRONLY);
    if (dup2(input, 0) < 0 || dup2(output, 1) < 0 || dup2(nothing, 2) < 0) _exit(126);
    if (chdir(board.program_dir().c_str()) != 0) _exit(126);
    const std::string program = program_path("vantorix");
    std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>("1"), nullptr};
    std::vector<char*> envp;
    for (const std::string& entry : env) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  const auto end = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < end) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(10ms);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

std::string read_to_end(int descriptor) {
  std::string text;
  char buffer[4096];
  pollfd ready{descriptor, POLLIN, 0};
  while (poll(&ready, 1, 5000) == 1) {
    const ssize_t count = read(descriptor, buffer, sizeof buffer);
    if (count <= 0) break;
    text.append(buffer, static_cast<std::size_t>(count));
  }
  return text;
}

bool logged(LogSocket& log, const std::string& text) {
  for (const std::string& line : log.lines(2, 10s)) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

// What a visit that ended before its menu leaves: the drop file as the game
// wrote it, and nothing for the wrapper to run.
void expect_nothing_left(const Board& board, const testing::DropFile& drop) {
  EXPECT_EQ(board.drop("1"), drop.text());
  EXPECT_EQ(board.any_launch_batch(), "<none>");
}

TEST(DefaultPort, RefusedWhereTheStandardStreamsAreASocket) {
  Board board;
  const testing::DropFile drop = lay_out(board, "1");
  LogSocket log;
  int ends[2] = {-1, -1};
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  EXPECT_EQ(visit_on(board, log, ends[0], ends[0]), 0);
  close(ends[0]);
  // The local screen is the standard streams still: the failure reaches
  // whoever is on the other end, the sysop trying the board.
  const std::string failure =
      "Port 1 on /dev/ttyS0 not opened: VANTORIX_COM1 is not set, and standard input is a socket";
  EXPECT_EQ(read_to_end(ends[1]), "\f" + failure + "\n" + kNameTheLine + "\n");
  close(ends[1]);
  EXPECT_TRUE(logged(log, "node 1: visit ended before the menu: " + failure)) << "not logged";
  expect_nothing_left(board, drop);
}

// A BBS that runs its doors on a pseudo-terminal: the door's standard
// streams are its controlling terminal. The failure is shown there, on the
// one screen anyone sees.
TEST(DefaultPort, RefusedWhereTheStandardStreamsAreTheControllingTerminal) {
  Board board;
  const testing::DropFile drop = lay_out(board, "1");
  LogSocket log;
  ChildOptions options = board.visit("1");
  options.env["VANTORIX_LOG_SOCKET"] = log.path();
  Child visit = Child::spawn_on_pty(options, 25, 200);
  EXPECT_EQ(visit.wait(20s), 0);
  const std::string failure =
      "Port 1 on /dev/ttyS0 not opened: VANTORIX_COM1 is not set, and standard input is the "
      "controlling terminal";
  EXPECT_NE(visit.output().find(failure + "\r\n"), std::string::npos) << visit.output();
  EXPECT_NE(visit.output().find(kNameTheLine + "\r\n"), std::string::npos) << visit.output();
  EXPECT_TRUE(logged(log, "node 1: visit ended before the menu: " + failure)) << "not logged";
  expect_nothing_left(board, drop);
}

// On /dev/null (a visit started from a script or a service) and on a pipe
// the default device is taken: port 200, /dev/ttyS199, is on no machine, so
// the visit ends on that device's own failure.
TEST(DefaultPort, KeptWhereTheStandardStreamsAreNoConnection) {
  const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  ASSERT_GE(null, 0);
  int screen[2] = {-1, -1};
  ASSERT_EQ(pipe2(screen, O_CLOEXEC), 0);
  const struct {
    const char* what;
    int input;
    int output;
  } cases[] = {
      {"/dev/null", null, null},
      {"/dev/null in, a pipe out", null, screen[1]},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    Board board;
    const testing::DropFile drop = lay_out(board, "200");
    LogSocket log;
    EXPECT_EQ(visit_on(board, log, test.input, test.output), 0);
    EXPECT_TRUE(logged(log,
                       "node 1: visit ended before the menu: Port 200 on /dev/ttyS199 "
                       "cannot be opened: No such file or directory"))
        << "not logged";
    expect_nothing_left(board, drop);
  }
  close(screen[1]);
  EXPECT_EQ(read_to_end(screen[0]).find("\fPort 200 on /dev/ttyS199 cannot be opened"), 0u);
  close(screen[0]);
  close(null);
}

}  // namespace
}  // namespace vantorix
