/*
 * Wraps single kernel calls in loops that repeat them while a signal interrupts, and hands any
 * other error to the caller. Both opening calls pass their result through one helper that moves
 * low descriptors up. The full write is built on the single write and the poll wrapper, so it
 * inherits their handling of signals. No state is kept between calls except errno, which the
 * helpers take care to leave meaningful.
 */
#include "posix/system_calls.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace vantorix {

namespace {

// One row of the table below. Several errno values share a kind, so a kind can't be turned back
// into its errno.
struct ErrnoKind {
  int error_number;
  FailureKind kind;
};

// budget: memory (with kSlots of exit_guard_posix.cpp, a page of bss): a plain array, as GCC 12
// puts a `constexpr std::array` of deduced type in writable data.
constexpr ErrnoKind kErrnoKinds[] = {
    ErrnoKind{ENOENT, FailureKind::file_not_found},
    ErrnoKind{ENOTDIR, FailureKind::path_not_found},
    ErrnoKind{EACCES, FailureKind::permission_denied},
    ErrnoKind{EPERM, FailureKind::permission_denied},
    ErrnoKind{EROFS, FailureKind::permission_denied},
    ErrnoKind{EBUSY, FailureKind::permission_denied},
    ErrnoKind{ETXTBSY, FailureKind::permission_denied},
    ErrnoKind{ENOSPC, FailureKind::disk_full},
    ErrnoKind{EDQUOT, FailureKind::disk_full},
    // The file-size limit (ulimit -f) is a full disk for this one file.
    ErrnoKind{EFBIG, FailureKind::disk_full},
    ErrnoKind{EIO, FailureKind::device_io},
    ErrnoKind{ENAMETOOLONG, FailureKind::bad_file_name},
    ErrnoKind{EINVAL, FailureKind::bad_file_name},
    ErrnoKind{EILSEQ, FailureKind::bad_file_name},
    ErrnoKind{EMFILE, FailureKind::too_many_files},
    ErrnoKind{ENFILE, FailureKind::too_many_files},
};

}  // namespace

namespace {

// Off descriptors 0 to 2, which a closed standard stream would leave free.
int kept_off_standard_streams(int fd) {
  // A failed open (-1) skips this block and keeps its errno. A descriptor of 1, say, is copied to
  // the lowest free number from 3 up, and the original is closed.
  if (fd >= 0 && fd <= STDERR_FILENO) {
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    // The close below may overwrite errno. If the copy failed, the caller gets -1 and must see the
    // reason fcntl gave.
    const int saved_errno = errno;
    ::close(fd);
    errno = saved_errno;
    fd = moved;
  }
  return fd;
}

}  // namespace

int robust_open(const char* path, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::open(path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return kept_off_standard_streams(fd);
}

int robust_openat(int directory, const char* name, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::openat(directory, name, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return kept_off_standard_streams(fd);
}

ssize_t robust_read(int descriptor, void* buffer, std::size_t size) {
  ssize_t count;
  do {
    count = ::read(descriptor, buffer, size);
  } while (count < 0 && errno == EINTR);
  return count;
}

ssize_t robust_write_some(int descriptor, const void* bytes, std::size_t size, bool socket) {
  ssize_t count;
  do {
    count =
        socket ? ::send(descriptor, bytes, size, MSG_NOSIGNAL) : ::write(descriptor, bytes, size);
  } while (count < 0 && errno == EINTR);
  return count;
}

int write_all(int descriptor, std::string_view bytes, int stall_milliseconds) {
  while (!bytes.empty()) {
    const ssize_t written = robust_write_some(descriptor, bytes.data(), bytes.size(), false);
    if (written > 0) {
      // If 4 of 10 bytes were taken, the next round offers the remaining 6. Each round that stalls
      // gets the full wait again, so the total time has no fixed bound.
      bytes.remove_prefix(static_cast<std::size_t>(written));
      continue;
    }
    if (written == 0) {
      errno = ENOSPC;  // a write that takes nothing: the device has no room
      return errno;
    }
    if ((errno == EAGAIN || errno == EWOULDBLOCK) && stall_milliseconds > 0) {
      pollfd ready{descriptor, POLLOUT, 0};
      const int ready_count = robust_poll(&ready, 1, stall_milliseconds);
      // Poll also answers for an error or hang-up, and the repeated write then reports the actual
      // errno.
      if (ready_count > 0) continue;
      // A poll that times out doesn't set errno, which may still hold EINTR from an interrupted
      // try.
      if (ready_count == 0) errno = EAGAIN;  // no room came within the wait
    }
    return errno;
  }
  return 0;
}

int robust_fsync(int descriptor) {
  while (::fsync(descriptor) != 0) {
    if (errno == EINTR) continue;
    // Descriptors such as pipes and sockets give EINVAL, which counts as success here.
    if (errno == EINVAL || errno == EROFS) return 0;
    return errno;
  }
  return 0;
}

int robust_close(int descriptor) {
  if (::close(descriptor) != 0 && errno != EINTR) return errno;
  return 0;
}

int robust_poll(pollfd* watched, nfds_t count, int timeout_milliseconds) {
  int ready;
  do {
    ready = ::poll(watched, count, timeout_milliseconds);
  } while (ready < 0 && errno == EINTR);
  return ready;
}

int robust_flock(int descriptor, int operation) {
  while (::flock(descriptor, operation) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

int robust_ofd_lock(int descriptor, short type, bool wait) {
  // Zeroed throughout because the kernel refuses an open file description lock whose l_pid isn't
  // 0.
  struct flock whole{};
  whole.l_type = type;
  whole.l_whence = SEEK_SET;
  whole.l_start = 0;
  whole.l_len = 0;  // to the end, however far the file grows
  while (::fcntl(descriptor, wait ? F_OFD_SETLKW : F_OFD_SETLK, &whole) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

FailureKind failure_kind_from_errno(int error_number) {
  for (const auto& entry : kErrnoKinds) {
    if (entry.error_number == error_number) return entry.kind;
  }
  // An errno without a row, ELOOP for example, gets this general kind.
  return FailureKind::path_file_access;
}

}  // namespace vantorix
