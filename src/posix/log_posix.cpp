#include "posix/log_posix.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "posix/exit_guard.h"
#include "posix/local_time_posix.h"

namespace vantorix {

namespace {

constexpr std::string_view kIdent = "vantorix";
// How long a line waits for the log to take it, and all the lines of one
// hand-over (a flush, or a signal's end) together: a busy log catches up
// within a few milliseconds, a stuck one must not stall the visit or its
// end.
constexpr int kLineWaitMilliseconds = 100;
constexpr int kHandOverWaitMilliseconds = 300;
// The run's last lines: nothing waits for the run any more, but its end
// must still come within a second, whatever the log does.
constexpr int kEndWaitMilliseconds = 500;
// Room for the lines a visit records before its first hand-over, made at the
// start so that recording them blocks no signals.
constexpr std::size_t kHeldRoom = 4;
constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

int priority(Severity severity) {
  switch (severity) {
    case Severity::info:
      return LOG_USER | LOG_INFO;
    case Severity::warning:
      return LOG_USER | LOG_WARNING;
    case Severity::error:
      return LOG_USER | LOG_ERR;
  }
  return LOG_USER | LOG_ERR;
}

// Every signal held off while the lines the handler reads are changed.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &before_);
  }
  ~SignalsHeld() { sigprocmask(SIG_SETMASK, &before_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t before_;
};

// Appends into a fixed buffer, cutting what does not fit.
class Text {
 public:
  Text(char* out, std::size_t room) : out_(out), room_(room) {}
  Text& add(std::string_view text) {
    for (const char c : text) {
      if (length_ == room_) break;
      out_[length_++] = c;
    }
    return *this;
  }
  Text& add_number(unsigned number, int width = 0, char pad = '0') {
    char digits[12];
    int count = 0;
    do {
      digits[count++] = static_cast<char>('0' + number % 10);
      number /= 10;
    } while (number != 0);
    for (int i = count; i < width; ++i) add(std::string_view(&pad, 1));
    while (count > 0) add(std::string_view(&digits[--count], 1));
    return *this;
  }
  std::size_t length() const { return length_; }

 private:
  char* out_;
  std::size_t room_;
  std::size_t length_ = 0;
};

bool refused_for_good(int error_number) {
  return error_number == ECONNREFUSED || error_number == ENOTCONN || error_number == EPIPE ||
         error_number == ECONNRESET || error_number == EDESTADDRREQ || error_number == ENOENT;
}

std::int64_t monotonic_milliseconds() noexcept {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

std::int64_t sooner(std::int64_t a, std::int64_t b) noexcept {
  return a < b ? a : b;
}

}  // namespace

std::size_t lost_lines_note(unsigned lost, char* out, std::size_t room) noexcept {
  if (lost == 0) return 0;
  Text text(out, room);
  text.add(" (").add_number(lost).add(lost == 1 ? " line" : " lines");
  text.add(" before this one lost: the system log did not take ");
  text.add(lost == 1 ? "it" : "them").add(" within 100 ms)");
  return text.length();
}

std::size_t lost_lines_notice(unsigned lost, std::string_view socket_path, char* out,
                              std::size_t room) noexcept {
  if (lost == 0) return 0;
  Text text(out, room);
  text.add_number(lost).add(lost == 1 ? " line" : " lines").add(" of the log lost: the system log");
  text.add(" on ").add(socket_path).add(" did not take ").add(lost == 1 ? "it" : "them");
  text.add(" in time");
  return text.length();
}

std::string log_socket_path(const Environment& environment) {
  if (const std::optional<std::string> path = environment("VANTORIX_LOG_SOCKET")) {
    if (!path->empty()) return *path;
  }
  return std::string(kSystemLogSocket);
}

LogTime log_time(std::int64_t seconds, long utc_offset) noexcept {
  const std::int64_t local = seconds + utc_offset;
  std::int64_t days = local / 86400;
  std::int64_t of_day = local % 86400;
  if (of_day < 0) {
    of_day += 86400;
    --days;
  }
  // Days since the epoch to a civil date, with years that begin on 1 March
  // so that the leap day comes last.
  const std::int64_t shifted = days + 719468;
  const std::int64_t era = (shifted >= 0 ? shifted : shifted - 146096) / 146097;
  const std::int64_t of_era = shifted - era * 146097;
  const std::int64_t year_of_era =
      (of_era - of_era / 1460 + of_era / 36524 - of_era / 146096) / 365;
  const std::int64_t of_year = of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const std::int64_t month_from_march = (5 * of_year + 2) / 153;
  LogTime time;
  time.day = static_cast<int>(of_year - (153 * month_from_march + 2) / 5 + 1);
  time.month =
      static_cast<int>(month_from_march < 10 ? month_from_march + 2 : month_from_march - 10);
  time.hour = static_cast<int>(of_day / 3600);
  time.minute = static_cast<int>(of_day / 60 % 60);
  time.second = static_cast<int>(of_day % 60);
  return time;
}

std::size_t log_line_head(char* out, std::size_t room, int priority, const LogTime* time,
                          int pid) noexcept {
  Text text(out, room);
  text.add("<").add_number(static_cast<unsigned>(priority)).add(">");
  if (time != nullptr) {
    // As strftime's "%h %e %T " in the C locale: the day padded with a blank.
    text.add(kMonths[time->month % 12]).add(" ");
    text.add_number(static_cast<unsigned>(time->day), 2, ' ').add(" ");
    text.add_number(static_cast<unsigned>(time->hour), 2).add(":");
    text.add_number(static_cast<unsigned>(time->minute), 2).add(":");
    text.add_number(static_cast<unsigned>(time->second), 2).add(" ");
  }
  text.add(kIdent).add("[").add_number(static_cast<unsigned>(pid)).add("]: ");
  return text.length();
}

SyslogLog::SyslogLog(std::string_view socket_path) : pid_(static_cast<int>(::getpid())) {
  address_.sun_family = AF_UNIX;
  // A path too long for the address gives no log at all, never another one.
  if (socket_path.size() < sizeof address_.sun_path) {
    std::memcpy(address_.sun_path, socket_path.data(), socket_path.size());
    address_length_ =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + socket_path.size() + 1);
  }
  held_.reserve(kHeldRoom);
  held_lines_.store(held_.data());
  set_signal_report(&SyslogLog::report_signal, this);
}

SyslogLog::~SyslogLog() {
  set_signal_report(nullptr, nullptr);
  end_run();
  if (socket_ >= 0) ::close(socket_);
}

// budget: first page (held until the first wait: five system calls fewer before it)
void SyslogLog::record(Severity severity, std::string_view line) {
  if (held_.size() < held_.capacity()) {
    // The new line is made past the count, where the handler does not look.
    held_.emplace_back(priority(severity), std::string(line));
    held_count_.store(held_.size());
    return;
  }
  Recorded made(priority(severity), std::string(line));
  const SignalsHeld held;
  held_.push_back(std::move(made));
  held_lines_.store(held_.data());
  held_count_.store(held_.size());
}

void SyslogLog::prepare_signal_end(std::string_view before, std::string_view after) {
  const int next = 1 - signal_end_.load();
  signal_ends_[next].before = before;
  signal_ends_[next].after = after;
  signal_end_.store(next);
}

void SyslogLog::flush() {
  hand_over(kLineWaitMilliseconds, kHandOverWaitMilliseconds);
}

void SyslogLog::count_losses_on(int screen, std::string_view line_end) noexcept {
  losses_screen_.store(-1);
  losses_line_end_length_ = std::min(line_end.size(), losses_line_end_.size());
  std::copy_n(line_end.begin(), losses_line_end_length_, losses_line_end_.begin());
  losses_screen_.store(screen);
}

void SyslogLog::end_run() {
  // No signal's end between the count and the letting go: it would count
  // the same lines again.
  const SignalsHeld held;
  hand_over(kEndWaitMilliseconds, kEndWaitMilliseconds);
  count_losses(false);
  losses_screen_.store(-1);
}

void SyslogLog::count_losses(bool after_a_signal) noexcept {
  const int screen = losses_screen_.load();
  if (screen < 0 || lost_ == 0) return;
  char line[320];
  Text text(line, sizeof line);
  const std::string_view line_end(losses_line_end_.data(), losses_line_end_length_);
  // A signal may come with the cursor anywhere on a line.
  if (after_a_signal) text.add(line_end);
  char notice[256];
  const std::string_view socket_path(address_.sun_path);
  text.add(std::string_view(notice, lost_lines_notice(lost_, socket_path, notice, sizeof notice)));
  text.add(line_end);
  // One write, not waited for: a screen that takes nothing loses it, as it
  // loses the rest of what is shown.
  ssize_t ignored = ::write(screen, line, text.length());
  (void)ignored;
}

void SyslogLog::hand_over(int line_wait, int total_wait) {
  if (held_.empty()) return;
  const time_t now = ::time(nullptr);
  const tm local = local_time(now);
  const LogTime time{local.tm_mon, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
  const SignalsHeld held;
  utc_offset_ = local.tm_gmtoff;
  offset_known_ = true;
  const std::int64_t hand_over_deadline = monotonic_milliseconds() + total_wait;
  std::string line;
  for (const auto& [level, text] : held_) {
    // Room for the head, the text, the note and a stream's NUL.
    line.resize(text.size() + 256);
    send_line(level, &time, text, line.data(), line.size() - 1,
              sooner(monotonic_milliseconds() + line_wait, hand_over_deadline));
  }
  held_count_.store(0);
  held_.clear();
}

void SyslogLog::send_line(int level, const LogTime* time, std::string_view text, char* out,
                          std::size_t room, std::int64_t deadline) noexcept {
  Text line(out, room);
  char head[64];
  line.add(std::string_view(head, log_line_head(head, sizeof head, level, time, pid_)));
  line.add(text);
  char note[128];
  line.add(std::string_view(note, lost_lines_note(lost_, note, sizeof note)));
  out[line.length()] = '\0';
  // With no log at all there is no one to tell of lost lines.
  switch (send_datagram(out, line.length(), deadline)) {
    case Sent::taken:
      lost_ = 0;
      break;
    case Sent::refused:
      ++lost_;
      break;
    case Sent::no_log:
      break;
  }
}

bool SyslogLog::connect_socket() noexcept {
  if (socket_ >= 0) return true;
  if (address_length_ == 0) return false;
  for (const int type : {SOCK_DGRAM, SOCK_STREAM}) {
    const int descriptor = ::socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
    if (descriptor < 0) return false;
    if (::connect(descriptor, reinterpret_cast<const sockaddr*>(&address_), address_length_) == 0) {
      socket_ = descriptor;
      stream_ = type == SOCK_STREAM;
      return true;
    }
    const int connect_errno = errno;
    ::close(descriptor);
    // A log that only takes a stream says so; anything else is no log.
    if (connect_errno != EPROTOTYPE) return false;
  }
  return false;
}

SyslogLog::Sent SyslogLog::send_datagram(const char* bytes, std::size_t length,
                                         std::int64_t deadline) noexcept {
  const int saved_errno = errno;
  Sent outcome = Sent::no_log;
  // Once more on a new socket when the log was restarted under us.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!connect_socket()) break;
    // A stream's line ends with its NUL, which the caller has put after it.
    const std::size_t total = stream_ ? length + 1 : length;
    std::size_t done = 0;
    int failure = 0;
    while (done < total) {
      const ssize_t got = ::send(socket_, bytes + done, total - done, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (got >= 0) {
        done += static_cast<std::size_t>(got);
        continue;
      }
      if (errno == EINTR) continue;
      failure = errno;
      if (failure != EAGAIN && failure != EWOULDBLOCK && failure != ENOBUFS) break;
      // The log's queue is full: wait for it to take lines, not longer
      // than the deadline.
      const std::int64_t left = deadline - monotonic_milliseconds();
      if (left <= 0) break;
      pollfd room{socket_, POLLOUT, 0};
      if (::poll(&room, 1, static_cast<int>(left)) < 0 && errno != EINTR) break;
    }
    if (done == total) {
      outcome = Sent::taken;
      break;
    }
    if (stream_ && done > 0) {
      // A stream cut inside a line would join it to the next: start anew.
      ::close(socket_);
      socket_ = -1;
      outcome = Sent::refused;
      break;
    }
    if (!refused_for_good(failure)) {
      outcome = Sent::refused;
      break;
    }
    ::close(socket_);
    socket_ = -1;
  }
  errno = saved_errno;
  return outcome;
}

void SyslogLog::report_signal(int signal_number, void* context) noexcept {
  auto* log = static_cast<SyslogLog*>(context);
  LogTime time;
  const LogTime* time_shown = nullptr;
  if (log->offset_known_) {
    timespec now{};
    if (::clock_gettime(CLOCK_REALTIME, &now) == 0) {
      time = log_time(now.tv_sec, log->utc_offset_);
      time_shown = &time;
    }
  }
  char* const out = log->signal_buffer_.data();
  const std::size_t room = log->signal_buffer_.size() - 1;  // a stream's NUL
  const std::int64_t hand_over_deadline = monotonic_milliseconds() + kHandOverWaitMilliseconds;
  auto deadline = [&] {
    return sooner(monotonic_milliseconds() + kLineWaitMilliseconds, hand_over_deadline);
  };
  const Recorded* const lines = log->held_lines_.load();
  const std::size_t count = log->held_count_.load();
  for (std::size_t index = 0; index < count; ++index) {
    log->send_line(lines[index].first, time_shown, lines[index].second, out, room, deadline());
  }
  // The prepared line, with the signal's name in it, made in a buffer of
  // its own and sent as a line's text.
  char text_buffer[1024];
  Text text(text_buffer, sizeof text_buffer);
  char name[32];
  const std::size_t name_length = signal_name(signal_number, name, sizeof name);
  const SignalEnd& end = log->signal_ends_[log->signal_end_.load()];
  text.add(end.before).add(std::string_view(name, name_length)).add(end.after);
  log->send_line(priority(Severity::warning), time_shown,
                 std::string_view(text_buffer, text.length()), out, room, deadline());
  log->count_losses(true);
}

}  // namespace vantorix
