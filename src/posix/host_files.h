// What the POSIX file services share: failures made from errno, the host
// path of the current directory, a directory made durable, a plain file
// opened or read whole, and the names of users and groups.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/failure.h"

namespace vantorix {

[[noreturn]] void fail_on_host(FailureKind kind, std::string_view name,
                               std::string system_text = {});
[[noreturn]] void fail_from_errno(int error_number, std::string_view name);

// "" stands for the current directory while a path is being built.
const char* as_directory(const std::string& path);

// realpath(3) of `path`: absolute, with no link, "." or ".." left; nothing
// where it cannot be resolved.
std::optional<std::string> real_path(const char* path);

// Makes a rename or removal in the directory durable; returns 0, or the
// errno of the failure, which is the write's failure as the file's own
// flush is.
int sync_directory(const std::string& directory);

bool same_file(const struct stat& a, const struct stat& b);

// What a name that is no plain file stands for, for the sysop's log.
std::string_view what_it_is(mode_t mode);

// Opens a host path for reading as every reader of a file does: without
// waiting (a FIFO would otherwise hang the run) and without taking a
// terminal for the process. `flags` are added (O_NOFOLLOW); -1 and errno
// on a failure.
int open_for_reading(const std::string& path, int flags = 0);

// What a descriptor just opened for reading holds as it is checked: a plain
// file's size. Anything that is not a plain file fails as DOS fails to open
// a directory; the descriptor is closed on every failure.
std::size_t plain_file_size(int descriptor, std::string_view name);

// How read_to_end ended.
enum class ReadEnd {
  whole,       // the content is all there
  over_limit,  // more bytes came than the most asked for
  failed,      // a read failed; errno tells why
};

// Reads `descriptor` to its end into `content`, at most `most` bytes; the
// caller closes it. A plain file that gives the `size` its status told, the
// last read short of the extra byte, needs no read to learn its end; one that
// grew or tells no size (0), and anything else, is read until a read gives nothing.
ReadEnd read_to_end(int descriptor, std::size_t size, bool plain_file, std::size_t most,
                    std::string& content);

// The whole content of an existing host file, for the DOS name it stands for.
// A file over the limit is refused on its size alone, before a byte is read;
// one that grows past it while being read (or that tells no size) is refused
// once one byte more than the limit has come in.
std::string read_host_file(const std::string& path, std::string_view name);
// The same for a file already opened for reading (open_for_reading); the
// descriptor is closed, whatever the outcome.
std::string read_opened_file(int descriptor, std::string_view name);

// The host's lists of accounts and of groups.
inline constexpr const char* kAccountListPath = "/etc/passwd";
inline constexpr const char* kGroupListPath = "/etc/group";

// A user's or group's name as the host's lists give it; nothing where they
// do not name it.
std::optional<std::string> listed_user_name(uid_t uid);
std::optional<std::string> listed_group_name(gid_t gid);
// The same, or "with uid N" ("with gid N") where the lists do not name it.
std::string user_name(uid_t uid);
std::string group_name(gid_t gid);

}  // namespace vantorix
