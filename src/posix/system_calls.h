// The host's calls as every layer above makes them: a call a signal cuts
// short is made again, a write is finished however many pieces the host takes
// it in, and what an errno value means to the program is said once.
//
// One convention: a call that answers a descriptor or a count returns it, or
// -1 with errno set, as the host's call does; a call that only succeeds or
// fails returns 0, or the errno of its failure, which errno then holds too.
// errno is never EINTR. Only async-signal-safe calls are made.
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
// A lock of the whole file (F_RDLCK, F_WRLCK or F_UNLCK) held by the open
// file description, as F_OFD_SETLK takes it: another opening of the file
// conflicts with it, also one in this process, and closing the last
// descriptor of that opening lets it go. `wait` waits for a holder to let
// go; otherwise a lock held elsewhere fails with EAGAIN (or EACCES).
int robust_ofd_lock(int descriptor, short type, bool wait);

// The failure kind an errno value stands for.
FailureKind failure_kind_from_errno(int error_number);

}  // namespace vantorix
