// Writing on a POSIX host. A created file is written to a temporary file
// beside its target, flushed and renamed over it, so no reader ever sees half
// a file and a failure part way leaves the old one whole.
#include "posix/file_writer_posix.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "core/text_conventions.h"
#include "posix/exit_guard.h"
#include "posix/host_files.h"
#include "posix/leftover_files.h"
#include "posix/system_calls.h"

namespace vantorix {

namespace {

// Room left in a temporary file's name for the pid, the counter and
// ".locked.tmp", so that a long target name still gives a name the host
// accepts.
constexpr std::size_t kTemporaryBaseLimit = 200;
// A name already taken (by a leftover that could not be removed) is stepped
// over.
constexpr int kTemporaryNameAttempts = 100;
// A run holds a file's lock for a few milliseconds; one that keeps it this
// long is stuck, and the waiter gives up rather than hang the operator.
constexpr int kLockPatienceMilliseconds = 10000;
constexpr int kLockPollMilliseconds = 2;

std::atomic<unsigned> temporary_counter{0};

class PosixFileWriter final : public FileWriter {
 public:
  PosixFileWriter(std::string name, std::string target, Log& log)
      : name_(std::move(name)), target_(std::move(target)), log_(log) {}

  PosixFileWriter(const PosixFileWriter&) = delete;
  PosixFileWriter& operator=(const PosixFileWriter&) = delete;

  ~PosixFileWriter() override { abandon(); }

  // Creates the temporary file beside the target and takes its lock;
  // `old_status` is the file being replaced, whose permission bits and owner
  // the new one takes. Leftovers are cleaned from `cleaned_directory`, the
  // directory the name was given in, which is not the target's when the
  // name is a link that leads elsewhere.
  void open_temporary(const struct stat* old_status, const std::string& cleaned_directory) {
    const std::size_t slash = target_.rfind('/');
    directory_ = slash == std::string::npos ? std::string() : target_.substr(0, slash + 1);
    const std::string base = target_.substr(slash == std::string::npos ? 0 : slash + 1);
    leftovers_in(cleaned_directory, true);
    const std::string prefix = directory_ + "." + base.substr(0, kTemporaryBaseLimit) + "." +
                               std::to_string(::getpid()) + ".";
    // The buffer the signal-time cleanup reads is allocated once, up front.
    temporary_path_.assign(prefix.size() + 32 + kLockedSuffix.size(), '\0');

    for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
      const std::string path =
          prefix + std::to_string(temporary_counter.fetch_add(1)) + std::string(kLockedSuffix);
      std::copy(path.begin(), path.end(), temporary_path_.begin());
      temporary_path_[path.size()] = '\0';
      cleanup_handle_ = register_cleanup(&PosixFileWriter::remove_on_exit, temporary_path_.data());
      fd_ = robust_open(temporary_path_.data(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY,
                        old_status != nullptr ? 0600 : 0666);
      if (fd_ >= 0) {
        temporary_exists_ = true;
        if (holds_its_name()) break;
        // A cleaner took it for a leftover before the lock was on, and it
        // is gone: the name may not be made again by this run.
        ::close(fd_);
        fd_ = -1;
        temporary_exists_ = false;
        unregister_cleanup(cleanup_handle_);
        cleanup_handle_ = -1;
        continue;
      }
      const int open_errno = errno;
      unregister_cleanup(cleanup_handle_);
      cleanup_handle_ = -1;
      if (open_errno != EEXIST) fail_from_errno(open_errno, name_);
    }
    if (fd_ < 0) fail_on_host(FailureKind::path_file_access, name_);

    if (old_status != nullptr) {
      keep_owner_and_group(*old_status);
      // After the owner and group: a change of either may clear the
      // set-id bits.
      if (::fchmod(fd_, old_status->st_mode & 07777) != 0) fail_and_abandon(errno);
    }
  }

  // Locks the new file, and tells whether the name is still this file. Where
  // no lock can be had at all (no such locks on this host, NFS without its
  // lock service) a cleaner cannot take one either and keeps the file.
  bool holds_its_name() {
    if (robust_ofd_lock(fd_, F_WRLCK, true) != 0) return true;
    struct stat held{};
    struct stat named{};
    return ::fstat(fd_, &held) == 0 && ::lstat(temporary_path_.data(), &named) == 0 &&
           same_file(held, named);
  }

