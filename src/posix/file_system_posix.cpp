// The file services on a POSIX host.
//
// Names keep their DOS shape in the program; the name rules turn them into
// host paths over the listing of real directories given here. A created file
// is written to a temporary file beside its target, flushed and renamed over
// it, so no reader ever sees half a file and a failure part way leaves the old
// one whole. Every call a signal can cut short or the host can take in part
// goes through the host's wrappers, which make it again or finish it.
#include "posix/file_system_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "core/dos_names.h"
#include "core/text_conventions.h"
#include "posix/exit_guard.h"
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
constexpr std::size_t kReadChunk = 65536;
// A run holds a file's lock for a few milliseconds; one that keeps it this
// long is stuck, and the waiter gives up rather than hang the operator.
constexpr int kLockPatienceMilliseconds = 10000;
constexpr int kLockPollMilliseconds = 2;

std::atomic<unsigned> temporary_counter{0};

[[noreturn]] void fail(FailureKind kind, std::string_view name, std::string system_text = {}) {
  throw Failure(kind, std::string(name), std::move(system_text));
}

[[noreturn]] void fail_errno(int error_number, std::string_view name) {
  fail(failure_kind_from_errno(error_number), name, std::strerror(error_number));
}

// "" stands for the current directory while a path is being built.
const char* as_directory(const std::string& path) {
  return path.empty() ? "." : path.c_str();
}

// Makes a rename or removal in the directory durable; returns 0, or the
// errno of the failure, which is the write's failure as the file's own
// flush is.
int sync_directory(const std::string& directory) {
  const int fd = robust_open(as_directory(directory), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return errno;
  const int sync_errno = robust_fsync(fd);
  ::close(fd);
  return sync_errno;
}

// --- temporary files left by runs that ended before their commit ----------
//
// A temporary file is named ".TARGET.PID.N.locked.tmp", and its writer holds
// a lock on it from just after making it until the rename that commits it.
// The lock tells a leftover where a process number cannot: a writer in
// another PID namespace (containers sharing the board's directory) or on
// another host (the directory shared over NFS) has a number that means
// nothing here, or another process's. A file whose lock can be taken has no
// writer left, and only such a file is ever removed.
//
// The lock is an open file description lock (fcntl F_OFD_SETLK), not
// flock(2). Both are the kernel's own, so both hold across PID namespaces;
// but over NFS flock is only emulated, and a mount with local_lock=flock
// keeps it on the one client, where fcntl locks go to the server and so
// reach the other hosts. Unlike the older per-process fcntl locks, an OFD
// lock also keeps out another opening in the same process, and closing
// some other descriptor of the file does not drop it: a cleaner running in
// the writer's own process sees the live file as live.
//
// Files of the earlier forms ".TARGET.PID-START.N.tmp" and
// ".TARGET.PID.N.tmp" were written without a lock. Such a file is a leftover
// only when its lock can be taken and its process is certainly gone too:
// no process of that number here, or one that started at another time.

constexpr std::string_view kLockedSuffix = ".locked.tmp";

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
  const ssize_t got = ::read(fd, buffer.data(), buffer.size());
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

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The leftovers in the directory open on `directory`, in byte order; with
// `remove`, each is removed too. Everything is looked up in that directory
// itself and no link is followed, so the cleaner never leaves it: an entry
// that is a link, a directory or anything but a plain file is left alone.
// A leftover's lock is held while it is checked and removed, so a writer
// that made the file under that name just now, and locks it a moment
// later, finds it gone and takes another name.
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

// The same for a directory given by its host path ("" for the current one).
std::vector<std::string> leftovers_in(const std::string& directory, bool remove) {
  const int fd = robust_open(as_directory(directory), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return {};
  std::vector<std::string> names = leftovers(fd, remove);
  ::close(fd);
  return names;
}

// What a name that is no plain file stands for, for the sysop's log.
std::string_view what_it_is(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  return "no plain file";
}

// Opens an existing regular file for reading. Opening does not wait (a FIFO
// would otherwise hang the run), and anything that is not a plain file fails
// as DOS fails to open a directory.
// `size`, when asked for, is what the file holds as it is opened.
int open_regular_file(const std::string& path, std::string_view name, std::size_t* size = nullptr) {
  const int fd = robust_open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) fail_errno(errno, name);
  struct stat status{};
  if (::fstat(fd, &status) != 0) {
    const int saved_errno = errno;
    ::close(fd);
    fail_errno(saved_errno, name);
  }
  if (!S_ISREG(status.st_mode)) {
    ::close(fd);
    fail(FailureKind::path_file_access, name, std::string(what_it_is(status.st_mode)));
  }
  if (size != nullptr) *size = status.st_size > 0 ? static_cast<std::size_t>(status.st_size) : 0;
  return fd;
}

// The whole content of an existing host file, for the DOS name it stands for.
// A file over the limit is refused on its size alone, before a byte is read;
// one that grows past it while being read (or that tells no size) is refused
// once one byte more than the limit has come in.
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
      fail_errno(saved_errno, name);
    }
    if (got == 0) break;
    have += static_cast<std::size_t>(got);
  }
  ::close(fd);
  content.resize(have);
  return content;
}

