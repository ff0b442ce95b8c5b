// Running the built programs from end-to-end tests: children on pipes or on a
// pseudo-terminal, pseudo-terminal pairs standing in for serial ports, and
// temporary directories.
//
// Everything a child needs (argv, environment) is built before fork, so the
// child only calls async-signal-safe functions until exec. Output is read
// while input is written, so neither side can block the other on a full pipe.
#include "support/child_process.h"

#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <utility>

extern char** environ;

namespace vantorix::e2e {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kExecFailed = "child_process: cannot start the program\n";
constexpr std::string_view kChdirFailed = "child_process: cannot change to the working directory\n";
constexpr std::size_t kReadChunk = 4096;
constexpr auto kWriteTimeout = 10s;
// After a child has ended, output still buffered (or held by a grandchild)
// is taken until this much silence.
constexpr auto kFinalQuiet = 50ms;
constexpr auto kWaitSlice = 20ms;
// How often await_end looks: its end is taken as its moment, give or take this.
constexpr auto kEndSlice = 2ms;

[[noreturn]] void throw_errno(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count()));
}

// A test process must not die of SIGPIPE when a child has gone away.
void ignore_sigpipe_once() {
  static const bool done = [] {
    ::signal(SIGPIPE, SIG_IGN);
    return true;
  }();
  (void)done;
}

// A source of bytes: a descriptor and where its bytes go. The descriptor is
// closed (and set to -1) at end of file or when the other side has hung up.
struct Source {
  int* fd;
  std::string* sink;
};

// Reads what is available from one source without blocking on it.
void read_available(Source source) {
  char buffer[kReadChunk];
  for (;;) {
    const ssize_t got = ::read(*source.fd, buffer, sizeof buffer);
    if (got > 0) {
      source.sink->append(buffer, static_cast<std::size_t>(got));
      if (static_cast<std::size_t>(got) < sizeof buffer) return;
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    // End of file, or EIO from a pty master whose slave side is all closed.
    close_fd(*source.fd);
    return;
  }
}

// One poll over the open sources (and optionally a descriptor to write to);
// reads what came. Returns the poll result for the write descriptor's slot.
short poll_once(std::vector<Source>& sources, int write_fd, int timeout_ms) {
  std::vector<pollfd> fds;
  std::vector<Source*> polled;
  for (auto& source : sources) {
    if (*source.fd < 0) continue;
    fds.push_back({*source.fd, POLLIN, 0});
    polled.push_back(&source);
  }
  if (write_fd >= 0) fds.push_back({write_fd, POLLOUT, 0});
  if (fds.empty()) return 0;
  const int ready = ::poll(fds.data(), fds.size(), timeout_ms);
  if (ready < 0) {
    if (errno == EINTR) return 0;
    throw_errno("poll");
  }
  for (std::size_t i = 0; i < polled.size(); ++i) {
    if (fds[i].revents != 0) read_available(*polled[i]);
  }
  return write_fd >= 0 ? fds.back().revents : 0;
}

bool any_open(const std::vector<Source>& sources) {
  return std::any_of(sources.begin(), sources.end(), [](const Source& s) { return *s.fd >= 0; });
}

// Writes all of `bytes` to a non-blocking descriptor while reading the
// sources. Gives up silently when the reader has gone (the test sees that
// in the output or the exit status) and loudly when nothing moves for long.
void write_while_reading(int fd, std::string_view bytes, std::vector<Source> sources) {
  const auto deadline = Clock::now() + kWriteTimeout;
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return;  // EPIPE, EIO
    if (Clock::now() >= deadline) throw std::runtime_error("child_process: input not taken");
    poll_once(sources, fd, remaining_ms(deadline));
  }
}

void set_nonblocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) throw_errno("fcntl");
}

// argv and environment as exec wants them, built before fork.
struct ExecImage {
  std::vector<std::string> argument_texts;
  std::vector<std::string> environment_texts;
  std::vector<char*> argv;
  std::vector<char*> envp;
  std::string cwd;