  // The new file takes the old one's group and owner. The group is kept on
  // its own: a writer in the file's group may keep the group, where only
  // root may keep someone else's ownership, and the game that shares the
  // file through its group must still be able to write it.
  void keep_owner_and_group(const struct stat& old_status) {
    struct stat now{};
    if (::fstat(fd_, &now) != 0) {
      now.st_uid = ::geteuid();
      now.st_gid = ::getegid();
    }
    if (old_status.st_gid != now.st_gid &&
        ::fchown(fd_, static_cast<uid_t>(-1), old_status.st_gid) != 0) {
      not_kept("group", old_status.st_gid, now.st_gid, errno);
    }
    if (old_status.st_uid != now.st_uid &&
        ::fchown(fd_, old_status.st_uid, static_cast<gid_t>(-1)) != 0) {
      not_kept("owner", old_status.st_uid, now.st_uid, errno);
    }
  }

  void not_kept(std::string_view what, unsigned old_id, unsigned new_id, int error_number) {
    log_.warning(std::string(what) + " of " + name_ +
                 " not kept on replacing it: " + std::to_string(old_id) + " became " +
                 std::to_string(new_id) + " (" + std::strerror(error_number) + ")");
  }

  void write(std::string_view bytes) override {
    if (fd_ < 0) fail_on_host(FailureKind::path_file_access, name_);
    if (const int error_number = write_all(fd_, bytes); error_number != 0) {
      fail_and_abandon(error_number);
    }
  }

  void commit() override {
    if (fd_ < 0) fail_on_host(FailureKind::path_file_access, name_);
    if (const int error_number = robust_fsync(fd_); error_number != 0) {
      fail_and_abandon(error_number);
    }
    // Renamed while still open, so its lock is held up to the rename: a
    // cleaner never takes a file whose writer is about to commit it.
    if (::rename(temporary_path_.data(), target_.c_str()) != 0) fail_and_abandon(errno);
    temporary_exists_ = false;
    unregister_cleanup(cleanup_handle_);
    cleanup_handle_ = -1;
    const int close_errno = robust_close(fd_);
    fd_ = -1;
    if (close_errno != 0) fail_from_errno(close_errno, name_);
    // The new content is in place, but it lasts only once the directory is
    // on the disk too.
    if (const int sync_errno = sync_directory(directory_); sync_errno != 0) {
      fail_from_errno(sync_errno, name_);
    }
  }

 private:
  static void remove_on_exit(void* path) noexcept { ::unlink(static_cast<const char*>(path)); }

  [[noreturn]] void fail_and_abandon(int error_number) {
    abandon();
    fail_from_errno(error_number, name_);
  }

  void abandon() noexcept {
    if (fd_ >= 0) {
      ::close(fd_);
      fd_ = -1;
    }
    if (temporary_exists_) ::unlink(temporary_path_.data());
    temporary_exists_ = false;
    if (cleanup_handle_ >= 0) unregister_cleanup(cleanup_handle_);
    cleanup_handle_ = -1;
  }

  std::string name_;
  std::string target_;
  Log& log_;
  std::string directory_;
  std::vector<char> temporary_path_;
  int fd_ = -1;
  int cleanup_handle_ = -1;
  bool temporary_exists_ = false;
};

// A shared file's lock: an flock on a hidden file beside it, which the kernel
// drops however its holder ends (kill -9 too), so no lock outlives its run.
// The holder removes the lock file before letting go; a waiter that then
// holds a removed file's lock sees it is no longer the one named, and retries.
class PosixFileLock final : public FileLock {
 public:
  // Made with the ending signals held (see take_lock), so that no handler
  // runs between the lock's taking and the arming of its file's removal.
  PosixFileLock(std::vector<char> path, int fd) : path_(std::move(path)), fd_(fd) {
    // A signal that ends the run takes the lock file with it.
    cleanup_handle_ = register_cleanup(&PosixFileLock::remove_on_exit, path_.data());
  }
  PosixFileLock(const PosixFileLock&) = delete;
  PosixFileLock& operator=(const PosixFileLock&) = delete;

  // The signal-time removal is dropped first: once the file is gone, the
  // name may already be the next holder's lock file. In between, a signal
  // would leave the file behind, so none is let in.
  ~PosixFileLock() override {
    const EndingSignalsHeld held;
    if (cleanup_handle_ >= 0) unregister_cleanup(cleanup_handle_);
    ::unlink(path_.data());
    ::close(fd_);
  }

 private:
  static void remove_on_exit(void* path) noexcept { ::unlink(static_cast<const char*>(path)); }

