// The basics the POSIX file services share.
#include "posix/host_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "core/file_system.h"
#include "posix/system_calls.h"

namespace vantorix {

namespace {

// How far read_to_end's buffer grows, at most, each time a file turns out to hold more than its
// status told.
constexpr std::size_t kReadChunk = 65536;

// A user's or group's name from the host's account or group list, read as a
// file: the static program has no name service to ask. Both have lines of
// "name:password:id:..."; nothing where the id is not there.
std::optional<std::string> name_of_id(const char* list, unsigned id) {
  std::string accounts;
  // A list that cannot be read counts as an empty one: the loop below finds no line, and user_name
  // and group_name fall back to the bare number.
  try {
    accounts = read_host_file(list, list);
  } catch (const Failure&) {
  }
  // Compared as text, so a field matches only as to_string would write it: "100" matches, "0100"
  // does not. Where several lines share an id, the first wins.
  const std::string wanted = std::to_string(id);
  std::size_t start = 0;
  while (start < accounts.size()) {
    // Without a final newline the last line ends at the text's end; start then lies one past the
    // size and the loop stops.
    const std::size_t end = std::min(accounts.find('\n', start), accounts.size());
    const std::string_view line(accounts.data() + start, end - start);
    start = end + 1;
    const std::size_t name_end = line.find(':');
    // In "root:x:0:0" name_end is 4, uid_start 6 and uid_end 8, which leaves "0". In a line with
    // no colon the second search starts at its end, finds nothing, and the line is skipped.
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

std::optional<std::string> real_path(const char* path) {
  char* real = ::realpath(path, nullptr);
  if (real == nullptr) return std::nullopt;
  std::string resolved = real;
  std::free(real);
  return resolved;
}

int sync_directory(const std::string& directory) {
  const int fd = robust_open(as_directory(directory), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return errno;
  const int sync_errno = robust_fsync(fd);
  ::close(fd);
  return sync_errno;
}

// An inode number is unique only within its device, so both must agree. The writer and the lock
// use this to learn whether a name still leads to the file they hold open.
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

int open_for_reading(const std::string& path, int flags) {
  return robust_open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | flags);
}

std::size_t plain_file_size(int descriptor, std::string_view name) {
  struct stat status{};
  if (::fstat(descriptor, &status) != 0) {
    // Saved first, as the close may overwrite errno.
    const int saved_errno = errno;
    ::close(descriptor);
    fail_from_errno(saved_errno, name);
  }
  if (!S_ISREG(status.st_mode)) {
    ::close(descriptor);
    fail_on_host(FailureKind::path_file_access, name, std::string(what_it_is(status.st_mode)));
  }
  return status.st_size > 0 ? static_cast<std::size_t>(status.st_size) : 0;
}

ReadEnd read_to_end(int descriptor, std::size_t size, bool plain_file, std::size_t most,
                    std::string& content) {
  // Read straight into the text, growing it only when the file held more
  // than it told.
  const std::size_t most_read = most + 1;
  // The spare byte shows growth. With size 10 and most 100 the buffer is 11: a read of 10 ends the
  // loop at once, a read of 11 fills it and it grows to 101. A file of 100 bytes is still whole;
  // the 101st makes it over_limit.
  content = std::string(std::min(size, most) + 1, '\0');
  std::size_t have = 0;
  for (;;) {
    if (have == content.size()) {
      if (have == most_read) return ReadEnd::over_limit;
      content.resize(std::min(content.size() + kReadChunk, most_read));
    }
    const ssize_t got = robust_read(descriptor, content.data() + have, content.size() - have);
    if (got < 0) return ReadEnd::failed;
    if (got == 0) break;
    have += static_cast<std::size_t>(got);
    // Every byte the plain file told of is in, by a read that asked for one
    // more and came back short: its end.
    if (plain_file && have == size) break;
  }
  // Cuts off the unread zero bytes. The early returns skip this, so content is meant for use only
  // after ReadEnd::whole.
  content.resize(have);
  return ReadEnd::whole;
}

std::string read_host_file(const std::string& path, std::string_view name) {
  const int fd = open_for_reading(path);
  if (fd < 0) fail_from_errno(errno, name);
  // The descriptor passes to read_opened_file here, which closes it on success and failure alike.
  return read_opened_file(fd, name);
}

std::string read_opened_file(int descriptor, std::string_view name) {
  const std::size_t expected = plain_file_size(descriptor, name);
  if (expected > kMostFileBytes) {
    ::close(descriptor);
    throw oversized_file(name, expected);
  }
  std::string content;
  const ReadEnd end =
      read_to_end(descriptor, expected, true, static_cast<std::size_t>(kMostFileBytes), content);
  const int saved_errno = errno;
  ::close(descriptor);
  // No size is given, since the one the status told was within the limit and proved too small.
  if (end == ReadEnd::over_limit) throw oversized_file(name, std::nullopt);
  if (end == ReadEnd::failed) fail_from_errno(saved_errno, name);
  return content;
}

std::optional<std::string> listed_user_name(uid_t uid) {
  return name_of_id(kAccountListPath, uid);
}

std::optional<std::string> listed_group_name(gid_t gid) {
  return name_of_id(kGroupListPath, gid);
}

// The fallback is worded to follow "user", as in refused_link_of's message: "a link of user with
// uid 1000".
std::string user_name(uid_t uid) {
  return listed_user_name(uid).value_or("with uid " + std::to_string(uid));
}

std::string group_name(gid_t gid) {
  return listed_group_name(gid).value_or("with gid " + std::to_string(gid));
}

}  // namespace vantorix