  explicit ExecImage(const ChildOptions& options) : argument_texts(options.argv), cwd(options.cwd) {
    if (argument_texts.empty()) throw std::invalid_argument("child_process: empty argv");
    auto replaced = [&](std::string_view entry) {
      const std::string_view key = entry.substr(0, entry.find('='));
      return options.env.count(std::string(key)) != 0 ||
             std::find(options.unset_env.begin(), options.unset_env.end(), key) !=
                 options.unset_env.end();
    };
    for (char** entry = environ; *entry != nullptr; ++entry) {
      if (!replaced(*entry)) environment_texts.emplace_back(*entry);
    }
    for (const auto& [key, value] : options.env) environment_texts.push_back(key + "=" + value);
    for (auto& text : argument_texts) argv.push_back(text.data());
    argv.push_back(nullptr);
    for (auto& text : environment_texts) envp.push_back(text.data());
    envp.push_back(nullptr);
  }
};

void write_stderr(std::string_view text) {
  [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, text.data(), text.size());
}

// In the child after fork: default signal handling, working directory, exec.
[[noreturn]] void become_program(const ExecImage& image) {
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    if (signal_number != SIGKILL && signal_number != SIGSTOP) ::signal(signal_number, SIG_DFL);
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  if (!image.cwd.empty() && ::chdir(image.cwd.c_str()) != 0) {
    write_stderr(kChdirFailed);
    ::_exit(127);
  }
  ::execvpe(image.argv[0], image.argv.data(), image.envp.data());
  write_stderr(kExecFailed);
  ::_exit(127);
}

int status_of(int wait_status) {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
  return -1;
}

// A child is its own process group, so its own children go with it.
void kill_group(int pid) {
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
}

int open_pty_master() {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) throw_errno("posix_openpt");
  if (::grantpt(master) != 0 || ::unlockpt(master) != 0) {
    const int saved_errno = errno;
    ::close(master);
    errno = saved_errno;
    throw_errno("grantpt/unlockpt");
  }
  return master;
}

std::string slave_name(int master) {
  char name[PATH_MAX];
  if (::ptsname_r(master, name, sizeof name) != 0) throw_errno("ptsname_r");
  return name;
}

}  // namespace

// ---- Child -----------------------------------------------------------------

Child Child::spawn_piped(const ChildOptions& options, const std::string& input,
                         bool keep_stdin_open) {
  ignore_sigpipe_once();
  const ExecImage image(options);
  int in[2];
  int out[2];
  int err[2];
  if (::pipe2(in, O_CLOEXEC) != 0) throw_errno("pipe2");
  if (::pipe2(out, O_CLOEXEC) != 0) throw_errno("pipe2");
  if (::pipe2(err, O_CLOEXEC) != 0) throw_errno("pipe2");
  int terminal_master = -1;
  int terminal_slave = -1;
  std::string terminal_path;
  if (options.controlling_terminal) {
    terminal_master = open_pty_master();
    terminal_path = slave_name(terminal_master);
    terminal_slave = ::open(terminal_path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal_slave < 0) throw_errno("open " + terminal_path);
  }

  const pid_t pid = ::fork();
  if (pid < 0) throw_errno("fork");
  if (pid == 0) {
    if (terminal_slave >= 0) {
      // A session of its own (also its own process group), with the pty as
      // its controlling terminal.
      ::setsid();
      if (::ioctl(terminal_slave, TIOCSCTTY, 0) != 0) ::_exit(127);
    } else if (options.own_session) {
      ::setsid();
    } else {
      ::setpgid(0, 0);
    }
    if (::dup2(in[0], STDIN_FILENO) < 0 || ::dup2(out[1], STDOUT_FILENO) < 0 ||
        ::dup2(err[1], STDERR_FILENO) < 0) {
      ::_exit(127);
    }
    become_program(image);
  }
  // Either side may win the race; both ask for the same. (A session leader's
  // group is its own already, and setsid would fail in a group made first.)
  if (terminal_slave < 0 && !options.own_session) ::setpgid(pid, pid);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);

  Child child;
  child.pid_ = pid;
  child.terminal_master_ = terminal_master;
  child.pty_slave_ = terminal_slave;
  child.pty_slave_path_ = terminal_path;
  child.input_fd_ = in[1];
  child.output_fd_ = out[0];
  child.error_fd_ = err[0];
  set_nonblocking(child.input_fd_);
  set_nonblocking(child.output_fd_);
  set_nonblocking(child.error_fd_);
  child.write(input);
  if (!keep_stdin_open) child.close_input();
  return child;
}

