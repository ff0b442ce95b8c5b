// The file services on a POSIX host.
//
// Names keep their DOS shape in the program; the name rules turn them into
// host paths over the listing of real directories given here. A created file
// is written to a temporary file beside its target, flushed and renamed over
// it, so no reader ever sees half a file and a failure part way leaves the old
// one whole. Every system call sits behind a small wrapper that retries on
// EINTR and finishes partial transfers.
#include "core/file_system_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "core/dos_names.h"
#include "core/exit_guard.h"

namespace vantorix {

namespace {

struct ErrnoKind {
  int error_number;
  FailureKind kind;
};

constexpr std::array kErrnoKinds = {
    ErrnoKind{ENOENT, FailureKind::file_not_found},
    ErrnoKind{ENOTDIR, FailureKind::path_not_found},
    ErrnoKind{EACCES, FailureKind::permission_denied},
    ErrnoKind{EPERM, FailureKind::permission_denied},
    ErrnoKind{EROFS, FailureKind::permission_denied},
    ErrnoKind{EBUSY, FailureKind::permission_denied},
    ErrnoKind{ETXTBSY, FailureKind::permission_denied},
    ErrnoKind{ENOSPC, FailureKind::disk_full},
    ErrnoKind{EDQUOT, FailureKind::disk_full},
    ErrnoKind{EIO, FailureKind::device_io},
    ErrnoKind{ENAMETOOLONG, FailureKind::bad_file_name},
    ErrnoKind{EINVAL, FailureKind::bad_file_name},
    ErrnoKind{EILSEQ, FailureKind::bad_file_name},
    ErrnoKind{EMFILE, FailureKind::too_many_files},
    ErrnoKind{ENFILE, FailureKind::too_many_files},
};

// Room left in a temporary file's name for the pid, the counter and ".tmp",
// so that a long target name still gives a name the host accepts.
constexpr std::size_t kTemporaryBaseLimit = 200;
// Stale temporary files of a dead process with the same pid are stepped over.
constexpr int kTemporaryNameAttempts = 100;
constexpr std::size_t kReadChunk = 65536;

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

// Keeps the files this layer opens off descriptors 0 to 2: with a standard
// stream closed, the console's writes would otherwise land in the file.
int robust_open(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0 && fd <= STDERR_FILENO) {
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    const int saved_errno = errno;
    ::close(fd);
    errno = saved_errno;
    fd = moved;
  }
  return fd;
}

// Writes every byte; returns 0, or the errno of the failure.
int robust_write(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (written == 0) return ENOSPC;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

int robust_fsync(int fd) {
  while (::fsync(fd) != 0) {
    if (errno == EINTR) continue;
    // Some file systems cannot sync at all; their data is as safe as it gets.
    if (errno == EINVAL || errno == EROFS) return 0;
    return errno;
  }
  return 0;
}

// Linux releases the descriptor even when close reports EINTR, so it is never
// retried; only a real error (a delayed write failing) counts.
int robust_close(int fd) {
  if (::close(fd) != 0 && errno != EINTR) return errno;
  return 0;
}

void sync_directory(const std::string& directory) {
  const int fd = robust_open(as_directory(directory), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return;
  robust_fsync(fd);
  ::close(fd);
}

// Opens an existing regular file for reading. Opening does not wait (a FIFO
// would otherwise hang the run), and anything that is not a plain file fails
// as DOS fails to open a directory.
// `size`, when asked for, is what the file holds as it is opened.
int open_regular_file(const std::string& path, std::string_view name,
                      std::size_t* size = nullptr) {
  const int fd = robust_open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) fail_errno(errno, name);
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    const int saved_errno = errno;
    ::close(fd);
    fail_errno(saved_errno, name);
  }
  if (!S_ISREG(status.st_mode)) {
    ::close(fd);
    fail(FailureKind::path_file_access, name);
  }
  if (size != nullptr) *size = status.st_size > 0 ? static_cast<std::size_t>(status.st_size) : 0;
  return fd;
}

// The whole content of an existing host file, for the DOS name it stands for.
std::string read_host_file(const std::string& path, std::string_view name) {
  std::size_t expected = 0;
  const int fd = open_regular_file(path, name, &expected);
  // Read straight into the text, sized by what the file holds now (and one
  // byte more, so that its end is seen by the next read), growing only when
  // the file grew meanwhile.
  std::string content(expected + 1, '\0');
  std::size_t have = 0;
  for (;;) {
    if (have == content.size()) content.resize(content.size() + kReadChunk);
    const ssize_t got = ::read(fd, content.data() + have, content.size() - have);
    if (got < 0) {
      if (errno == EINTR) continue;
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
    struct stat status {};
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
    struct stat status {};
    return ::stat(as_directory(path), &status) == 0 && S_ISDIR(status.st_mode);
  }
};

class PosixFileWriter final : public FileWriter {
 public:
  PosixFileWriter(std::string name, std::string target)
      : name_(std::move(name)), target_(std::move(target)) {}

  PosixFileWriter(const PosixFileWriter&) = delete;
  PosixFileWriter& operator=(const PosixFileWriter&) = delete;

  ~PosixFileWriter() override { abandon(); }

  // Creates the temporary file beside the target; `old_status` is the file
  // being replaced, whose permission bits and owner the new one takes.
  void open_temporary(const struct stat* old_status) {
    const std::size_t slash = target_.rfind('/');
    directory_ = slash == std::string::npos ? std::string() : target_.substr(0, slash + 1);
    const std::string base = target_.substr(slash == std::string::npos ? 0 : slash + 1);
    const std::string prefix = directory_ + "." + base.substr(0, kTemporaryBaseLimit) + "." +
                               std::to_string(::getpid()) + ".";
    // The buffer the signal-time cleanup reads is allocated once, up front.
    temporary_path_.assign(prefix.size() + 32, '\0');

    for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
      const std::string path = prefix + std::to_string(temporary_counter.fetch_add(1)) + ".tmp";
      std::copy(path.begin(), path.end(), temporary_path_.begin());
      temporary_path_[path.size()] = '\0';
      cleanup_handle_ = register_cleanup(&PosixFileWriter::remove_on_exit, temporary_path_.data());
      fd_ = robust_open(temporary_path_.data(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY,
                        old_status != nullptr ? 0600 : 0666);
      if (fd_ >= 0) {
        temporary_exists_ = true;
        break;
      }
      const int open_errno = errno;
      unregister_cleanup(cleanup_handle_);
      cleanup_handle_ = -1;
      if (open_errno != EEXIST) fail_errno(open_errno, name_);
    }
    if (fd_ < 0) fail(FailureKind::path_file_access, name_);

    if (old_status != nullptr) {
      // Only root may give a file away; for everyone else the owner is theirs.
      if (old_status->st_uid != ::geteuid() || old_status->st_gid != ::getegid()) {
        [[maybe_unused]] const int ignored = ::fchown(fd_, old_status->st_uid, old_status->st_gid);
      }
      if (::fchmod(fd_, old_status->st_mode & 07777) != 0) fail_and_abandon(errno);
    }
  }

  void write(std::string_view bytes) override {
    if (fd_ < 0) fail(FailureKind::path_file_access, name_);
    if (const int error_number = robust_write(fd_, bytes); error_number != 0) {
      fail_and_abandon(error_number);
    }
  }

  void commit() override {
    if (fd_ < 0) fail(FailureKind::path_file_access, name_);
    if (const int error_number = robust_fsync(fd_); error_number != 0) {
      fail_and_abandon(error_number);
    }
    const int close_errno = robust_close(fd_);
    fd_ = -1;
    if (close_errno != 0) fail_and_abandon(close_errno);
    if (::rename(temporary_path_.data(), target_.c_str()) != 0) fail_and_abandon(errno);
    temporary_exists_ = false;
    unregister_cleanup(cleanup_handle_);
    cleanup_handle_ = -1;
    sync_directory(directory_);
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
  std::string directory_;
  std::vector<char> temporary_path_;
  int fd_ = -1;
  int cleanup_handle_ = -1;
  bool temporary_exists_ = false;
};

}  // namespace

FailureKind failure_kind_from_errno(int error_number) {
  for (const auto& entry : kErrnoKinds) {
    if (entry.error_number == error_number) return entry.kind;
  }
  return FailureKind::path_file_access;
}

PosixFileSystem::PosixFileSystem(Environment environment) : environment_(std::move(environment)) {}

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
  std::string target = path_for_creating(name);

  struct stat status {};
  bool replacing = false;
  if (::lstat(target.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
    // Replace what a link points at, not the link: an operator may keep a
    // game file elsewhere and link it in.
    if (char* real = ::realpath(target.c_str(), nullptr); real != nullptr) {
      target = real;
      std::free(real);
    }
  }
  if (::stat(target.c_str(), &status) == 0) {
    if (S_ISDIR(status.st_mode)) fail(FailureKind::path_file_access, name);
    replacing = true;
  } else if (errno != ENOENT) {
    fail_errno(errno, name);
  }

  auto writer = std::make_unique<PosixFileWriter>(std::string(name), std::move(target));
  writer->open_temporary(replacing ? &status : nullptr);
  return writer;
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
  sync_directory(slash == std::string::npos ? std::string() : path.substr(0, slash + 1));
}

namespace {

constexpr const char* kAccountList = "/etc/passwd";

// The user's name from the host's account list, read as a file: the static
// program has no name service to ask. Lines are "name:password:uid:...".
std::string user_name(uid_t uid) {
  std::string accounts;
  try {
    accounts = read_host_file(kAccountList, kAccountList);
  } catch (const Failure&) {
  }
  const std::string wanted = std::to_string(uid);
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
  return "with uid " + wanted;
}

}  // namespace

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

}  // namespace vantorix
