// What the kernel has counted of one task (a thread, or a process by its
// main thread) up to a moment: its time on a processor, its time ready to run
// but waiting for one, and the sleeps it went into. Two readings give what
// the task did in between in measures that a busy machine does not move: a
// task that spins wants a processor all the while however few it gets, one
// that waits sleeps all the while however late it is woken, and the sleeps
// it went into are a count. The time on the wall is none of these.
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

// The figures of the task whose folder of /proc is `task` ("/proc/1234",
// "/proc/thread-self"); a process that has ended but not been waited for
// still has its own. Without the kernel's scheduler figures, the time on a
// processor is the coarser one of its stat, and a wait for one is not told
// from a sleep. Nothing when the task is not there.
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
