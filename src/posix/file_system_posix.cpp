// PosixFileSystem: the DOS name rules over real directory listings, which
// remember what they found for one name, or, under hold_lookups, for a run of
// reads (a visit's start asks the same directories for several names, mostly
// missing). A read opens its file by the look-up that finds it, where the
// whole name as spelt does. Writing and locking are in file_writer_posix.cpp,
// the leftovers' cleaner in leftover_files.cpp; every call goes through
// system_calls.h.
#include "posix/file_system_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/dos_names.h"
#include "posix/exit_guard.h"
#include "posix/file_writer_posix.h"
#include "posix/host_files.h"
#include "posix/leftover_files.h"
#include "posix/system_calls.h"

namespace vantorix {

namespace {

// A directory's names, read a page at a time (the C library's listing would
// take 32 kB of heap for a few names); nullopt where it may be searched but
// not listed.
// budget: memory (a stack page): the page is taken from the heap, as the start of a visit runs
// deeper than its wait, and a stack page touched here would stay with every waiting visit.
std::optional<std::vector<std::string>> read_listing(const std::string& directory) {
  const int fd = robust_open(as_directory(directory), O_RDONLY | O_DIRECTORY | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) fail_on_host(FailureKind::path_not_found, directory);
    // A directory that may be searched but not listed shows only exact names.
    if (errno == EACCES) return std::nullopt;
    fail_from_errno(errno, directory);
  }
  std::vector<std::string> names;
  constexpr std::size_t kPage = 4096;
  const std::unique_ptr<char[]> page = std::make_unique_for_overwrite<char[]>(kPage);
  char* const buffer = page.get();
  for (;;) {
    const ssize_t got = ::getdents64(fd, buffer, kPage);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int listing_errno = errno;
      ::close(fd);
      fail_from_errno(listing_errno, directory);
    }
    if (got == 0) break;
    for (ssize_t offset = 0; offset < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer + offset);
      const std::string_view entry_name = entry->d_name;
      if (entry_name != "." && entry_name != "..") names.emplace_back(entry_name);
      offset += entry->d_reclen;
    }
  }
  ::close(fd);
  return names;
}

// A name that any POSIX file system stores as it is: printable ASCII, no
// longer than the least length POSIX allows a name.
bool every_file_system_takes(std::string_view leaf) {
  return leaf.size() <= _POSIX_NAME_MAX &&
         std::all_of(leaf.begin(), leaf.end(), [](char c) { return c > ' ' && c < 127; });
}

// A host path the name rules built, split where they joined it: the
// directory as they named it when they listed it, and the name in it.
std::pair<std::string_view, std::string_view> directory_and_leaf(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {{}, path};
  return {slash == 0 ? path.substr(0, 1) : path.substr(0, slash), path.substr(slash + 1)};
}

}  // namespace

// What look-ups found: a short list each, searched in order (a visit's
// start sees a handful of paths and directories).
struct PosixFileSystem::LookupMemory {
  std::vector<std::pair<std::string, bool>> entries;  // a host path, and whether it exists
  std::vector<std::pair<std::string, std::optional<std::vector<std::string>>>> listings;
  // The drive mappings read (the environment is long, and each name asks).
  std::vector<std::pair<std::string, std::optional<std::string>>> variables;
};

// The memory while a hold lives, shared with the writers whose commit ends
// it (a writer may outlive the file system that made it).
struct PosixFileSystem::Lookups {
  std::unique_ptr<LookupMemory> memory;
  // What the hold knew goes; it goes on remembering from here.
  void forget() {
    if (memory) *memory = LookupMemory();
  }
};

// The real tree as the name rules see it, every answer remembered.
class PosixFileSystem::Lister final : public DirectoryLister {
 public:
  // `opened`, for a reader: where the file it asks for is opened by the
  // look-up that finds it (-1 until then).
  explicit Lister(LookupMemory& memory, int* opened = nullptr) : memory_(memory), opened_(opened) {}

  bool exists(const std::string& path) const override {
    if (const std::optional<bool> answer = remembered(path)) return *answer;
    bool present = true;
    struct stat status{};
    if (::lstat(path.c_str(), &status) != 0) {
      if (errno == ENOTDIR) fail_on_host(FailureKind::path_not_found, path);
      if (errno != ENOENT) fail_from_errno(errno, path);
      present = false;
    }
    return remember(path, present);
  }