Child Child::spawn_on_pty(const ChildOptions& options, int rows, int columns) {
  ignore_sigpipe_once();
  const ExecImage image(options);
  const int master = open_pty_master();
  const std::string slave_path = slave_name(master);
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  if (::ioctl(master, TIOCSWINSZ, &size) != 0) throw_errno("TIOCSWINSZ");
  // Opened here, before fork, so the slave side is never without an open
  // descriptor between now and the child's end (the master would otherwise
  // report a hang-up before the child got going).
  const int slave = ::open(slave_path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) throw_errno("open " + slave_path);

  const pid_t pid = ::fork();
  if (pid < 0) throw_errno("fork");
  if (pid == 0) {
    // A new session, with the pty as its controlling terminal.
    ::setsid();
    if (::ioctl(slave, TIOCSCTTY, 0) != 0) ::_exit(127);
    if (::dup2(slave, STDIN_FILENO) < 0 || ::dup2(slave, STDOUT_FILENO) < 0 ||
        ::dup2(slave, STDERR_FILENO) < 0) {
      ::_exit(127);
    }
    become_program(image);
  }
  Child child;
  if (options.keep_pty_slave) {
    child.pty_slave_ = slave;
  } else {
    ::close(slave);
  }
  child.pid_ = pid;
  child.pty_master_ = master;
  child.pty_slave_path_ = slave_path;
  set_nonblocking(master);
  return child;
}

Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      input_fd_(std::exchange(other.input_fd_, -1)),
      output_fd_(std::exchange(other.output_fd_, -1)),
      error_fd_(std::exchange(other.error_fd_, -1)),
      pty_master_(std::exchange(other.pty_master_, -1)),
      pty_slave_path_(std::move(other.pty_slave_path_)),
      pty_slave_(std::exchange(other.pty_slave_, -1)),
      terminal_master_(std::exchange(other.terminal_master_, -1)),
      status_(std::exchange(other.status_, std::nullopt)),
      terminating_signal_(std::exchange(other.terminating_signal_, 0)),
      output_(std::move(other.output_)),
      error_output_(std::move(other.error_output_)) {}

Child& Child::operator=(Child&& other) noexcept {
  if (this == &other) return *this;
  // The old child goes with `discarded`, the new one takes its place.
  Child discarded(std::move(other));
  std::swap(pid_, discarded.pid_);
  std::swap(input_fd_, discarded.input_fd_);
  std::swap(output_fd_, discarded.output_fd_);
  std::swap(error_fd_, discarded.error_fd_);
  std::swap(pty_master_, discarded.pty_master_);
  std::swap(pty_slave_path_, discarded.pty_slave_path_);
  std::swap(pty_slave_, discarded.pty_slave_);
  std::swap(terminal_master_, discarded.terminal_master_);
  std::swap(status_, discarded.status_);
  std::swap(terminating_signal_, discarded.terminating_signal_);
  std::swap(output_, discarded.output_);
  std::swap(error_output_, discarded.error_output_);
  return *this;
}

Child::~Child() {
  if (pid_ > 0 && !status_) {
    kill_group(pid_);
    int wait_status = 0;
    while (::waitpid(pid_, &wait_status, 0) < 0 && errno == EINTR) {
    }
    status_ = status_of(wait_status);
  }
  close_fd(input_fd_);
  close_fd(output_fd_);
  close_fd(error_fd_);
  close_fd(pty_slave_);
  close_fd(pty_master_);
  close_fd(terminal_master_);
  pid_ = -1;
}

void Child::write(const std::string& bytes) {
  const int fd = pty_master_ >= 0 ? pty_master_ : input_fd_;
  if (fd < 0) return;
  std::vector<Source> sources{{&output_fd_, &output_}, {&error_fd_, &error_output_}};
  if (pty_master_ >= 0) sources = {{&pty_master_, &output_}};
  write_while_reading(fd, bytes, std::move(sources));
}

