// The file services on a POSIX host: DOS-shaped names mapped onto host paths,
// and every created file replaced atomically.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/environment.h"
#include "core/failure.h"
#include "core/file_system.h"
#include "core/log.h"

namespace vantorix {

class PosixFileSystem : public FileSystem {
 public:
  // `log` hears of what a replacement could not keep (the old file's owner
  // or group).
  explicit PosixFileSystem(Environment environment = system_environment(), Log& log = no_log());
  explicit PosixFileSystem(Log& log) : PosixFileSystem(system_environment(), log) {}

  std::string read_file(std::string_view name) override;
  std::optional<std::string> read_file_if_present(std::string_view name) override;
  void probe(std::string_view name) override;
  std::unique_ptr<FileWriter> create(std::string_view name) override;
  // An flock(2) on a hidden lock file beside the named one, which the
  // holder removes as it lets go.
  std::unique_ptr<FileLock> lock(std::string_view name) override;
  // With the signals that end the program held from the first rename to
  // the second.
  void commit_together(FileWriter& first, FileWriter& second) override;
  void remove_file(std::string_view name) override;
  std::vector<std::string> stale_temporary_files(std::string_view directory) override;
  std::optional<char> unmapped_drive(std::string_view name) override;
  std::optional<WriteRights> write_rights(std::string_view name) override;
  std::optional<RefusedLink> refused_link(std::string_view name) override;
  std::string current_directory() override;
  // The host path is made here, so that the signal handler has only to
  // unlink it.
  void remove_on_signal(std::string_view name) override;
  void keep_on_signal() override;
  std::vector<std::vector<std::string>> case_twins(std::string_view directory) override;
  // stat(2) of the existing path: a link counts as what it points at.
  std::optional<HostEntry> host_entry(std::string_view name) override;
  // stat(2) of each directory on the way and of the path, links followed;
  // an access ACL is an extended attribute system.posix_acl_access.
  std::optional<std::vector<HostNode>> host_nodes(std::string_view name,
                                                  bool host_path = false) override;
  std::vector<std::string> names_in(std::string_view directory) override;
  // Remembers, while held, which host paths exist, the listings taken and
  // the drive mappings read; create, lock, remove_file and a writer's
  // commit make it forget, once they changed the tree.
  std::unique_ptr<LookupHold> hold_lookups() override;

  // The name rules of core/dos_names.h over the real tree: the host path of
  // the existing file (or directory) a name stands for, and the host path a
  // new file of that name gets.
  std::string existing_path(std::string_view name) const;
  std::string path_for_creating(std::string_view name) const;

 private:
  struct SignalRemoval;
  struct LookupMemory;
  struct Lookups;
  class Lister;
  class Hold;
  class ForgettingWriter;
  // The name rules over the real tree, remembering for one name, or for
  // every name while a hold lives.
  // `opened`, for a reader, as the lister takes it.
  template <typename Rule>
  auto resolve(std::string_view name, Rule rule, int* opened = nullptr) const;
  // The existing file a name stands for, opened for reading (not yet
  // checked for a plain file); -1 for a missing one that may be missing.
  // `path` gets the file's host path, which spells it as the disk does.
  int open_existing(std::string_view name, bool may_be_missing, std::string& path) const;
  void forget_lookups();

  Environment environment_;
  std::shared_ptr<Lookups> lookups_;
  std::shared_ptr<SignalRemoval> signal_removal_;
  Log& log_;
};

}  // namespace vantorix
