// The host game stand-in end to end: the one-line batch it runs a module
// through is removed however the run ends, and a player on the standard
// streams (a socket, as a BBS hands the game its connection) gets CR LF line
// ends, so the menu does not staircase on a telnet client.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"

namespace vantorix {
namespace {

using namespace std::chrono_literals;
using e2e::Child;
using e2e::ChildOptions;
using e2e::program_path;
using e2e::TempDir;

constexpr const char* kPrompt = "Your choice? : [Q] :";
constexpr const char* kFarewell = "Back to the board. Farewell!";

class HostGameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    board.write("LORD/3RDPARTY.DAT", "CALL C:\\LORD\\WAIT.EXE *\r\n`2The `0Waiting Room\r\n");
    board.write("LORD/wait", "#!/bin/sh\necho \"module waiting on node $1\"\nread -r answer\n");
    ASSERT_EQ(::chmod(board.file("LORD/wait").c_str(), 0755), 0);
  }

  ChildOptions options() const {
    ChildOptions result;
    result.argv = {program_path("hostgame"), "1", "--graphics", "0", "--minutes", "30"};
    result.env = {{"VANTORIX_DRIVE_C", board.path()},
                  {"VANTORIX_DOSBATCH", program_path("dosbatch")},
                  {"TMPDIR", batches.path()}};
    result.unset_env = {"VANTORIX_COM1"};
    result.cwd = board.file("LORD");
    return result;
  }

  // The stand-in's batches in its temporary directory.
  int batch_files() const {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(batches.path())) {
      if (entry.path().filename().string().starts_with("hostgame-")) ++count;
    }
    return count;
  }

  TempDir board;
  TempDir batches;
};

TEST_F(HostGameTest, TheModulesBatchIsRemovedHoweverTheRunEnds) {
  struct Case {
    const char* how;
    std::function<void(Child&)> end;
  };
  const Case cases[] = {
      {"the module ends, the player quits",
       [](Child& host) {
         host.write("\r");
         // The menu again, after the module's line.
         const auto deadline = std::chrono::steady_clock::now() + 15s;
         while (host.output().rfind(kPrompt) < host.output().find("module waiting")) {
           ASSERT_LT(std::chrono::steady_clock::now(), deadline) << host.output();
           host.wait_for("\x01", 50ms);  // collects what arrives meanwhile
         }
         host.write("Q");
       }},
      {"the player's terminal hangs up", [](Child& host) { host.hang_up_pty(); }},
      {"SIGTERM", [](Child& host) { ::kill(host.pid(), SIGTERM); }},
      {"SIGHUP", [](Child& host) { ::kill(host.pid(), SIGHUP); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    Child host = Child::spawn_on_pty(options());
    ASSERT_TRUE(host.wait_for(kPrompt)) << host.output();
    host.write("1");
    ASSERT_TRUE(host.wait_for("module waiting on node 1")) << host.output();
    // The batch is there while its module runs.
    EXPECT_EQ(batch_files(), 1);
    c.end(host);
    EXPECT_NE(host.wait(15s), -1) << host.output();
    EXPECT_EQ(batch_files(), 0);
  }
}

// A child on one end of a socket pair, with no controlling terminal, as a
// BBS starts a door for a telnet caller; the test is the caller.
class SocketChild {
 public:
  SocketChild(const ChildOptions& options) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setsid();
      ::dup2(ends[1], STDIN_FILENO);
      ::dup2(ends[1], STDOUT_FILENO);
      ::close(ends[0]);
      ::close(ends[1]);
      if (::chdir(options.cwd.c_str()) != 0) ::_exit(126);
      for (const auto& [name, value] : options.env) ::setenv(name.c_str(), value.c_str(), 1);
      for (const std::string& name : options.unset_env) ::unsetenv(name.c_str());
      std::vector<char*> argv;
      for (const std::string& word : options.argv) argv.push_back(const_cast<char*>(word.c_str()));
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(ends[1]);
    caller_ = ends[0];
  }
  ~SocketChild() {
    if (caller_ >= 0) ::close(caller_);
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  SocketChild(const SocketChild&) = delete;
  SocketChild& operator=(const SocketChild&) = delete;

  bool started() const { return pid_ > 0 && caller_ >= 0; }
  void send(const std::string& bytes) const {
    ASSERT_EQ(::write(caller_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Reads until `needle` has arrived, the other side closes, or the
  // (generous) deadline passes; true when the needle came.
  bool read_until(const std::string& needle, std::chrono::milliseconds timeout = 15s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (received_.find(needle) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd wait{caller_, POLLIN, 0};
      if (::poll(&wait, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[4096];
      const ssize_t got = ::read(caller_, buffer, sizeof buffer);
      if (got <= 0) return received_.find(needle) != std::string::npos;
      received_.append(buffer, static_cast<std::size_t>(got));
    }
    return true;
  }
  // The exit status, or -1 when it did not end in time.
  int wait() {
    for (int i = 0; i < 1500; ++i) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(10ms);
    }
    return -1;
  }
  const std::string& received() const { return received_; }

 private:
  pid_t pid_ = -1;
  int caller_ = -1;
  std::string received_;
};

// Every line end the caller gets is CR LF, in plain text and in ANSI mode.
TEST_F(HostGameTest, APlayerOnTheStandardStreamsGetsCrLfLineEnds) {
  for (const char* graphics : {"0", "3"}) {
    SCOPED_TRACE(std::string("graphics mode ") + graphics);
    ChildOptions on_socket = options();
    on_socket.argv = {program_path("hostgame"), "1", "--graphics", graphics, "--port", "1"};
    on_socket.env["VANTORIX_COM1"] = "stdio";
    on_socket.unset_env.clear();
    SocketChild host(on_socket);
    ASSERT_TRUE(host.started());
    ASSERT_TRUE(host.read_until(kPrompt)) << host.received();
    host.send("Q");
    ASSERT_TRUE(host.read_until(kFarewell)) << host.received();
    EXPECT_EQ(host.wait(), 0);
    const std::string& shown = host.received();
    EXPECT_NE(shown.find("Quit back to the board\r\n"), std::string::npos) << shown;
    for (std::size_t at = shown.find('\n'); at != std::string::npos;
         at = shown.find('\n', at + 1)) {
      ASSERT_TRUE(at > 0 && shown[at - 1] == '\r') << "bare LF at byte " << at << ": " << shown;
    }
    EXPECT_EQ(shown.find("\x1b[") != std::string::npos, std::string(graphics) == "3") << shown;
  }
}

}  // namespace
}  // namespace vantorix
