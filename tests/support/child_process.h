// Running the built programs from end-to-end tests: with input piped in, or
// on a pseudo-terminal, with extra environment and a working directory; and
// pseudo-terminal pairs to stand in for a serial port.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vantorix::e2e {

using namespace std::chrono_literals;

struct ChildOptions {
  std::vector<std::string> argv;           // argv[0] is the program's path
  std::map<std::string, std::string> env;  // added to (or replacing) the test's environment
  std::vector<std::string> unset_env;      // removed from the environment
  std::string cwd;                         // empty: the test's own
  // On a pty: the test keeps a descriptor of the slave that shares the
  // child's open file (its status flags), see Child::pty_slave().
  bool keep_pty_slave = false;
  // spawn_piped: the child also gets a new pseudo-terminal as its
  // controlling terminal (/dev/tty), in a session of its own; the test keeps
  // its slave (pty_slave(), pty_slave_path()) and reads nothing from it.
  bool controlling_terminal = false;
  // spawn_piped: the child leads a session of its own, without a
  // controlling terminal (as `setsid` starts it, but with no process between).
  bool own_session = false;
};

// A child process. Its output is collected as it arrives.
class Child {
 public:
  // Standard input from a pipe (closed after `input` is written, unless
  // keep_stdin_open), standard output and standard error to pipes.
  static Child spawn_piped(const ChildOptions& options, const std::string& input,
                           bool keep_stdin_open = false);
  // Standard input, output and error on a new pseudo-terminal whose master
  // side the test holds; it is the child's controlling terminal.
  static Child spawn_on_pty(const ChildOptions& options, int rows = 25, int columns = 80);

  Child(Child&& other) noexcept;
  Child& operator=(Child&& other) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();  // kills the child if it still runs

  int pid() const { return pid_; }
  // Writes to the child's standard input (pipe or pty master).
  void write(const std::string& bytes);
  void close_input();
  // Closes the pty master: the child's terminal hangs up.
  void hang_up_pty();
  // The pty's slave side, to look at its settings; "" without a pty.
  const std::string& pty_slave_path() const { return pty_slave_path_; }
  // The slave descriptor kept with keep_pty_slave, or -1.
  int pty_slave() const { return pty_slave_; }
  // Reads what has arrived until `needle` has appeared in the collected output
  // (standard output, or the pty), or the timeout passes. True when found.
  bool wait_for(const std::string& needle, std::chrono::milliseconds timeout = 10s);
  // Everything collected so far from standard output (or the pty).
  const std::string& output();
  const std::string& error_output();
  // Waits for the child to end, collecting output; kills it after the timeout.
  // The exit status as from WEXITSTATUS, or 128+signal, or -1 on time-out.
  int wait(std::chrono::milliseconds timeout = 30s);
  // Waits for the child to end, collecting output, but leaves it to wait():
  // until then the kernel keeps what it counted of the child (/proc/<pid>).
  // False when it still runs after the timeout.
  bool await_end(std::chrono::milliseconds timeout = 30s);
  // After wait(): the signal that ended the child (WIFSIGNALED), or 0 when
  // it exited.
  int terminating_signal() const { return terminating_signal_; }
  // The pty master, or -1.
  int pty_master() const { return pty_master_; }

 private:
  Child() = default;
  void collect(std::chrono::milliseconds timeout);
  int pid_ = -1;
  int input_fd_ = -1;
  int output_fd_ = -1;
  int error_fd_ = -1;
  int pty_master_ = -1;
  std::string pty_slave_path_;
  int pty_slave_ = -1;
  int terminal_master_ = -1;  // controlling_terminal: not read
  std::optional<int> status_;
  int terminating_signal_ = 0;
  std::string output_;
  std::string error_output_;
};

// A pseudo-terminal pair whose slave side a child opens by path (as the
// serial device of a port); the test plays the player on the master side.
class PtyPair {
 public:
  PtyPair();
  ~PtyPair();
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  const std::string& slave_path() const { return slave_path_; }
  int master() const { return master_; }
  void write(const std::string& bytes);
  // Reads what has arrived until `needle` is in the collected bytes, or the
  // timeout passes.
  bool wait_for(const std::string& needle, std::chrono::milliseconds timeout = 10s);
  // Reads whatever arrives within `quiet` of silence.
  const std::string& drain(std::chrono::milliseconds quiet = 200ms);
  const std::string& received() const { return received_; }
  void clear() { received_.clear(); }

 private:
  int master_ = -1;
  int slave_keeper_ = -1;  // keeps the slave from hanging up between opens
  std::string slave_path_;
  std::string received_;
};

// A new empty directory under the system's temporary directory, removed with
// everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // Path of a file below it; `relative` may contain "/".
  std::string file(const std::string& relative) const { return path_ + "/" + relative; }
  void write(const std::string& relative, const std::string& content) const;
  std::string read(const std::string& relative) const;
  bool exists(const std::string& relative) const;

 private:
  std::string path_;
};

// Where the built programs are. With VANTORIX_E2E_MACHINE set (by the tests
// of a program built for another machine), "vantorix" is that program,
// started under its emulator, and the stand-ins are this build's.
std::string program_path(const std::string& name);

}  // namespace vantorix::e2e
