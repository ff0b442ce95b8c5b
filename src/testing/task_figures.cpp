/*
 * Reads a task's counters from /proc text files and turns two readings into a span by subtraction.
 * task_figures takes the sleep count from status and the times from schedstat, falling back to
 * stat_running when schedstat gives no two numbers. ThreadSleep keeps one reading from its
 * construction and subtracts it from a fresh one at each slept call.
 */
#include "testing/task_figures.h"

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>

namespace vantorix::testing {

namespace {

// User and system time from the task's stat, in the kernel's ticks.
std::optional<std::chrono::nanoseconds> stat_running(const std::string& task) {
  std::ifstream stat(task + "/stat");
  const std::string content((std::istreambuf_iterator<char>(stat)),
                            std::istreambuf_iterator<char>());
  // The name, in parentheses, may hold blanks; the fields follow its end.
  const std::size_t name_end = content.rfind(')');
  if (name_end == std::string::npos) return std::nullopt;
  std::istringstream fields(content.substr(name_end + 1));
  std::string field;
  // State is field 3; utime and stime are fields 14 and 15.
  for (int number = 3; number < 14; ++number) fields >> field;
  long long user = 0;
  long long system = 0;
  if (!(fields >> user >> system)) return std::nullopt;
  // Multiplying before dividing keeps fractions of a second: 250 ticks at 100 a second give
  // 2,500,000,000 ns.
  return std::chrono::nanoseconds((user + system) * 1'000'000'000LL / ::sysconf(_SC_CLK_TCK));
}

}  // namespace

TaskSpan operator-(const TaskFigures& later, const TaskFigures& earlier) {
  return {later.at - earlier.at, later.running - earlier.running, later.waiting - earlier.waiting,
          later.sleeps - earlier.sleeps};
}

std::ostream& operator<<(std::ostream& out, const TaskSpan& span) {
  using std::chrono::duration_cast;
  using std::chrono::milliseconds;
  // The casts cut toward zero, so 1.9 ms prints as 1 ms.
  return out << duration_cast<milliseconds>(span.running).count() << " ms on a processor, "
             << duration_cast<milliseconds>(span.waiting).count() << " ms waiting for one, "
             << duration_cast<milliseconds>(span.asleep()).count() << " ms asleep, " << span.sleeps
             << (span.sleeps == 1 ? " sleep" : " sleeps");
}

std::optional<TaskFigures> task_figures(const std::string& task) {
  TaskFigures figures;
  figures.at = std::chrono::steady_clock::now();
  std::ifstream status(task + "/status");
  if (!status) return std::nullopt;
  for (std::string line; std::getline(status, line);) {
    constexpr std::string_view kSleeps = "voluntary_ctxt_switches:";
    // Matching at the line's start keeps out the nonvoluntary_ctxt_switches line, which contains
    // the same words.
    if (line.starts_with(kSleeps)) figures.sleeps = std::stoll(line.substr(kSleeps.size()));
  }
  std::ifstream schedstat(task + "/schedstat");
  long long running = 0;
  long long waiting = 0;
  if (schedstat >> running >> waiting) {
    figures.running = std::chrono::nanoseconds(running);
    figures.waiting = std::chrono::nanoseconds(waiting);
    return figures;
  }
  const std::optional<std::chrono::nanoseconds> coarse = stat_running(task);
  if (!coarse) return std::nullopt;
  figures.running = *coarse;
  return figures;
}

std::optional<TaskFigures> process_figures(long pid) {
  return task_figures("/proc/" + std::to_string(pid));
}

ThreadSleep::ThreadSleep()
    : start_(task_figures("/proc/thread-self")), started_(std::chrono::steady_clock::now()) {}

std::chrono::nanoseconds ThreadSleep::slept() const {
  // The path names whichever thread reads it, so slept must be called on the thread that made the
  // object; otherwise two different threads' counters are subtracted.
  const std::optional<TaskFigures> now = task_figures("/proc/thread-self");
  // Where the kernel counts nothing, all the time on the wall.
  if (!start_ || !now) return std::chrono::steady_clock::now() - started_;
  return (*now - *start_).asleep();
}

}  // namespace vantorix::testing