// The real tree as the name rules see it.
class PosixDirectoryLister final : public DirectoryLister {
 public:
  bool exists(const std::string& path) const override {
    struct stat status{};
    if (::lstat(path.c_str(), &status) == 0) return true;
    if (errno == ENOENT) return false;
    if (errno == ENOTDIR) fail(FailureKind::path_not_found, path);
    fail_errno(errno, path);
  }

  std::optional<std::vector<std::string>> list(const std::string& directory) const override {
    DIR* listing = ::opendir(as_directory(directory));
    if (listing == nullptr) {
      if (errno == ENOENT || errno == ENOTDIR) fail(FailureKind::path_not_found, directory);
      // A directory that may be searched but not listed shows only exact names.
      if (errno == EACCES) return std::nullopt;
      fail_errno(errno, directory);
    }
    std::vector<std::string> names;
    for (;;) {
      errno = 0;
      const dirent* entry = ::readdir(listing);
      if (entry == nullptr) break;
      const std::string_view entry_name = entry->d_name;
      if (entry_name != "." && entry_name != "..") names.emplace_back(entry_name);
    }
    const int listing_errno = errno;
    ::closedir(listing);
    if (listing_errno != 0) fail_errno(listing_errno, directory);
    return names;
  }

  bool is_directory(const std::string& path) const override {
    struct stat status{};
    return ::stat(as_directory(path), &status) == 0 && S_ISDIR(status.st_mode);
  }
};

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
      if (open_errno != EEXIST) fail_errno(open_errno, name_);
    }
    if (fd_ < 0) fail(FailureKind::path_file_access, name_);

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
    if (fd_ < 0) fail(FailureKind::path_file_access, name_);
    if (const int error_number = write_all(fd_, bytes); error_number != 0) {
      fail_and_abandon(error_number);
    }
  }

  void commit() override {
    if (fd_ < 0) fail(FailureKind::path_file_access, name_);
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
    if (close_errno != 0) fail_errno(close_errno, name_);
    // The new content is in place, but it lasts only once the directory is
    // on the disk too.
    if (const int sync_errno = sync_directory(directory_); sync_errno != 0) {
      fail_errno(sync_errno, name_);
    }
  }

 private:
  static void remove_on_exit(void* path) noexcept { ::unlink(static_cast<const char*>(path)); }

  [[noreturn]] void fail_and_abandon(int error_number) {
    abandon();
    fail_errno(error_number, name_);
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

// The lock of a shared file: an flock on a hidden file beside it. The kernel
// lets go of an flock when its holder ends in any way, kill -9 included, so
// no lock outlives its run and none can keep the board waiting. The holder
// removes the lock file before it lets go; a waiter that then gets the lock
// of the removed file sees that it is no longer the one under that name and
// tries again.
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
  if (fd < 0) fail_errno(errno, name);
  auto give_up = [&](std::string account) {
    ::close(fd);
    if (made) ::unlink(path.data());
    fail(FailureKind::path_file_access, name, std::move(account));
  };
  struct stat held{};
  if (::fstat(fd, &held) != 0) give_up(std::strerror(errno));
  if (!S_ISREG(held.st_mode)) {
    give_up("its lock file " + std::string(path.data()) + " is " +
            std::string(what_it_is(held.st_mode)));
  }
  if (robust_flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int lock_errno = errno;
    if (lock_errno == EWOULDBLOCK) {
      ::close(fd);  // a file this run made and another locked first is the other's
      return nullptr;
    }
    give_up(std::strerror(lock_errno));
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
      fail(FailureKind::path_file_access, name,
           "another run has kept its lock for " + std::to_string(kLockPatienceMilliseconds / 1000) +
               " seconds");
    }
    const timespec pause{0, kLockPollMilliseconds * 1000000L};
    ::nanosleep(&pause, nullptr);
  }
}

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

