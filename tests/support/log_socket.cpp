/*
 * Binds a Unix datagram socket inside a temporary directory and turns each datagram into one
 * entry, reading only while lines() runs; until then they wait in the kernel's queue.
 */
#include "support/log_socket.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace vantorix::e2e {

LogSocket::LogSocket() {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  path_ = dir_.path() + "/log";
  // A path that just fills sun_path is refused too, since the copy below includes the terminating
  // NUL.
  if (path_.size() >= sizeof address.sun_path) throw std::runtime_error("path too long");
  std::memcpy(address.sun_path, path_.c_str(), path_.size() + 1);
  socket_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (socket_ < 0 || bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    throw std::runtime_error("bind " + path_);
  }
}

LogSocket::~LogSocket() {
  close(socket_);
}

// Entries from earlier calls stay and count towards `wanted`.
std::vector<std::string> LogSocket::lines(std::size_t wanted, std::chrono::milliseconds timeout) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd watched{socket_, POLLIN, 0};
    // With enough lines or no time left, poll gets 0 and merely drains the queue: lines(1, 10s)
    // with three queued returns three. A negative value would block forever.
    const int wait = lines_.size() < wanted && left > 0ms ? static_cast<int>(left.count()) : 0;
    if (poll(&watched, 1, wait) != 1) break;
    char buffer[8192];
    const ssize_t got = recv(socket_, buffer, sizeof buffer, 0);
    if (got < 0) break;
    lines_.emplace_back(buffer, static_cast<std::size_t>(got));
  }
  return lines_;
}

}  // namespace vantorix::e2e