void Child::close_input() {
  close_fd(input_fd_);
}

void Child::hang_up_pty() {
  close_fd(pty_slave_);
  close_fd(pty_master_);
}

void Child::collect(std::chrono::milliseconds timeout) {
  std::vector<Source> sources{
      {&output_fd_, &output_}, {&error_fd_, &error_output_}, {&pty_master_, &output_}};
  const auto deadline = Clock::now() + timeout;
  do {
    if (!any_open(sources)) return;
    poll_once(sources, -1, remaining_ms(deadline));
  } while (Clock::now() < deadline);
}

bool Child::wait_for(const std::string& needle, std::chrono::milliseconds timeout) {
  std::vector<Source> sources{
      {&output_fd_, &output_}, {&error_fd_, &error_output_}, {&pty_master_, &output_}};
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (output_.find(needle) != std::string::npos) return true;
    if (!any_open(sources) || Clock::now() >= deadline) return false;
    poll_once(sources, -1, remaining_ms(deadline));
  }
}

const std::string& Child::output() {
  collect(0ms);
  return output_;
}

const std::string& Child::error_output() {
  collect(0ms);
  return error_output_;
}

int Child::wait(std::chrono::milliseconds timeout) {
  if (status_) return *status_;
  if (pid_ <= 0) return -1;
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    int wait_status = 0;
    const pid_t done = ::waitpid(pid_, &wait_status, WNOHANG);
    if (done == pid_) {
      status_ = status_of(wait_status);
      if (WIFSIGNALED(wait_status)) terminating_signal_ = WTERMSIG(wait_status);
      break;
    }
    if (done < 0 && errno != EINTR) {
      status_ = -1;
      break;
    }
    if (Clock::now() >= deadline) {
      kill_group(pid_);
      while (::waitpid(pid_, &wait_status, 0) < 0 && errno == EINTR) {
      }
      status_ = -1;
      break;
    }
    collect(std::min<std::chrono::milliseconds>(kWaitSlice,
                                                std::chrono::milliseconds(remaining_ms(deadline))));
  }
  // What the child wrote just before it ended: take it until the streams end
  // or stay quiet (a grandchild may still hold them open).
  std::vector<Source> sources{
      {&output_fd_, &output_}, {&error_fd_, &error_output_}, {&pty_master_, &output_}};
  for (;;) {
    const std::size_t before = output_.size() + error_output_.size();
    collect(kFinalQuiet);
    if (!any_open(sources) || output_.size() + error_output_.size() == before) break;
  }
  return *status_;
}

bool Child::await_end(std::chrono::milliseconds timeout) {
  if (status_) return true;
  if (pid_ <= 0) return false;
  std::vector<Source> sources{
      {&output_fd_, &output_}, {&error_fd_, &error_output_}, {&pty_master_, &output_}};
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == pid_) {
      return true;
    }
    if (Clock::now() >= deadline) return false;
    const int slice = std::min(static_cast<int>(kEndSlice.count()), remaining_ms(deadline));
    if (any_open(sources)) {
      poll_once(sources, -1, slice);
    } else {
      ::poll(nullptr, 0, slice);
    }
  }
}

// ---- PtyPair ---------------------------------------------------------------

PtyPair::PtyPair() {
  ignore_sigpipe_once();
  master_ = open_pty_master();
  slave_path_ = slave_name(master_);
  slave_keeper_ = ::open(slave_path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave_keeper_ < 0) throw_errno("open " + slave_path_);
  // A serial line carries bytes as they are: no echo, no line editing, no
  // newline translation, until the program under test sets its own modes.
  termios modes{};
  if (::tcgetattr(slave_keeper_, &modes) != 0) throw_errno("tcgetattr");
  ::cfmakeraw(&modes);
  if (::tcsetattr(slave_keeper_, TCSANOW, &modes) != 0) throw_errno("tcsetattr");
  set_nonblocking(master_);
}