  // For a reader (given `opened`), a whole path the memory cannot answer is
  // looked up by opening it, without following a link so that "no such
  // entry" means what a stat's would; a file found stays open on `opened`
  // with its status saved. A link or any other failure is left to exists().
  // Either way the answer is remembered as exists() remembers it.
  bool whole_path_exists(const std::string& path) const override {
    if (opened_ == nullptr || *opened_ >= 0) return exists(path);
    if (const std::optional<bool> answer = remembered(path)) return *answer;
    const int descriptor = open_for_reading(path, O_NOFOLLOW);
    if (descriptor < 0 && errno != ENOENT) return exists(path);
    *opened_ = descriptor;
    return remember(path, descriptor >= 0);
  }

  std::optional<std::vector<std::string>> list(const std::string& directory) const override {
    for (const auto& [known, names] : memory_.listings) {
      if (known == directory) return names;
    }
    return memory_.listings.emplace_back(directory, read_listing(directory)).second;
  }

  bool is_directory(const std::string& path) const override {
    struct stat status{};
    return ::stat(as_directory(path), &status) == 0 && S_ISDIR(status.st_mode);
  }

  std::optional<std::string> real_directory(const std::string& path) const override {
    std::optional<std::string> directory = real_path(as_directory(path));
    if (!directory || !is_directory(*directory)) return std::nullopt;
    return directory;
  }

 private:
  bool remember(const std::string& path, bool present) const {
    memory_.entries.emplace_back(path, present);
    return present;
  }

  // What the memory tells of a path, where it tells.
  std::optional<bool> remembered(const std::string& path) const {
    for (const auto& [entry, present] : memory_.entries) {
      if (entry == path) return present;
    }
    return exists_by_listing(path);
  }

  // By the path's directory's listing, where one was taken (so it may be
  // searched): a name it holds exists, a short plain name it holds in no
  // spelling does not. The host is asked the rest: a name held only in
  // another spelling (the host may match case, as FAT does), a name it may
  // refuse (too long, unstorable), a path over its length.
  std::optional<bool> exists_by_listing(std::string_view path) const {
    if (memory_.listings.empty() || path.size() >= PATH_MAX) return std::nullopt;
    const auto [directory, leaf] = directory_and_leaf(path);
    for (const auto& [known, names] : memory_.listings) {
      if (known != directory) continue;
      if (!names) return std::nullopt;
      bool twin = false;
      for (const std::string& name : *names) {
        if (name == leaf) return true;
        twin = twin || equal_ignoring_case(name, leaf);
      }
      if (twin || !every_file_system_takes(leaf)) return std::nullopt;
      return false;
    }
    return std::nullopt;
  }

  LookupMemory& memory_;
  int* opened_;
};

// The outermost hold gives the file system its memory and takes it away.
class PosixFileSystem::Hold final : public LookupHold {
 public:
  explicit Hold(Lookups& lookups) : lookups_(lookups.memory ? nullptr : &lookups) {
    if (lookups_ == nullptr) return;
    lookups_->memory = std::make_unique<LookupMemory>();
    // Room for a visit's start at once, so that the lists never regrow.
    lookups_->memory->entries.reserve(16);
  }
  ~Hold() override {
    if (lookups_ != nullptr) lookups_->memory.reset();
  }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

 private:
  Lookups* lookups_;
};

// A writer whose commit changes the tree: what a hold knew is forgotten.
class PosixFileSystem::ForgettingWriter final : public FileWriter {
 public:
  ForgettingWriter(std::unique_ptr<FileWriter> writer, std::weak_ptr<Lookups> lookups)
      : writer_(std::move(writer)), lookups_(std::move(lookups)) {}
  void write(std::string_view bytes) override { writer_->write(bytes); }
  void commit() override {
    try {
      writer_->commit();
    } catch (...) {
      forget();  // a failed commit may still have taken its temporary file away
      throw;
    }
    forget();
  }

 private:
  void forget() {
    if (const auto lookups = lookups_.lock()) lookups->forget();
  }