std::string user_name(uid_t uid) {
  return name_of_id(kAccountList, uid).value_or("with uid " + std::to_string(uid));
}

std::string group_name(gid_t gid) {
  return name_of_id(kGroupList, gid).value_or("with gid " + std::to_string(gid));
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

// Where the link at `link` leads, followed as the kernel follows it, one
// component at a time, with the owner of every link met on the way (the
// link itself, a link it names, a directory link inside its target): the
// file's absolute path, or nothing when it leads nowhere (its file does not
// exist, so a replace puts a new file in the link's place).
struct FollowedLink {
  std::string file;
  std::vector<uid_t> link_owners;
};

std::optional<FollowedLink> follow_link(const std::string& link) {
  constexpr int kMostLinks = 40;  // as the kernel's ELOOP
  // The link's own directory is the one the name was given in, taken as
  // it is.
  const std::size_t slash = link.rfind('/');
  char* real =
      ::realpath(as_directory(link.substr(0, slash == std::string::npos ? 0 : slash + 1)), nullptr);
  if (real == nullptr) return std::nullopt;
  std::string directory = real;
  std::free(real);
  std::vector<std::string> rest{
      link.substr(slash == std::string::npos ? 0 : slash + 1)};  // the components, last first
  FollowedLink followed;
  while (!rest.empty()) {
    const std::string component = std::move(rest.back());
    rest.pop_back();
    if (component.empty() || component == ".") continue;
    if (component == "..") {
      directory = parent_of(directory);
      continue;
    }
    const std::string path = joined_path(directory, component);
    struct stat status{};
    if (::lstat(path.c_str(), &status) != 0) return std::nullopt;
    if (!S_ISLNK(status.st_mode)) {
      if (rest.empty()) {
        followed.file = path;
        return followed;
      }
      if (!S_ISDIR(status.st_mode)) return std::nullopt;
      directory = path;
      continue;
    }
    if (followed.link_owners.size() == kMostLinks) return std::nullopt;
    followed.link_owners.push_back(status.st_uid);
    std::vector<char> target(static_cast<std::size_t>(PATH_MAX) + 1);
    const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) return std::nullopt;
    const std::string_view leads(target.data(), static_cast<std::size_t>(length));
    if (leads.front() == '/') directory = "/";
    std::vector<std::string> parts;
    for (std::size_t start = 0; start <= leads.size();) {
      const std::size_t end = std::min(leads.find('/', start), leads.size());
      parts.emplace_back(leads.substr(start, end - start));
      start = end + 1;
    }
    rest.insert(rest.end(), parts.rbegin(), parts.rend());
  }
  return std::nullopt;
}

