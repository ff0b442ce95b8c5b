// The basics the POSIX file services share.
#include "posix/host_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "core/file_system.h"
#include "posix/system_calls.h"

namespace vantorix {

namespace {

constexpr std::size_t kReadChunk = 65536;

constexpr const char* kAccountList = "/etc/passwd";
constexpr const char* kGroupList = "/etc/group";

// A user's or group's name from the host's account or group list, read as a
// file: the static program has no name service to ask. Both have lines of
// "name:password:id:..."; nothing where the id is not there.
std::optional<std::string> name_of_id(const char* list, unsigned id) {
  std::string accounts;
  try {
    accounts = read_host_file(list, list);
  } catch (const Failure&) {
  }
  const std::string wanted = std::to_string(id);
  std::size_t start = 0;
  while (start < accounts.size()) {
    const std::size_t end = std::min(accounts.find('\n', start), accounts.size());
    const std::string_view line(accounts.data() + start, end - start);
    start = end + 1;
    const std::size_t name_end = line.find(':');
    const std::size_t uid_start =
        line.find(':', name_end == line.npos ? line.size() : name_end + 1);
    if (uid_start == line.npos) continue;
    const std::size_t uid_end = std::min(line.find(':', uid_start + 1), line.size());
    if (line.substr(uid_start + 1, uid_end - uid_start - 1) == wanted) {
      return std::string(line.substr(0, name_end));
    }
  }
  return std::nullopt;
}

}  // namespace

void fail_on_host(FailureKind kind, std::string_view name, std::string system_text) {
  throw Failure(kind, std::string(name), std::move(system_text));
}

void fail_from_errno(int error_number, std::string_view name) {
  fail_on_host(failure_kind_from_errno(error_number), name, std::strerror(error_number));
}

const char* as_directory(const std::string& path) {
  return path.empty() ? "." : path.c_str();
}

int sync_directory(const std::string& directory) {
  const int fd = robust_open(as_directory(directory), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return errno;
  const int sync_errno = robust_fsync(fd);
  ::close(fd);
  return sync_errno;
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string_view what_it_is(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  return "no plain file";
}

int open_regular_file(const std::string& path, std::string_view name, std::size_t* size) {
  const int fd = robust_open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) fail_from_errno(errno, name);
  struct stat status{};
  if (::fstat(fd, &status) != 0) {
    const int saved_errno = errno;
    ::close(fd);
    fail_from_errno(saved_errno, name);
  }
  if (!S_ISREG(status.st_mode)) {
    ::close(fd);
    fail_on_host(FailureKind::path_file_access, name, std::string(what_it_is(status.st_mode)));
  }
  if (size != nullptr) *size = status.st_size > 0 ? static_cast<std::size_t>(status.st_size) : 0;
  return fd;
}

std::string read_host_file(const std::string& path, std::string_view name) {
  std::size_t expected = 0;
  const int fd = open_regular_file(path, name, &expected);
  if (expected > kMostFileBytes) {
    ::close(fd);
    throw oversized_file(name, expected);
  }
  // Read straight into the text, sized by what the file holds now (and one
  // byte more, so that its end is seen by the next read), growing only when
  // the file grew meanwhile.
  constexpr std::size_t kMostRead = static_cast<std::size_t>(kMostFileBytes) + 1;
  std::string content(expected + 1, '\0');
  std::size_t have = 0;
  for (;;) {
    if (have == content.size()) {
      if (have == kMostRead) {
        ::close(fd);
        throw oversized_file(name, std::nullopt);
      }
      content.resize(std::min(content.size() + kReadChunk, kMostRead));
    }
    const ssize_t got = robust_read(fd, content.data() + have, content.size() - have);
    if (got < 0) {
      const int saved_errno = errno;
      ::close(fd);
      fail_from_errno(saved_errno, name);
    }
    if (got == 0) break;
    have += static_cast<std::size_t>(got);
  }
  ::close(fd);
  content.resize(have);
  return content;
}

std::string user_name(uid_t uid) {
  return name_of_id(kAccountList, uid).value_or("with uid " + std::to_string(uid));
}

std::string group_name(gid_t gid) {
  return name_of_id(kGroupList, gid).value_or("with gid " + std::to_string(gid));
}

}  // namespace vantorix