  std::unique_ptr<FileWriter> writer_;
  std::weak_ptr<Lookups> lookups_;
};

namespace {

// No file or directory of that name: an answer, where any other failure
// (a directory on the way that may not be searched) is one.
bool is_absent(const Failure& failure) {
  return failure.kind() == FailureKind::file_not_found ||
         failure.kind() == FailureKind::path_not_found;
}

}  // namespace

PosixFileSystem::PosixFileSystem(Environment environment, Log& log)
    : environment_(std::move(environment)), lookups_(std::make_shared<Lookups>()), log_(log) {}

template <typename Rule>
auto PosixFileSystem::resolve(std::string_view name, Rule rule, int* opened) const {
  if (lookups_->memory) {
    LookupMemory& memory = *lookups_->memory;
    const Environment remembered = [&](std::string_view variable) {
      for (const auto& [known, value] : memory.variables) {
        if (known == variable) return value;
      }
      return memory.variables.emplace_back(variable, environment_(variable)).second;
    };
    return rule(name, remembered, Lister(memory, opened));
  }
  LookupMemory memory;
  return rule(name, environment_, Lister(memory, opened));
}

namespace {

// A descriptor closed when no one took it.
struct OwnedDescriptor {
  int descriptor = -1;
  OwnedDescriptor() = default;
  OwnedDescriptor(const OwnedDescriptor&) = delete;
  OwnedDescriptor& operator=(const OwnedDescriptor&) = delete;
  ~OwnedDescriptor() {
    if (descriptor >= 0) ::close(descriptor);
  }
  int release() { return std::exchange(descriptor, -1); }
};

// What `act` throws under `name` for a file found at `path` is thrown again
// under the name as the disk spells the file. Made only on the way out of a
// failure: a read that succeeds spells nothing.
template <typename Act>
auto named_as_found(std::string_view name, const std::string& path, Act act) {
  try {
    return act();
  } catch (const Failure& failure) {
    if (failure.where() != name) throw;
    throw Failure(failure.kind(), spelt_as_found(name, path), failure.system_text(),
                  failure.cause());
  }
}

}  // namespace

int PosixFileSystem::open_existing(std::string_view name, bool may_be_missing,
                                   std::string& path) const {
  // The look-up that finds the file may open it: then it is the file the
  // rules answer with, and a name they find in another way is opened here.
  OwnedDescriptor opened;
  std::optional<std::string> found =
      may_be_missing ? resolve(name, existing_host_path_if_any, &opened.descriptor)
                     : resolve(name, existing_host_path, &opened.descriptor);
  if (!found) return -1;
  path = std::move(*found);
  if (opened.descriptor >= 0) return opened.release();
  const int descriptor = open_for_reading(path);
  if (descriptor < 0) {
    const int open_errno = errno;
    fail_from_errno(open_errno, spelt_as_found(name, path));
  }
  return descriptor;
}

std::string PosixFileSystem::existing_path(std::string_view name) const {
  return resolve(name, existing_host_path);
}

std::string PosixFileSystem::path_for_creating(std::string_view name) const {
  return resolve(name, host_path_for_creating);
}

void PosixFileSystem::forget_lookups() {
  lookups_->forget();
}

std::unique_ptr<FileReader::LookupHold> PosixFileSystem::hold_lookups() {
  return std::make_unique<Hold>(*lookups_);
}

std::string PosixFileSystem::read_file(std::string_view name) {
  std::string path;
  const int descriptor = open_existing(name, false, path);
  return named_as_found(name, path, [&] { return read_opened_file(descriptor, name); });
}

std::optional<std::string> PosixFileSystem::read_file_if_present(std::string_view name) {
  std::string path;
  const int descriptor = open_existing(name, true, path);
  if (descriptor < 0) return std::nullopt;
  return named_as_found(name, path, [&] { return read_opened_file(descriptor, name); });
}

void PosixFileSystem::probe(std::string_view name) {
  std::string path;
  const int descriptor = open_existing(name, false, path);
  named_as_found(name, path, [&] { plain_file_size(descriptor, name); });
  ::close(descriptor);
}