PtyPair::~PtyPair() {
  if (slave_keeper_ >= 0) ::close(slave_keeper_);
  if (master_ >= 0) ::close(master_);
}

void PtyPair::write(const std::string& bytes) {
  write_while_reading(master_, bytes, {{&master_, &received_}});
}

bool PtyPair::wait_for(const std::string& needle, std::chrono::milliseconds timeout) {
  std::vector<Source> sources{{&master_, &received_}};
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (received_.find(needle) != std::string::npos) return true;
    if (master_ < 0 || Clock::now() >= deadline) return false;
    poll_once(sources, -1, remaining_ms(deadline));
  }
}

const std::string& PtyPair::drain(std::chrono::milliseconds quiet) {
  std::vector<Source> sources{{&master_, &received_}};
  for (;;) {
    const std::size_t before = received_.size();
    const auto deadline = Clock::now() + quiet;
    while (master_ >= 0 && received_.size() == before && Clock::now() < deadline) {
      poll_once(sources, -1, remaining_ms(deadline));
    }
    if (received_.size() == before) return received_;
  }
}

// ---- TempDir ---------------------------------------------------------------

namespace {

int remove_entry(const char* path, const struct stat*, int type, FTW*) {
  if (type == FTW_DP) {
    ::rmdir(path);
  } else {
    ::unlink(path);
  }
  return 0;
}

// Tests may leave directories read-only; give them back before removal.
int make_writable(const char* path, const struct stat* status, int type, FTW*) {
  if (type == FTW_D) ::chmod(path, (status->st_mode & 07777) | S_IRWXU);
  return 0;
}

}  // namespace

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/vantorix-e2e-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw_errno("mkdtemp " + pattern);
  path_ = pattern;
}

TempDir::~TempDir() {
  ::nftw(path_.c_str(), make_writable, 16, FTW_PHYS);
  ::nftw(path_.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

void TempDir::write(const std::string& relative, const std::string& content) const {
  // Parent directories are made as needed.
  for (std::size_t slash = relative.find('/'); slash != std::string::npos;
       slash = relative.find('/', slash + 1)) {
    const std::string directory = file(relative.substr(0, slash));
    if (::mkdir(directory.c_str(), 0777) != 0 && errno != EEXIST) throw_errno("mkdir " + directory);
  }
  std::ofstream out(file(relative), std::ios::binary | std::ios::trunc);
  out << content;
  if (!out.flush()) throw std::runtime_error("TempDir: cannot write " + file(relative));
}

std::string TempDir::read(const std::string& relative) const {
  std::ifstream in(file(relative), std::ios::binary);
  if (!in) throw std::runtime_error("TempDir: cannot read " + file(relative));
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

bool TempDir::exists(const std::string& relative) const {
  struct stat status{};
  return ::lstat(file(relative).c_str(), &status) == 0;
}

// ---- program_path ----------------------------------------------------------

std::string program_path(const std::string& name) {
  // A run of the tests for a program built for another machine: its folder
  // of the build holds that program (started under its emulator) and this
  // build's stand-ins.
  if (const char* machine = std::getenv("VANTORIX_E2E_MACHINE"); machine != nullptr && *machine) {
#ifdef VANTORIX_EMULATED_DIR
    return std::string(VANTORIX_EMULATED_DIR) + "/" + machine + "/" + name;
#else
    throw std::runtime_error(
        "child_process: VANTORIX_E2E_MACHINE set in a build without emulation");
#endif
  }
  // An explicit setting wins; otherwise the programs are built beside the
  // test program itself (one build directory holds them all).
  if (const char* directory = std::getenv("VANTORIX_BIN_DIR"); directory != nullptr && *directory) {
    return std::string(directory) + "/" + name;
  }
#ifdef VANTORIX_BIN_DIR
  return std::string(VANTORIX_BIN_DIR) + "/" + name;
#else
  char self[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) throw_errno("readlink /proc/self/exe");
  std::string directory(self, static_cast<std::size_t>(length));
  return directory.substr(0, directory.rfind('/')) + "/" + name;
#endif
}

}  // namespace vantorix::e2e