// The host path a replace of `path` writes to: the path itself, or the file
// a link there leads to, so that an operator may keep a game file elsewhere
// and link it in. Running as root, a link is followed only when it (and
// every link on its way) belongs to root or to the owner of the file it
// leads to, as the kernel's protected_symlinks rule has it: a link that a
// less trusted user made in a directory they may write, to a file of
// root's, would otherwise have root write that file. Any other link is a
// failure naming both owners.
std::string replace_target(const std::string& path, std::string_view name) {
  struct stat status{};
  if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
  const std::optional<FollowedLink> followed = follow_link(path);
  if (!followed) return path;  // leads nowhere: the link itself is replaced
  if (::geteuid() == 0) {
    struct stat file{};
    if (::stat(followed->file.c_str(), &file) != 0) fail_errno(errno, name);
    for (const uid_t owner : followed->link_owners) {
      if (owner == 0 || owner == file.st_uid) continue;
      fail(FailureKind::permission_denied, name,
           "a link of user " + user_name(owner) + " to " + followed->file + ", a file of user " +
               user_name(file.st_uid) +
               "; running as root, only a link of root or of its file's owner is followed");
    }
  }
  return followed->file;
}

}  // namespace

PosixFileSystem::PosixFileSystem(Environment environment, Log& log)
    : environment_(std::move(environment)), log_(log) {}

std::string PosixFileSystem::existing_path(std::string_view name) const {
  return existing_host_path(name, environment_, PosixDirectoryLister());
}

std::string PosixFileSystem::path_for_creating(std::string_view name) const {
  return host_path_for_creating(name, environment_, PosixDirectoryLister());
}

std::string PosixFileSystem::read_file(std::string_view name) {
  return read_host_file(existing_path(name), name);
}

std::optional<std::string> PosixFileSystem::read_file_if_present(std::string_view name) {
  const std::optional<std::string> path =
      existing_host_path_if_any(name, environment_, PosixDirectoryLister());
  if (!path) return std::nullopt;
  return read_host_file(*path, name);
}

void PosixFileSystem::probe(std::string_view name) {
  ::close(open_regular_file(existing_path(name), name));
}

std::unique_ptr<FileWriter> PosixFileSystem::create(std::string_view name) {
  const std::string named = path_for_creating(name);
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
      fail(FailureKind::path_file_access, name,
           std::string(what_it_is(status.st_mode)) + ", not a file to replace");
    }
    replacing = true;
  } else if (errno != ENOENT) {
    fail_errno(errno, name);
  }

  auto writer = std::make_unique<PosixFileWriter>(std::string(name), std::move(target), log_);
  writer->open_temporary(replacing ? &status : nullptr, named_directory);
  return writer;
}

std::unique_ptr<FileLock> PosixFileSystem::lock(std::string_view name) {
  // Writers that reach the file through a link lock what it points at, by
  // the rule that lets them follow the link at all.
  const std::string target = replace_target(path_for_creating(name), name);
  const std::size_t slash = target.rfind('/');
  const std::string directory =
      slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  // Upper case, as DOS names match: every spelling of the name shares one
  // lock, also before the file exists.
  const std::string base = target.substr(slash == std::string::npos ? 0 : slash + 1);
  return take_lock(directory + "." + upper_case(base) + ".lock", name);
}

void PosixFileSystem::commit_together(FileWriter& first, FileWriter& second) {
  const EndingSignalsHeld held;
  first.commit();
  second.commit();
}

void PosixFileSystem::remove_file(std::string_view name) {
  std::string path;
  try {
    path = existing_path(name);
  } catch (const Failure& failure) {
    if (failure.kind() == FailureKind::file_not_found ||
        failure.kind() == FailureKind::path_not_found) {
      return;
    }
    throw;
  }
  // A link is removed, not what it points at: the name is what was asked to go.
  if (::unlink(path.c_str()) != 0) {
    if (errno == ENOENT) return;
    fail_errno(errno, name);
  }
  const std::size_t slash = path.rfind('/');
  if (const int sync_errno =
          sync_directory(slash == std::string::npos ? std::string() : path.substr(0, slash + 1));
      sync_errno != 0) {
    fail_errno(sync_errno, name);
  }
}

