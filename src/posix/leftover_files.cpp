// The cleaner of temporary files that writers left behind.
#include "posix/leftover_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <optional>

#include "posix/host_files.h"
#include "posix/system_calls.h"

namespace vantorix {

namespace {

// --- temporary files left by runs that ended before their commit ----------
//
// A writer locks its ".TARGET.PID.N.locked.tmp" from making it until the
// commit's rename; only a file whose lock can be taken is removed. The lock,
// not the PID, tells: a writer in another PID namespace or on another NFS
// host has a number that means nothing here. It is an OFD lock (F_OFD_SETLK),
// not flock(2): over NFS flock is emulated or kept on one client
// (local_lock=flock), and unlike per-process fcntl locks an OFD lock keeps
// out the writer's own process and survives its closing other descriptors.
//
// The older unlocked forms ".TARGET.PID-START.N.tmp" and ".TARGET.PID.N.tmp"
// are leftovers only when also their process is gone (no such PID, or one
// started at another time).

struct TemporaryName {
  bool locked;          // of the form whose writer holds its lock
  pid_t pid;            // the writer's process, as its own PID namespace numbers it
  std::uint64_t start;  // 0: not known
};

std::optional<std::uint64_t> decimal(std::string_view digits) {
  if (digits.empty() || digits.size() > 19) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

// When a process started, from /proc; 0 when that cannot be learnt.
std::uint64_t process_start(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  const int fd = robust_open(path.c_str(), O_RDONLY);
  if (fd < 0) return 0;
  std::array<char, 1024> buffer{};
  const ssize_t got = robust_read(fd, buffer.data(), buffer.size());
  ::close(fd);
  if (got <= 0) return 0;
  std::string_view fields(buffer.data(), static_cast<std::size_t>(got));
  // The program's name stands in brackets and may hold blanks; the fields
  // after it are the third on, and the start time is the 22nd.
  const std::size_t name_end = fields.rfind(')');
  if (name_end == std::string_view::npos) return 0;
  fields.remove_prefix(name_end + 1);
  constexpr int kStartField = 22;
  for (int field = 3;; ++field) {
    while (!fields.empty() && fields.front() == ' ') fields.remove_prefix(1);
    const std::size_t end = std::min(fields.find(' '), fields.size());
    if (field == kStartField) return decimal(fields.substr(0, end)).value_or(0);
    if (end == fields.size()) return 0;
    fields.remove_prefix(end);
  }
}

std::optional<TemporaryName> temporary_name(std::string_view name) {
  constexpr std::string_view kSuffix = ".tmp";
  if (name.size() < 2 || name.front() != '.' || !name.ends_with(kSuffix)) return std::nullopt;
  const bool locked = name.ends_with(kLockedSuffix);
  name.remove_suffix(locked ? kLockedSuffix.size() : kSuffix.size());
  const std::size_t counter_dot = name.rfind('.');
  if (counter_dot == std::string_view::npos || !decimal(name.substr(counter_dot + 1))) {
    return std::nullopt;
  }
  name = name.substr(0, counter_dot);
  const std::size_t owner_dot = name.rfind('.');
  // A target's name before the owner, at least one character of it.
  if (owner_dot == std::string_view::npos || owner_dot < 2) return std::nullopt;
  const std::string_view owner = name.substr(owner_dot + 1);
  const std::size_t dash = locked ? std::string_view::npos : owner.find('-');
  const std::optional<std::uint64_t> pid = decimal(owner.substr(0, dash));
  if (!pid || *pid == 0 || *pid > 4194304) return std::nullopt;
  std::uint64_t start = 0;
  if (dash != std::string_view::npos) {
    const std::optional<std::uint64_t> started = decimal(owner.substr(dash + 1));
    if (!started) return std::nullopt;
    start = *started;
  }
  return TemporaryName{locked, static_cast<pid_t>(*pid), start};
}

// For a file of the earlier forms: true only when its writer certainly
// ended. A writer that may still run keeps its file, also one of another
// user (whose process cannot be signalled).
bool writer_is_gone(const TemporaryName& name) {
  if (::kill(name.pid, 0) != 0) return errno == ESRCH;
  if (name.start == 0) return false;
  const std::uint64_t start = process_start(name.pid);
  return start != 0 && start != name.start;
}

// The leftovers in the open `directory`, in byte order, each removed with
// `remove`. Looked up in that directory only, no link followed, only plain
// files: the cleaner never leaves it. A leftover's lock is held while it is
// checked and removed, so a writer that just made that name finds it gone
// when it locks, and takes another.
std::vector<std::string> leftovers(int directory, bool remove) {
  std::vector<std::string> names;
  const int listed = ::fcntl(directory, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  if (listed < 0) return names;
  DIR* listing = ::fdopendir(listed);
  if (listing == nullptr) {
    ::close(listed);
    return names;
  }
  while (const dirent* entry = ::readdir(listing)) {
    const std::optional<TemporaryName> parsed = temporary_name(entry->d_name);
    if (!parsed || (!parsed->locked && !writer_is_gone(*parsed))) continue;
    struct stat named{};
    // Nothing but a plain file is opened: opening a device can act on it.
    if (::fstatat(directory, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(named.st_mode)) {
      continue;
    }
    const int fd =
        robust_openat(directory, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) continue;  // also one this user may not read: its writer may live
    struct stat opened{};
    struct stat still{};
    const bool leftover = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) &&
                          robust_ofd_lock(fd, F_RDLCK, false) == 0 &&
                          ::fstatat(directory, entry->d_name, &still, AT_SYMLINK_NOFOLLOW) == 0 &&
                          same_file(opened, still);
    // A leftover that another cleaner took first is no failure, nor one
    // that cannot be removed: it is only in the way of a later check.
    if (leftover && (!remove || ::unlinkat(directory, entry->d_name, 0) == 0)) {
      names.emplace_back(entry->d_name);
    }
    ::close(fd);
  }
  ::closedir(listing);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

// The same for a directory given by its host path ("" for the current one).
std::vector<std::string> leftovers_in(const std::string& directory, bool remove) {
  const int fd = robust_open(as_directory(directory), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return {};
  std::vector<std::string> names = leftovers(fd, remove);
  ::close(fd);
  return names;
}

}  // namespace vantorix
