// SyslogLog: lines as syslog(3) sends them ("vantorix", LOG_USER, the pid),
// as datagrams on /dev/log or VANTORIX_LOG_SOCKET; none elsewhere.
//
// A slow log holds a visit up only a little: a line waits 100 ms (a
// hand-over 300 ms, the run's last lines 500 ms together); a line not taken
// is counted on the next, and the last ones on the local screen.
// Lines are held until flush(), the visit's first wait; a signal's handler
// sends those still held, then its prepared end line.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/environment.h"
#include "core/log.h"

namespace vantorix {

constexpr std::string_view kSystemLogSocket = "/dev/log";
// The socket VANTORIX_LOG_SOCKET names, otherwise the system log's.
std::string log_socket_path(const Environment& environment);

// A moment of local time as a syslog line shows it. Month 0 is January.
struct LogTime {
  int month = 0;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
};
// The words a line carries after its text when `lost` lines before it were
// lost, " (2 lines before this one lost: ...)", into `out`; nothing for 0.
// Its length, at most `room`. Async-signal-safe.
std::size_t lost_lines_note(unsigned lost, char* out, std::size_t room) noexcept;
// The local screen's last line at a run's end when `lost` lines of the log
// on `socket_path` were never told of, "2 lines of the log lost: ...",
// without a line end, into `out`; nothing for 0. Async-signal-safe.
std::size_t lost_lines_notice(unsigned lost, std::string_view socket_path, char* out,
                              std::size_t room) noexcept;

// The local time `seconds` after the epoch, in a zone `utc_offset` seconds
// east of UTC. Async-signal-safe, where localtime_r is not.
LogTime log_time(std::int64_t seconds, long utc_offset) noexcept;

// The head of every line, "<14>Dec  5 09:02:03 vantorix[1234]: ", into
// `out`; its length, at most `room`. Without a time the head has none, and
// the system log puts in the time it received the line. Async-signal-safe.
std::size_t log_line_head(char* out, std::size_t room, int priority, const LogTime* time,
                          int pid) noexcept;

class SyslogLog final : public Log {
 public:
  explicit SyslogLog(std::string_view socket_path = kSystemLogSocket);
  ~SyslogLog() override;
  SyslogLog(const SyslogLog&) = delete;
  SyslogLog& operator=(const SyslogLog&) = delete;

  void flush() override;

  // Whether a log listens on the socket: connects to it, as the first line
  // would, and keeps the connection for the lines.
  bool reaches_a_log() noexcept { return connect_socket(); }

  // Where the run's end counts the lines the log never took (see above):
  // the local screen's descriptor, -1 for none, and the line end it takes.
  // The screen must stay open until end_run(), which lets go of it.
  void count_losses_on(int screen, std::string_view line_end) noexcept;
  // The run's end: hands over what is held with the longer wait, and
  // counts on the screen what is lost for good. Nothing is held after it.
  void end_run();

 protected:
  void record(Severity severity, std::string_view line) override;
  void prepare_signal_end(std::string_view before, std::string_view after) override;

 private:
  static void report_signal(int signal_number, void* context) noexcept;
  // Sends every held line, each waiting up to `line_wait` ms and all of
  // them up to `total_wait` ms.
  void hand_over(int line_wait, int total_wait);
  // Writes the count of lines lost for good on the screen given, if any.
  // Async-signal-safe.
  void count_losses(bool after_a_signal) noexcept;
  bool connect_socket() noexcept;
  // Sends one line, waiting for room until `deadline` (of the monotonic
  // clock, in milliseconds): whether the log took it whole, was there but
  // did not take it in time, or is not there. bytes[length] is a NUL, for a
  // log that takes a stream.
  enum class Sent { taken, refused, no_log };
  Sent send_datagram(const char* bytes, std::size_t length, std::int64_t deadline) noexcept;
  // Sends a line made of its head and `text`, with the note of the lines
  // lost before it, and counts it lost when the log does not take it.
  // `out` is where the line is made. Async-signal-safe.
  void send_line(int level, const LogTime* time, std::string_view text, char* out, std::size_t room,
                 std::int64_t deadline) noexcept;

  sockaddr_un address_{};
  socklen_t address_length_ = 0;
  int socket_ = -1;
  bool stream_ = false;  // a log that takes a stream wants each line ended by NUL
  int pid_ = 0;
  long utc_offset_ = 0;  // of the last line sent with its time
  bool offset_known_ = false;
  // Lines the log did not take since the last one it took.
  unsigned lost_ = 0;
  // The handler reads what it sends without the signals being blocked
  // around each change, which would cost two calls a line: it sends the
  // first `held_count_` lines from where `held_lines_` points, and a line is
  // made whole before the count takes it in. The lines move (a longer
  // vector) or go (a flush) only while signals are blocked.
  using Recorded = std::pair<int, std::string>;
  std::vector<Recorded> held_;
  std::atomic<const Recorded*> held_lines_{nullptr};
  std::atomic<std::size_t> held_count_{0};
  // The line prepared for a signal's end, in one of two places: the handler
  // sends the one `signal_end_` names, and a new one is made in the other
  // before it names that one instead.
  struct SignalEnd {
    std::string before;
    std::string after;
  };
  std::array<SignalEnd, 2> signal_ends_{{{"ended by ", ""}, {}}};
  std::atomic<int> signal_end_{0};
  // Where the handler makes its lines: it may not allocate.
  std::array<char, 2048> signal_buffer_{};
  // The screen the losses are counted on, read by the handler: the line end
  // is in place before the descriptor names the screen.
  std::atomic<int> losses_screen_{-1};
  std::array<char, 4> losses_line_end_{};
  std::size_t losses_line_end_length_ = 0;
};

}  // namespace vantorix
