// How PosixFileSystem writes: a locked temporary file beside the target,
// renamed over it on commit; a shared file's flock on a hidden file beside
// it; a link replaced where it leads, each link on the way held to the rule
// that keeps root from following another user's link.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/file_system.h"
#include "core/log.h"

namespace vantorix {

// The writer of the named file, whose host path is `named` (as the name
// rules give it for creating); `log` hears of an owner or group the new file
// could not keep.
std::unique_ptr<FileWriter> create_host_file(std::string_view name, const std::string& named,
                                             Log& log);

// The lock of the named file, whose host path is `named`; waits for another
// holder to let go.
std::unique_ptr<FileLock> lock_host_file(std::string_view name, const std::string& named);

// Running as root, the first link on the way to `named` that a replace or a
// lock refuses to follow; nothing when there is none.
std::optional<FileSystem::RefusedLink> refused_link_on_way(const std::string& named);

}  // namespace vantorix
