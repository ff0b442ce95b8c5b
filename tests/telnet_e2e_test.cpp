// The built program on the caller's telnet connection as a BBS hands it
// over: a socket on the standard streams, a TCP connection whose client
// sends urgent data, a socket inherited as a descriptor named by
// VANTORIX_COM1=fd:K, and a real telnet client driven through tmux against
// the program behind socat. What the client says of its terminal,
// its window and its options never picks or leaves; the keys still do.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "support/board.h"
#include "support/board_files.h"
#include "support/child_process.h"
#include "support/log_socket.h"
#include "testing/drop_file.h"

namespace vantorix {
namespace {

using namespace std::chrono_literals;
using e2e::Board;
using e2e::crlf_joined;
using e2e::igm_modules;
using e2e::kQuitBatch;
using e2e::program_path;
using e2e::TempDir;

constexpr const char* kPromptEnd = "] :";
const std::string kIac = "\xff";

// What a telnet client sends while the door runs, each of which picked or
// left before the line spoke telnet.
const std::string& client_talk() {
  static const std::string talk =
      kIac + "\xfa\x18" + std::string(1, '\0') + "VT100" + kIac + "\xf0" +           // module 1
      kIac + "\xfa\x18" + std::string(1, '\0') + "XTERM-256COLOR" + kIac + "\xf0" +  // module 2
      kIac + "\xfa\x1f" +
      std::string(
          "\0P\0"
          "2",
          4) +
      kIac + "\xf0" +  // 50 rows: 2
      kIac +
      "\xfd"
      "1" +  // module 1
      kIac +
      "\xfb"
      "Q";  // quit
  return talk;
}

std::string pick_batch(int entry) {
  return crlf_joined({"@ECHO OFF", "CD C:\\LORD\\.",
                      "CALL C:\\LORD\\IGM\\MOD" + std::to_string(entry) + ".EXE 7",
                      "CD C:\\DOORS\\MENU\\."});
}

// Ten entries, on two pages; the caller on node 7.
void lay_out(const Board& board) {
  board.install(igm_modules(10));
  testing::DropFile drop;
  drop.rate = "0";
  board.write_drop("7", drop);
}

// The door's whole environment, for a run that inherits none of the test's.
std::vector<std::string> door_environment(const Board& board, const std::string& com1,
                                          const std::string& telnet) {
  std::vector<std::string> env = {"VANTORIX_DRIVE_C=" + board.drive(), "VANTORIX_COM1=" + com1,
                                  "TZ=UTC", "PATH=/usr/bin:/bin"};
  if (!telnet.empty()) env.push_back("VANTORIX_TELNET=" + telnet);
  return env;
}

// The door in a session of its own (no terminal of the test's to take as its
// screen), its descriptors 0, 1 and `line` as given, stderr to /dev/null.
class Door {
 public:
  Door(const Board& board, const std::vector<std::string>& env, int input, int output,
       int line = -1, int line_at = -1) {
    pid_ = fork();
    if (pid_ != 0) return;
    setsid();
    const int nothing = open("/dev/null", O_WRONLY);
    if (line >= 0) dup2(line, line_at);
    dup2(input, 0);
    dup2(output, 1);
    dup2(nothing, 2);
    if (chdir(board.program_dir().c_str()) != 0) _exit(126);
    const std::string program = program_path("vantorix");
    std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>("7"), nullptr};
    std::vector<char*> envp;
    for (const std::string& entry : env) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  ~Door() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  // The exit code, or -1 when it has not ended within `limit`.
  int wait(std::chrono::milliseconds limit = 10s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        ended_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(10ms);
    }
    return -1;
  }

