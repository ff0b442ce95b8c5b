// The host's calls for every layer above: made again on EINTR, writes
// finished however the host splits them, and failure_kind_from_errno the one
// reading of errno. A call answering a descriptor or count returns it or -1
// with errno; one that only succeeds or fails returns 0 or its errno. errno
// is never EINTR; every call is async-signal-safe.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <cstddef>
#include <string_view>

#include "core/failure.h"

namespace vantorix {

// open with O_CLOEXEC, kept off descriptors 0 to 2: with a standard stream
// closed, the console's writes would otherwise land in the file.
int robust_open(const char* path, int flags, mode_t mode = 0);
// The same, for a name in the directory open on `directory`.
int robust_openat(int directory, const char* name, int flags, mode_t mode = 0);
ssize_t robust_read(int descriptor, void* buffer, std::size_t size);
// One write (with MSG_NOSIGNAL on a socket, so that a closed connection is
// EPIPE even where SIGPIPE is not ignored); it may take only part.
ssize_t robust_write_some(int descriptor, const void* bytes, std::size_t size, bool socket);
// Writes every byte (ENOSPC for a write that takes nothing). A descriptor
// that cannot take more now (EAGAIN) is waited for up to
// `stall_milliseconds` each time, 0 not at all; a signal does not end the wait.
int write_all(int descriptor, std::string_view bytes, int stall_milliseconds = 0);
// A file system that cannot flush at all is as safe as it gets: 0.
int robust_fsync(int descriptor);
// Linux releases the descriptor even when close reports EINTR, so it is never
// made again; a failure it reports is a real one (a delayed write).
int robust_close(int descriptor);
// The timeout starts again after a signal.
int robust_poll(pollfd* watched, nfds_t count, int timeout_milliseconds);
int robust_flock(int descriptor, int operation);
// A whole-file lock (F_RDLCK, F_WRLCK, F_UNLCK) of the open file description
// (F_OFD_SETLK): another opening conflicts, also in this process, and closing
// that opening's last descriptor lets go. Without `wait`, EAGAIN or EACCES
// where it is held elsewhere.
int robust_ofd_lock(int descriptor, short type, bool wait);

// The failure kind an errno value stands for.
FailureKind failure_kind_from_errno(int error_number);

}  // namespace vantorix
