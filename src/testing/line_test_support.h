// Shared pieces of the remote line's tests: descriptor pairs that stand in for
// the player's side, reading what the line sent, waiting for something to
// happen, and comparing terminal settings field by field.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "core/environment.h"

namespace vantorix::testing {

// Both ends of a connected stream socket pair; the line gets `line`, the test
// plays the player on `player`.
struct SocketPair {
  SocketPair() {
    int ends[2] = {-1, -1};
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) == 0) {
      line = ends[0];
      player = ends[1];
    }
  }
  ~SocketPair() {
    close_line();
    close_player();
  }
  SocketPair(const SocketPair&) = delete;
  SocketPair& operator=(const SocketPair&) = delete;
  void close_line() {
    if (line >= 0) ::close(line);
    line = -1;
  }
  void close_player() {
    if (player >= 0) ::close(player);
    player = -1;
  }
  int line = -1;
  int player = -1;
};

// A pseudo-terminal: the line opens the slave by its path, the test plays the
// player on the master and keeps a slave descriptor of its own to look at the
// settings.
struct PseudoTerminal {
  PseudoTerminal() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
    const char* name = ptsname(master);
    if (name == nullptr) return;
    path = name;
    watcher = ::open(path.c_str(), O_RDWR | O_NOCTTY);
  }
  ~PseudoTerminal() {
    close_master();
    if (watcher >= 0) ::close(watcher);
  }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;
  void close_master() {
    if (master >= 0) ::close(master);
    master = -1;
  }
  termios settings() const {
    termios modes{};
    tcgetattr(watcher, &modes);
    return modes;
  }
  int master = -1;
  int watcher = -1;
  std::string path;
};

// Port `port` names `device`; every other name is unset.
inline Environment device_environment(int port, std::string device) {
  std::string variable = "VANTORIX_COM" + std::to_string(port);
  return [variable, device](std::string_view name) -> std::optional<std::string> {
    if (name == variable) return device;
    return std::nullopt;
  };
}

inline void write_all(int descriptor, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t count = ::write(descriptor, bytes.data(), bytes.size());
    if (count <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(count));
  }
}

// Everything that arrives on `descriptor` until it has been quiet for `quiet`.
inline std::string read_until_quiet(
    int descriptor, std::chrono::milliseconds quiet = std::chrono::milliseconds(100)) {
  std::string collected;
  char chunk[4096];
  for (;;) {
    pollfd watched{descriptor, POLLIN, 0};
    if (poll(&watched, 1, static_cast<int>(quiet.count())) <= 0) break;
    if (!(watched.revents & POLLIN)) break;
    ssize_t count = ::read(descriptor, chunk, sizeof chunk);
    if (count <= 0) break;
    collected.append(chunk, static_cast<std::size_t>(count));
  }
  return collected;
}

// What arrives on `descriptor`: at least `count` bytes, waiting up to `limit`
// for them, and then whatever follows until it has been quiet for `quiet`.
// A pseudo-terminal hands bytes across in its own time; under load that can
// take longer than any quiet spell a test would care to wait.
inline std::string read_at_least(int descriptor, std::size_t count,
                                 std::chrono::milliseconds limit = std::chrono::seconds(10),
                                 std::chrono::milliseconds quiet = std::chrono::milliseconds(100)) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + limit;
  std::string collected;
  char chunk[4096];
  while (collected.size() < count) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) break;
    pollfd watched{descriptor, POLLIN, 0};
    if (poll(&watched, 1, static_cast<int>(left.count())) <= 0) break;
    if (!(watched.revents & POLLIN)) break;
    ssize_t got = ::read(descriptor, chunk, sizeof chunk);
    if (got <= 0) break;
    collected.append(chunk, static_cast<std::size_t>(got));
  }
  return collected + read_until_quiet(descriptor, quiet);
}

// True once `condition` holds, looking again every millisecond; false if it
// still does not after `limit`. The limit is generous: on a fast machine the
// wait ends as soon as the condition holds, on a loaded one it still does.
template <typename Condition>
bool wait_until(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// The keys a line hands over until `count` have come or `limit` has passed;
// `take` returns whatever the line holds at the moment.
template <typename Take>
std::string keys_until(std::size_t count, Take take,
                       std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  std::string keys;
  wait_until(
      [&] {
        keys += take();
        return keys.size() >= count;
      },
      limit);
  return keys;
}

// True once bytes can be read from `descriptor`, within `limit`.
inline bool wait_readable(int descriptor,
                          std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  pollfd watched{descriptor, POLLIN, 0};
  return poll(&watched, 1, static_cast<int>(limit.count())) > 0 && (watched.revents & POLLIN);
}

inline bool readable_now(int descriptor) {
  pollfd watched{descriptor, POLLIN, 0};
  return poll(&watched, 1, 0) > 0 && (watched.revents & POLLIN);
}

// Every one of the 256 byte values, twice over in different orders.
inline std::string every_byte() {
  std::string bytes;
  for (int value = 0; value < 256; ++value) bytes.push_back(static_cast<char>(value));
  for (int value = 255; value >= 0; --value) bytes.push_back(static_cast<char>(value));
  return bytes;
}

inline bool same_settings(const termios& first, const termios& second) {
  return first.c_iflag == second.c_iflag && first.c_oflag == second.c_oflag &&
         first.c_cflag == second.c_cflag && first.c_lflag == second.c_lflag &&
         first.c_line == second.c_line &&
         std::memcmp(first.c_cc, second.c_cc, sizeof first.c_cc) == 0 &&
         cfgetispeed(&first) == cfgetispeed(&second) && cfgetospeed(&first) == cfgetospeed(&second);
}

}  // namespace vantorix::testing