 private:
  pid_t pid_ = -1;
  bool ended_ = false;
};

struct Connection {
  // A socket pair, as a bridge in front of the door makes.
  Connection() {
    int ends[2] = {-1, -1};
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0) {
      door = ends[0];
      player = ends[1];
    }
  }
  // A TCP connection on the loopback, as a BBS accepts its caller's: `door`
  // is the accepted end.
  struct Tcp {};
  explicit Connection(Tcp) {
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener >= 0 &&
        bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        listen(listener, 1) == 0 &&
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      player = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (connect(player, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        door = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      }
    }
    if (listener >= 0) close(listener);
  }
  ~Connection() {
    if (door >= 0) close(door);
    if (player >= 0) close(player);
  }
  void send(const std::string& bytes) const {
    ASSERT_EQ(::send(player, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
  }
  // What the door sent until `needle` came, or quiet for `quiet`.
  std::string received_until(const std::string& needle, std::chrono::milliseconds quiet = 3s) {
    for (;;) {
      if (!needle.empty() && received.find(needle) != std::string::npos) return received;
      pollfd ready{player, POLLIN, 0};
      if (poll(&ready, 1, static_cast<int>(quiet.count())) <= 0) return received;
      char buffer[4096];
      const ssize_t count = read(player, buffer, sizeof buffer);
      if (count <= 0) return received;
      received.append(buffer, static_cast<std::size_t>(count));
    }
  }
  int door = -1;
  int player = -1;
  std::string received;
};

// The client's talk on the standard streams is no key; the digit after it
// picks. With VANTORIX_TELNET=0 the same bytes are keys: IAC DO 49 picks 1.
TEST(TelnetEndToEnd, OnASocketOnTheStandardStreams) {
  {
    Board board;
    lay_out(board);
    Connection connection;
    Door door(board, door_environment(board, "stdio", ""), connection.door, connection.door);
    close(connection.door);
    connection.door = -1;
    ASSERT_NE(connection.received_until(kPromptEnd).find(kPromptEnd), std::string::npos);
    const std::size_t page = connection.received.size();
    connection.send(client_talk());
    EXPECT_EQ(connection.received_until("", 400ms).size(), page) << "something was echoed";
    connection.send("3");
    EXPECT_EQ(door.wait(), 0);
    EXPECT_EQ(board.any_launch_batch(), pick_batch(3));
  }
  {
    Board board;
    lay_out(board);
    Connection connection;
    Door door(board, door_environment(board, "stdio", "0"), connection.door, connection.door);
    close(connection.door);
    connection.door = -1;
    ASSERT_NE(connection.received_until(kPromptEnd).find(kPromptEnd), std::string::npos);
    connection.send(kIac +
                    "\xfd"
                    "1");
    EXPECT_EQ(door.wait(), 0);
    EXPECT_EQ(board.any_launch_batch(), pick_batch(1));
  }
}

// A telnet client's Synch is IAC DM sent as TCP urgent data, the DM the
// urgent byte; another client may make the IAC the urgent byte. Read in the
// stream, either is a command like any other: nothing is echoed, no key is
// taken or swallowed, and the digit after it picks. The log's start line
// says the line speaks telnet.
TEST(TelnetEndToEnd, ASynchSentAsUrgentDataIsNoKey) {
  const struct {
    const char* what;
    std::string urgent;  // sent with MSG_OOB: its last byte is the urgent one
    std::string after;
  } cases[] = {
      {"the DM urgent", kIac + "\xf2", ""},
      {"the IAC urgent", kIac, "\xf2"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    Board board;
    lay_out(board);
    e2e::LogSocket log;
    std::vector<std::string> env = door_environment(board, "stdio", "");
    env.push_back("VANTORIX_LOG_SOCKET=" + log.path());
    Connection connection{Connection::Tcp{}};
    ASSERT_GE(connection.door, 0);
    Door door(board, env, connection.door, connection.door);
    close(connection.door);
    connection.door = -1;
    ASSERT_NE(connection.received_until(kPromptEnd).find(kPromptEnd), std::string::npos);
    const std::size_t page = connection.received.size();

    ASSERT_EQ(
        send(connection.player, test.urgent.data(), test.urgent.size(), MSG_OOB | MSG_NOSIGNAL),
        static_cast<ssize_t>(test.urgent.size()));
    if (!test.after.empty()) connection.send(test.after);
    EXPECT_EQ(connection.received_until("", 400ms).substr(page), "") << "the Synch was echoed";
    connection.send("3");
    EXPECT_EQ(door.wait(), 0);
    EXPECT_EQ(board.any_launch_batch(), pick_batch(3));
    bool telnet_on = false;
    for (const std::string& line : log.lines(1, 10s)) {
      if (line.find("node 7: visit start: port 1 on stdio, ") != std::string::npos) {
        telnet_on = line.find(", direct, telnet on, ") != std::string::npos;
      }
    }
    EXPECT_TRUE(telnet_on) << "the start line does not say telnet is on";
  }
}

// A socket inherited as descriptor 5 and named by fd:5; the standard streams
// are the local screen and keyboard (a pipe that never brings a key).
TEST(TelnetEndToEnd, OnASocketInheritedAsADescriptor) {
  Board board;
  lay_out(board);
  Connection connection;
  int keyboard[2] = {-1, -1};
  ASSERT_EQ(pipe2(keyboard, O_CLOEXEC), 0);
  const int screen = open("/dev/null", O_WRONLY | O_CLOEXEC);
  Door door(board, door_environment(board, "fd:5", ""), keyboard[0], screen, connection.door, 5);
  close(connection.door);
  connection.door = -1;
  close(screen);
  close(keyboard[0]);
  ASSERT_NE(connection.received_until(kPromptEnd).find(kPromptEnd), std::string::npos);
  const std::size_t page = connection.received.size();
  connection.send(client_talk());
  EXPECT_EQ(connection.received_until("", 400ms).size(), page) << "something was echoed";
  connection.send("4");
  EXPECT_EQ(door.wait(), 0);
  EXPECT_EQ(board.any_launch_batch(), pick_batch(4));
  close(keyboard[1]);
}

// A slow link on the socket parts a key's bytes by up to a second: once
// ESC [, ESC O or the CSI has opened a sequence its rest is dropped with it,
// so neither PuTTY's Home (ESC [ 1 ~) nor an 8-bit PgDn picks; the 3 after
// them does.
TEST(TelnetEndToEnd, AKeyWhoseBytesASlowLinkPartsPicksNothing) {
  for (std::chrono::milliseconds apart : {0ms, 100ms, 300ms, 1000ms}) {
    SCOPED_TRACE(apart.count());
    Board board;
    lay_out(board);
    Connection connection;
    Door door(board, door_environment(board, "stdio", ""), connection.door, connection.door);
    close(connection.door);
    connection.door = -1;
    ASSERT_NE(connection.received_until(kPromptEnd).find(kPromptEnd), std::string::npos);
    for (const std::string& key : {std::string("\x1b[1~"), std::string("\x9b"
                                                                       "6~")}) {
      for (char byte : key) {
        connection.send(std::string(1, byte));
        std::this_thread::sleep_for(apart);  // the time under test
      }
    }
    connection.send("3");
    EXPECT_EQ(door.wait(), 0);
    EXPECT_EQ(board.any_launch_batch(), pick_batch(3));
  }
}

// A descriptor that is no connection ends the visit before the menu, as a
// port that cannot be opened does: nothing for the wrapper to run.
TEST(TelnetEndToEnd, AnInheritedPipeIsRefused) {
  Board board;
  lay_out(board);
  int keyboard[2] = {-1, -1};
  int not_a_line[2] = {-1, -1};
  int screen[2] = {-1, -1};
  ASSERT_EQ(pipe2(keyboard, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(not_a_line, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(screen, O_CLOEXEC), 0);
  Door door(board, door_environment(board, "fd:5", ""), keyboard[0], screen[1], not_a_line[0], 5);
  close(screen[1]);
  close(keyboard[1]);
  EXPECT_EQ(door.wait(), 0);
  std::string shown;
  char buffer[4096];
  for (ssize_t count; (count = read(screen[0], buffer, sizeof buffer)) > 0;) {
    shown.append(buffer, static_cast<std::size_t>(count));
  }
  EXPECT_NE(shown.find("fd:5 cannot be opened: neither a terminal nor a socket"), std::string::npos)
      << shown;
  EXPECT_EQ(board.any_launch_batch(), "<none>");
  for (int descriptor : {keyboard[0], not_a_line[0], not_a_line[1], screen[0]}) {
    close(descriptor);
  }
}

// ---- a real telnet client ----

std::string tool(const std::string& name) {
  return e2e::find_on_path(name);
}

int free_loopback_port() {
  const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  close(probe);
  return port;
}

std::string shell_quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

// True once something listens on the loopback port (a probe connection would
// be the one connection socat serves: look at the kernel's table instead).
bool listening(int port) {
  char wanted[32];
  std::snprintf(wanted, sizeof wanted, "0100007F:%04X 00000000:0000 0A", port);
  return e2e::read_whole("/proc/net/tcp").find(wanted) != std::string::npos;
}

// Runs a command line through the shell; its exit code.
int run(const std::string& command) {
  return std::system(command.c_str());
}

std::string pane(const std::string& session) {
  std::string text;
  FILE* capture = popen(("tmux capture-pane -p -t " + session + " 2>/dev/null").c_str(), "r");
  if (capture == nullptr) return text;
  char buffer[4096];
  for (std::size_t count; (count = fread(buffer, 1, sizeof buffer, capture)) > 0;) {
    text.append(buffer, count);
  }
  pclose(capture);
  return text;
}

bool pane_shows(const std::string& session, const std::string& text,
                std::chrono::milliseconds limit = 10s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (pane(session).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

// Debian's telnet in a tmux window 50 rows high, against the door behind
// socat on the loopback. The stand-in BBS in front of the door does what a
// BBS does before it runs one: it asks for character mode (WILL ECHO, WILL
// SGA) and for the client's terminal type and window size, whose answers
// (a window 50 rows high is '2') then reach the door. Alt keys typed in the
// window pick nothing either; 5 picks module 5.
TEST(TelnetEndToEnd, ARealTelnetClientThroughTmux) {
  for (const char* name : {"socat", "telnet", "tmux"}) {
    if (tool(name).empty())
      GTEST_SKIP() << name << " is not installed (scripts/test.sh installs it)";
  }
  Board board;
  lay_out(board);
  const int port = free_loopback_port();
  ASSERT_GT(port, 0);
  std::string env;
  for (const std::string& entry : door_environment(board, "stdio", ""))
    env += shell_quoted(entry) + " ";
  TempDir scripts;
  scripts.write("bbs",
                "#!/bin/sh\n"
                "printf '\\377\\373\\001\\377\\373\\003\\377\\375\\030\\377\\375\\037"
                "\\377\\372\\030\\001\\377\\360'\n"
                "cd " +
                    shell_quoted(board.program_dir()) + " && exec env -i " + env +
                    shell_quoted(program_path("vantorix")) + " 7 2>/dev/null\n");
  ASSERT_EQ(chmod(scripts.file("bbs").c_str(), 0755), 0);
  const std::string socat = "setsid socat TCP-LISTEN:" + std::to_string(port) +
                            ",bind=127.0.0.1,reuseaddr EXEC:" + scripts.file("bbs") +
                            " </dev/null >/dev/null 2>&1 & echo $!";
  FILE* started = popen(socat.c_str(), "r");
  ASSERT_NE(started, nullptr);
  int socat_pid = 0;
  ASSERT_EQ(fscanf(started, "%d", &socat_pid), 1);
  pclose(started);
  struct Stop {
    int pid;
    std::string session;
    ~Stop() {
      run("tmux kill-session -t " + session + " 2>/dev/null");
      if (pid > 0) kill(pid, SIGTERM);
    }
  } stop{socat_pid, "vantorix-telnet-" + std::to_string(getpid())};
  for (int tries = 0; tries < 250 && !listening(port); ++tries) std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(listening(port));

  ASSERT_EQ(run("tmux new-session -d -s " + stop.session + " -x 80 -y 50 " +
                shell_quoted("telnet 127.0.0.1 " + std::to_string(port))),
            0);
  const std::string prompt = "  Whats your pleasure? : [Q] :";
  ASSERT_TRUE(pane_shows(stop.session, prompt)) << pane(stop.session);
  const std::string page = pane(stop.session);
  for (const char* key : {"M-1", "M-2", "M-9", "M-q", "M-Q", "M-Enter"}) {
    run("tmux send-keys -t " + stop.session + " " + key);
    std::this_thread::sleep_for(50ms);
  }
  // Last, a key the menu does not take: once the prompt is drawn again
  // behind it, the door has read all that came before it, the client's
  // answers to the BBS included, however slowly it got to them.
  run("tmux send-keys -t " + stop.session + " x");
  ASSERT_TRUE(pane_shows(stop.session, prompt + "X\n\n" + prompt)) << pane(stop.session);
  const auto without_blank_end = [](std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
  };
  EXPECT_EQ(without_blank_end(pane(stop.session)), without_blank_end(page) + "X\n\n" + prompt)
      << "a key was echoed";
  EXPECT_EQ(board.any_launch_batch().find("CALL"), std::string::npos);

  run("tmux send-keys -t " + stop.session + " 5");
  // The door ends, socat closes the connection, telnet ends and its window
  // with it.
  bool window_gone = false;
  for (int tries = 0; tries < 500 && !window_gone; ++tries) {
    window_gone = run("tmux has-session -t " + stop.session + " 2>/dev/null") != 0;
    if (!window_gone) std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(window_gone) << pane(stop.session);
  EXPECT_EQ(board.any_launch_batch(), pick_batch(5));
}

}  // namespace
}  // namespace vantorix
