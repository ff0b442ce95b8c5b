// The file services on a POSIX host.
//
// Names keep their DOS shape in the program; the name rules turn them into
// host paths over the listing of real directories given here. Writing and
// locking are in file_writer_posix.cpp, the cleaner of what killed writers
// left in leftover_files.cpp. Every call a signal can cut short or the host
// can take in part goes through the host's wrappers, which make it again or
// finish it.
#include "posix/file_system_posix.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <vector>

#include "core/dos_names.h"
#include "posix/exit_guard.h"
#include "posix/file_writer_posix.h"
#include "posix/host_files.h"
#include "posix/leftover_files.h"

namespace vantorix {

namespace {

// The real tree as the name rules see it.
class PosixDirectoryLister final : public DirectoryLister {
 public:
  bool exists(const std::string& path) const override {
    struct stat status{};
    if (::lstat(path.c_str(), &status) == 0) return true;
    if (errno == ENOENT) return false;
    if (errno == ENOTDIR) fail_on_host(FailureKind::path_not_found, path);
    fail_from_errno(errno, path);
  }

  std::optional<std::vector<std::string>> list(const std::string& directory) const override {
    DIR* listing = ::opendir(as_directory(directory));
    if (listing == nullptr) {
      if (errno == ENOENT || errno == ENOTDIR) fail_on_host(FailureKind::path_not_found, directory);
      // A directory that may be searched but not listed shows only exact names.
      if (errno == EACCES) return std::nullopt;
      fail_from_errno(errno, directory);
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
    if (listing_errno != 0) fail_from_errno(listing_errno, directory);
    return names;
  }

  bool is_directory(const std::string& path) const override {
    struct stat status{};
    return ::stat(as_directory(path), &status) == 0 && S_ISDIR(status.st_mode);
  }
};

// No file or directory of that name: an answer, where any other failure
// (a directory on the way that may not be searched) is one.
bool is_absent(const Failure& failure) {
  return failure.kind() == FailureKind::file_not_found ||
         failure.kind() == FailureKind::path_not_found;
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
  return create_host_file(name, path_for_creating(name), log_);
}

std::unique_ptr<FileLock> PosixFileSystem::lock(std::string_view name) {
  // Writers that reach the file through a link lock what it points at, by
  // the rule that lets them follow the link at all.
  return lock_host_file(name, path_for_creating(name));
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
    fail_from_errno(errno, name);
  }
  const std::size_t slash = path.rfind('/');
  if (const int sync_errno =
          sync_directory(slash == std::string::npos ? std::string() : path.substr(0, slash + 1));
      sync_errno != 0) {
    fail_from_errno(sync_errno, name);
  }
}

std::vector<std::string> PosixFileSystem::stale_temporary_files(std::string_view directory) {
  std::string path;
  try {
    path = existing_path(directory);
  } catch (const Failure& failure) {
    if (is_absent(failure)) return {};  // no directory, so no leftovers in it
    throw;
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
  } catch (const Failure& failure) {
    if (is_absent(failure)) return std::nullopt;
    throw;
  }
  struct stat status{};
  if (::stat(path.c_str(), &status) != 0) {
    // A link that leads nowhere is no file either.
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    fail_from_errno(errno, name);
  }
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
