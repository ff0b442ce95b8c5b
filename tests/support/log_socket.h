// The socket a program's log goes to in a test (VANTORIX_LOG_SOCKET), in a
// directory of its own: the datagrams the system log would get.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace vantorix::e2e {

class LogSocket {
 public:
  LogSocket();
  ~LogSocket();
  LogSocket(const LogSocket&) = delete;
  LogSocket& operator=(const LogSocket&) = delete;

  const std::string& path() const { return path_; }

  // Every line that has come so far, waiting up to `timeout` for the
  // first `wanted` of them.
  std::vector<std::string> lines(std::size_t wanted = 0, std::chrono::milliseconds timeout = 0ms);

 private:
  TempDir dir_;
  std::string path_;
  int socket_ = -1;
  std::vector<std::string> lines_;
};

}  // namespace vantorix::e2e