std::vector<std::string> PosixFileSystem::stale_temporary_files(std::string_view directory) {
  std::string path;
  try {
    path = existing_path(directory);
  } catch (const Failure&) {
    return {};  // a directory that cannot be reached holds nothing to tell
  }
  if (!path.empty() && path.back() != '/') path += '/';
  return leftovers_in(path, false);
}

std::optional<FileSystem::WriteRights> PosixFileSystem::write_rights(std::string_view name) {
  std::string path;
  try {
    path = path_for_creating(name);
  } catch (const Failure&) {
    return std::nullopt;
  }
  const std::size_t slash = path.rfind('/');
  std::string directory;
  if (slash == std::string::npos) {
    directory.push_back('.');
  } else if (slash == 0) {
    directory.push_back('/');
  } else {
    directory = path.substr(0, slash);
  }
  if (char* real = ::realpath(directory.c_str(), nullptr); real != nullptr) {
    directory = real;
    std::free(real);
  }
  return WriteRights{std::move(directory), user_name(::geteuid())};
}

std::vector<std::vector<std::string>> PosixFileSystem::case_twins(std::string_view directory) {
  try {
    const std::string path = directory.empty() ? std::string(".") : existing_path(directory);
    std::optional<std::vector<std::string>> entries = PosixDirectoryLister().list(path);
    if (!entries) return {};
    return case_twin_groups(std::move(*entries));
  } catch (const Failure&) {
    return {};
  }
}

std::optional<FileReader::HostEntry> PosixFileSystem::host_entry(std::string_view name) {
  std::string path;
  try {
    path = name.empty() ? std::string(".") : existing_path(name);
  } catch (const Failure&) {
    return std::nullopt;
  }
  struct stat status{};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return HostEntry{path, user_name(status.st_uid), group_name(status.st_gid),
                   (status.st_mode & S_IWGRP) != 0, (status.st_mode & S_IWOTH) != 0};
}

std::optional<char> PosixFileSystem::unmapped_drive(std::string_view name) {
  return vantorix::unmapped_drive(name, environment_);
}

std::string PosixFileSystem::current_directory() {
  std::vector<char> buffer(4096);
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return ".";
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

// Held apart from the file system object, which may be copied: the signal
// handler reads the path, so it is made and stored before the handler can
// see it, and never changed while it can.
struct PosixFileSystem::SignalRemoval {
  // Sized to the path: a page-sized array would be one more page a waiting
  // visit keeps.
  std::unique_ptr<char[]> path;
  int handle = -1;

  ~SignalRemoval() { disarm(); }
  void disarm() noexcept {
    if (handle >= 0) unregister_cleanup(handle);
    handle = -1;
  }
  static void unlink_path(void* context) noexcept {
    ::unlink(static_cast<const SignalRemoval*>(context)->path.get());
  }
};

void PosixFileSystem::remove_on_signal(std::string_view name) {
  keep_on_signal();
  std::string path;
  try {
    path = path_for_creating(name);
  } catch (const Failure&) {
    return;  // no directory to hold it: nothing there to remove
  }
  if (path.empty()) return;
  auto removal = std::make_shared<SignalRemoval>();
  removal->path = std::make_unique<char[]>(path.size() + 1);
  std::copy(path.begin(), path.end(), removal->path.get());
  removal->handle = register_cleanup(&SignalRemoval::unlink_path, removal.get());
  signal_removal_ = std::move(removal);
}

void PosixFileSystem::keep_on_signal() {
  if (signal_removal_) signal_removal_->disarm();
  signal_removal_.reset();
}

}  // namespace vantorix