  std::vector<char> path_;
  int fd_;
  int cleanup_handle_ = -1;
};

// A lock refused for its lock file fails under the shared file's name, as
// the operator knows it, and says which file stood in the way and why: the
// name alone would send them to a file that is fine.
[[noreturn]] void fail_on_lock_file(FailureKind kind, std::string_view name, const char* path,
                                    std::string_view reason) {
  throw Failure(kind, std::string(name),
                "the lock file " + std::string(path) + " " + std::string(reason),
                FailureCause::lock_file);
}

// One try at the lock of `path`: the lock, or nothing while another run
// holds it; throws when the lock file cannot be made or opened, or is no
// plain file. Runs with the ending signals held: a lock file this run makes
// is either removed here or armed for removal before a handler can run.
std::unique_ptr<FileLock> try_lock(std::vector<char>& path, std::string_view name) {
  // Neither made through a link nor waited on: a FIFO or a device under the
  // name opens at once and is refused below.
  constexpr int kOpening = O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK;
  bool made = true;
  int fd = robust_open(path.data(), kOpening | O_CREAT | O_EXCL, 0666);
  if (fd < 0 && errno == EEXIST) {
    made = false;
    fd = robust_open(path.data(), kOpening);
    if (fd < 0 && errno == ENOENT) return nullptr;  // its holder removed it: again
  }
  if (fd < 0) {
    const int open_errno = errno;
    struct stat found{};
    // Opened without following a link, a link under the name is refused.
    if (!made && ::lstat(path.data(), &found) == 0 && S_ISLNK(found.st_mode)) {
      fail_on_lock_file(FailureKind::path_file_access, name, path.data(),
                        "is a symbolic link, which a lock file may not be: remove it");
    }
    fail_on_lock_file(
        failure_kind_from_errno(open_errno), name, path.data(),
        std::string(made ? "cannot be made: " : "cannot be opened: ") + std::strerror(open_errno));
  }
  auto give_up = [&](std::string_view reason) {
    ::close(fd);
    if (made) ::unlink(path.data());
    fail_on_lock_file(FailureKind::path_file_access, name, path.data(), reason);
  };
  struct stat held{};
  if (::fstat(fd, &held) != 0) give_up(std::string("cannot be read: ") + std::strerror(errno));
  if (!S_ISREG(held.st_mode)) {
    give_up("is " + std::string(what_it_is(held.st_mode)) + ", not a plain file: remove it");
  }
  if (robust_flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int lock_errno = errno;
    if (lock_errno == EWOULDBLOCK) {
      ::close(fd);  // a file this run made and another locked first is the other's
      return nullptr;
    }
    give_up(std::string("cannot be locked: ") + std::strerror(lock_errno));
  }
  struct stat named{};
  if (::lstat(path.data(), &named) != 0 || !same_file(held, named)) {
    // Removed by the holder before us: take the lock under the name anew.
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<PosixFileLock>(path, fd);
}

// The lock of `path`, waiting for another holder to let go; throws when the
// lock file cannot be made or the holder keeps it past the patience.
std::unique_ptr<FileLock> take_lock(const std::string& path, std::string_view name) {
  std::vector<char> terminated(path.begin(), path.end());
  terminated.push_back('\0');
  for (int waited = 0;; waited += kLockPollMilliseconds) {
    {
      const EndingSignalsHeld held;
      if (std::unique_ptr<FileLock> lock = try_lock(terminated, name)) return lock;
    }
    if (waited >= kLockPatienceMilliseconds) {
      fail_on_lock_file(FailureKind::path_file_access, name, terminated.data(),
                        "has been held by another run for " +
                            std::to_string(kLockPatienceMilliseconds / 1000) +
                            " seconds: that run may be stuck");
    }
    const timespec pause{0, kLockPollMilliseconds * 1000000L};
    ::nanosleep(&pause, nullptr);
  }
}

// --- replacing through a symbolic link --------------------------------------

// The parent of an absolute host path ("/a/b" gives "/a", "/a" gives "/").
std::string parent_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
}

std::string joined_path(const std::string& directory, std::string_view name) {
  std::string path = directory;
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

// A path resolved as the kernel does, a component at a time from the root
// (or the link-free current directory), each link followed. `file` is where
// a last component that is a link leads; nothing where it is no link or
// leads nowhere (then a replace puts a new file in the link's place).
struct WalkedPath {
  std::optional<std::string> file;
  struct Link {
    std::string path;  // as walked, the links before it followed
    uid_t owner;
  };
  std::vector<Link> links;
};

WalkedPath walk_path(const std::string& path) {
  constexpr std::size_t kMostLinks = 40;  // as the kernel's ELOOP
  WalkedPath walked;
  std::string directory = "/";
  if (!path.starts_with('/')) {
    char* current = ::getcwd(nullptr, 0);
    if (current == nullptr) return walked;
    directory = current;
    std::free(current);
  }
  std::vector<std::string> rest;  // the components, last first
  const auto push_components = [&rest](std::string_view text) {
    std::vector<std::string> parts;
    for (std::size_t start = 0; start <= text.size();) {
      const std::size_t end = std::min(text.find('/', start), text.size());
      parts.emplace_back(text.substr(start, end - start));
      start = end + 1;
    }
    rest.insert(rest.end(), parts.rbegin(), parts.rend());
  };
  push_components(path);
  bool last_is_link = false;
  while (!rest.empty()) {
    const std::string component = std::move(rest.back());
    rest.pop_back();
    if (component.empty() || component == ".") continue;
    if (component == "..") {
      directory = parent_of(directory);
      continue;
    }
    const std::string at = joined_path(directory, component);
    struct stat status{};
    if (::lstat(at.c_str(), &status) != 0) return walked;
    if (!S_ISLNK(status.st_mode)) {
      if (rest.empty()) {
        if (last_is_link) walked.file = at;
        return walked;
      }
      if (!S_ISDIR(status.st_mode)) return walked;
      directory = at;
      continue;
    }
    if (walked.links.size() == kMostLinks) return walked;
    walked.links.push_back({at, status.st_uid});
    last_is_link = rest.empty();
    std::vector<char> target(static_cast<std::size_t>(PATH_MAX) + 1);
    const ssize_t length = ::readlink(at.c_str(), target.data(), target.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) return walked;
    const std::string_view leads(target.data(), static_cast<std::size_t>(length));
    if (leads.front() == '/') directory = "/";
    push_components(leads);
  }
  return walked;
}

// As root, the first link on the way a write does not follow: one owned by
// neither root nor its target's owner (the kernel's protected_symlinks), so
// that a user's link in a directory they may write cannot make root write to
// root's files. Not as root, the host's rights decide and every link is followed.
std::optional<FileSystem::RefusedLink> refused_link_of(const WalkedPath& walked) {
  if (::geteuid() != 0) return std::nullopt;
  for (const WalkedPath::Link& link : walked.links) {
    if (link.owner == 0) continue;
    struct stat target{};
    // One that leads nowhere is followed to nothing; where it is the last,
    // it is itself replaced.
    if (::stat(link.path.c_str(), &target) != 0) continue;
    if (link.owner == target.st_uid) continue;
    return FileSystem::RefusedLink{link.path, user_name(link.owner),
                                   real_path(link.path.c_str()).value_or(link.path),
                                   user_name(target.st_uid), S_ISDIR(target.st_mode)};
  }
  return std::nullopt;
}

// The host path a replace of `path` writes to: the path itself, or the file
// a link there leads to, so that an operator may keep a game file elsewhere
// and link it in. A link on the way that is refused (see refused_link_of)
// is a failure naming both owners, and nothing is touched.
std::string replace_target(const std::string& path, std::string_view name) {
  if (::geteuid() != 0) {
    // Only the last component can change where the file goes.
    struct stat status{};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
  }
  const WalkedPath walked = walk_path(path);
  if (const std::optional<FileSystem::RefusedLink> link = refused_link_of(walked)) {
    fail_on_host(FailureKind::permission_denied, name,
                 "a link of user " + link->owner + " to " + link->target + ", a " +
                     (link->to_directory ? "directory" : "file") + " of user " +
                     link->target_owner + ", at " + link->link +
                     "; running as root, only a link of root or of its target's owner is "
                     "followed");
  }
  return walked.file.value_or(path);
}

}  // namespace

std::unique_ptr<FileWriter> create_host_file(std::string_view name, const std::string& named,
                                             Log& log) {
  const std::size_t slash = named.rfind('/');
  const std::string named_directory =
      slash == std::string::npos ? std::string() : named.substr(0, slash + 1);
  std::string target = replace_target(named, name);

  struct stat status{};
  bool replacing = false;
  if (::stat(target.c_str(), &status) == 0) {
    // Only a plain file is ever replaced: renaming over a device node or a
    // FIFO would put a file where the system expects the node.
    if (!S_ISREG(status.st_mode)) {
      fail_on_host(FailureKind::path_file_access, name,
                   std::string(what_it_is(status.st_mode)) + ", not a file to replace");
    }
    replacing = true;
  } else if (errno != ENOENT) {
    fail_from_errno(errno, name);
  }

  auto writer = std::make_unique<PosixFileWriter>(std::string(name), std::move(target), log);
  writer->open_temporary(replacing ? &status : nullptr, named_directory);
  return writer;
}

std::optional<FileSystem::RefusedLink> refused_link_on_way(const std::string& named) {
  if (::geteuid() != 0) return std::nullopt;
  return refused_link_of(walk_path(named));
}

std::unique_ptr<FileLock> lock_host_file(std::string_view name, const std::string& named) {
  const std::string target = replace_target(named, name);
  const std::size_t slash = target.rfind('/');
  const std::string directory =
      slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  // Upper case, as DOS names match: every spelling of the name shares one
  // lock, also before the file exists.
  const std::string base = target.substr(slash == std::string::npos ? 0 : slash + 1);
  return take_lock(directory + "." + upper_case(base) + ".lock", name);
}

}  // namespace vantorix
