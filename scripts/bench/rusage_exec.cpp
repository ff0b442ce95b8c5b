// Runs a program as its own child and reports the child's resource use, so
// that its peak resident memory is its own: a process's high-water mark
// carries over from whatever process it was forked from, and this one is far
// smaller than the program it runs (the measuring script itself is not).
//
// Usage: rusage_exec PROGRAM [ARGS...]
// Writes to descriptor 3, when open: "pid N" once the child is started, then
// "rusage MAXRSS_KB USER_US SYSTEM_US STATUS" when it has ended.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {

void report(const char* text, int length) {
  if (length <= 0) return;
  const ssize_t written = ::write(3, text, static_cast<size_t>(length));
  static_cast<void>(written);  // nobody listening is no reason to stop
}

long long microseconds(const timeval& time) {
  return static_cast<long long>(time.tv_sec) * 1'000'000 + time.tv_usec;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: rusage_exec PROGRAM [ARGS...]\n");
    return 2;
  }
  const pid_t child = ::fork();
  if (child < 0) return 1;
  if (child == 0) {
    ::close(3);
    ::execv(argv[1], argv + 1);
    ::_exit(127);
  }
  char text[128];
  report(text, std::snprintf(text, sizeof text, "pid %d\n", static_cast<int>(child)));
  int status = 0;
  rusage usage{};
  while (::wait4(child, &status, 0, &usage) < 0) {
    if (errno != EINTR) return 1;
  }
  report(text, std::snprintf(text, sizeof text, "rusage %ld %lld %lld %d\n", usage.ru_maxrss,
                             microseconds(usage.ru_utime), microseconds(usage.ru_stime), status));
  return 0;
}