std::unique_ptr<FileWriter> PosixFileSystem::create(std::string_view name) {
  // An existing match is replaced under its own spelling, which the
  // writer's failures name.
  const std::string path = path_for_creating(name);
  std::unique_ptr<FileWriter> writer = create_host_file(spelt_as_found(name, path), path, log_);
  forget_lookups();  // a temporary file is there now, and the leftovers are gone
  return std::make_unique<ForgettingWriter>(std::move(writer), lookups_);
}

std::unique_ptr<FileLock> PosixFileSystem::lock(std::string_view name) {
  // Writers that reach the file through a link lock what it points at, by
  // the rule that lets them follow the link at all.
  const std::string path = path_for_creating(name);
  std::unique_ptr<FileLock> lock = lock_host_file(spelt_as_found(name, path), path);
  forget_lookups();  // a lock file is there now
  return lock;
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
  const int unlink_errno = ::unlink(path.c_str()) == 0 ? 0 : errno;
  forget_lookups();
  if (unlink_errno != 0) {
    if (unlink_errno == ENOENT) return;
    fail_from_errno(unlink_errno, spelt_as_found(name, path));
  }
  const std::size_t slash = path.rfind('/');
  if (const int sync_errno =
          sync_directory(slash == std::string::npos ? std::string() : path.substr(0, slash + 1));
      sync_errno != 0) {
    fail_from_errno(sync_errno, spelt_as_found(name, path));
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
  if (std::optional<std::string> real = real_path(directory.c_str())) directory = std::move(*real);
  return WriteRights{std::move(directory), user_name(::geteuid())};
}

std::optional<FileSystem::RefusedLink> PosixFileSystem::refused_link(std::string_view name) {
  try {
    return refused_link_on_way(path_for_creating(name));
  } catch (const Failure&) {
    return std::nullopt;
  }
}

std::vector<std::vector<std::string>> PosixFileSystem::case_twins(std::string_view directory) {
  return case_twin_groups(names_in(directory));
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

std::optional<std::vector<FileReader::HostNode>> PosixFileSystem::host_nodes(std::string_view name,
                                                                             bool host_path) {
  LookupMemory memory;
  const Lister lister(memory);
  const ListingRecorder recorder(lister);
  std::string path;
  try {
    if (host_path) {
      path = name;
    } else {
      path = name.empty() ? std::string(".") : existing_host_path(name, environment_, recorder);
    }
  } catch (const Failure& failure) {
    if (is_absent(failure)) return std::nullopt;
    throw;
  }
  if (path.front() != '/') path = current_directory() + "/" + path;
  // The directories listed are known by their identity: the rules name them
  // as they built them, which may be relative or hold "..".
  const auto was_listed = [&](const struct stat& status) {
    for (const std::string& directory : recorder.listed()) {
      struct stat listed{};
      if (::stat(as_directory(directory), &listed) == 0 && same_file(listed, status)) return true;
    }
    return false;
  };
  std::vector<HostNode> nodes;
  for (const std::string& at : path_from_root(path)) {
    struct stat status{};
    if (::stat(at.c_str(), &status) != 0) {
      if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
      fail_from_errno(errno, name);
    }
    HostNode node{at,
                  status.st_uid,
                  status.st_gid,
                  user_name(status.st_uid),
                  group_name(status.st_gid),
                  static_cast<std::uint32_t>(status.st_mode & 07777),
                  S_ISDIR(status.st_mode)};
    // Only an ACL with entries beyond the mode's three is stored as one.
    node.access_acl = ::getxattr(at.c_str(), "system.posix_acl_access", nullptr, 0) > 0;
    node.listed = was_listed(status);
    nodes.push_back(std::move(node));
  }
  return nodes;
}

std::vector<std::string> PosixFileSystem::names_in(std::string_view directory) {
  try {
    const std::string path = directory.empty() ? std::string(".") : existing_path(directory);
    return read_listing(path).value_or(std::vector<std::string>{});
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

// Held apart from the file system object, which may be copied: the signal
// handler reads the path, so it is made and stored before the handler can
// see it, and never changed while it can.
struct PosixFileSystem::SignalRemoval {
  // budget: memory (a heap page): sized to the path, where a page-sized array would be one more
  // page a waiting visit keeps.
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
