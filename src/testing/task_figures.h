// TaskFigures: what the kernel counted of one task (a thread, or a process by
// its main thread): its time on a processor, its time waiting for one, and
// its sleeps. A busy machine moves none of these between two readings (a
// spin wants a processor however few it gets, a wait sleeps however late it
// wakes), which the time on the wall does not give.
#pragma once

#include <chrono>
#include <optional>
#include <ostream>
#include <string>

namespace vantorix::testing {

struct TaskFigures {
  std::chrono::steady_clock::time_point at;  // when read
  std::chrono::nanoseconds running{};        // on a processor
  std::chrono::nanoseconds waiting{};        // ready to run, without a processor
  long long sleeps = 0;                      // voluntary switches
};

// Between two readings of one task.
struct TaskSpan {
  std::chrono::nanoseconds wall{};
  std::chrono::nanoseconds running{};
  std::chrono::nanoseconds waiting{};
  long long sleeps = 0;

  // The time the task wanted a processor, whether it had one or not.
  std::chrono::nanoseconds runnable() const { return running + waiting; }
  // The time it slept: in a wait of its own, or on a device.
  std::chrono::nanoseconds asleep() const { return wall - runnable(); }
};

TaskSpan operator-(const TaskFigures& later, const TaskFigures& earlier);
// "12 ms on a processor, 3 ms waiting for one, 1500 ms asleep, 1 sleep".
std::ostream& operator<<(std::ostream& out, const TaskSpan& span);

// The figures of the task in `task` ("/proc/1234", "/proc/thread-self"), also
// of an ended, unwaited process; nothing when it is not there. Without the
// scheduler's figures, the processor time is stat's coarser one and a wait
// for a processor is not told from a sleep.
std::optional<TaskFigures> task_figures(const std::string& task);

// The figures of the process `pid`, by its main thread.
std::optional<TaskFigures> process_figures(long pid);

// How long the calling thread sleeps from its making on: what a call that
// must not wait, or must wait only so long, is judged by where a busy
// machine would stretch the time on the wall.
class ThreadSleep {
 public:
  ThreadSleep();
  std::chrono::nanoseconds slept() const;

 private:
  std::optional<TaskFigures> start_;
  std::chrono::steady_clock::time_point started_;
};

}  // namespace vantorix::testing
