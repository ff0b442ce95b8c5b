// MemoryFileSystem: an in-memory tree for tests, its names found by the same
// DOS name rules as the host's, every read and committed write recorded by
// the caller's name, failures injected on request and named as the tree
// spells the file, as the host's are. Drive X: is /X unless mapped otherwise;
// a name without a drive is in /current. put() makes its directories;
// all else finds the tree as a host would.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/environment.h"
#include "core/failure.h"
#include "core/file_system.h"
#include "testing/memory_tree.h"

namespace vantorix::testing {

class MemoryFileSystem : public FileSystem {
 public:
  MemoryFileSystem();
  MemoryFileSystem(const MemoryFileSystem&) = delete;
  MemoryFileSystem& operator=(const MemoryFileSystem&) = delete;

  // A directory cannot be read, probed or replaced: "Path/File access error",
  // as the host's layer gives.
  std::string read_file(std::string_view name) override;
  void probe(std::string_view name) override;
  std::unique_ptr<FileWriter> create(std::string_view name) override;
  // Not counted among the write-side operations; see locked_reads(). Every
  // spelling of a name shares one lock.
  std::unique_ptr<FileLock> lock(std::string_view name) override;
  // One write-side operation; a name that matches no file, or lies in no
  // directory, is no failure.
  void remove_file(std::string_view name) override;
  std::optional<char> unmapped_drive(std::string_view name) override;
  std::string current_directory() override { return tree_.current_directory(); }
  void remove_on_signal(std::string_view name) override { removed_on_signal_ = std::string(name); }
  void keep_on_signal() override { removed_on_signal_.reset(); }
  // The leftovers put in place for `directory` (found by the name rules).
  std::vector<std::string> stale_temporary_files(std::string_view directory) override;
  void put_stale_temporary(std::string_view directory, std::string host_name);
  std::vector<std::vector<std::string>> case_twins(std::string_view directory) override;
  // Puts a second file, with the same content, beside the existing one that
  // `name` finds, spelt as `name` ends: two files to the host, one to DOS.
  // Which of them a later name reaches is the name rules' choice.
  void put_case_twin(std::string_view name);
  // Every file and directory is the user sysop's, of the group bbs, and
  // writable by the owner alone until this says otherwise for the one `name`
  // finds.
  std::optional<HostEntry> host_entry(std::string_view name) override;
  void set_write_access(std::string_view name, bool group_writable, bool others_writable);
  // Every directory is of mode 755 and every file of 644, the user sysop's
  // (uid 1000) and of the group bbs (gid 100), without an ACL, until these
  // say otherwise for the one `name` finds ("" the current directory, a
  // name from "/" the host path it is).
  std::optional<std::vector<HostNode>> host_nodes(std::string_view name,
                                                  bool host_path = false) override;
  void set_mode(std::string_view name, std::uint32_t mode);
  void set_owners(std::string_view name, std::uint32_t owner_id, std::string owner,
                  std::uint32_t group_id, std::string group);
  void set_access_acl(std::string_view name);
  std::vector<std::string> names_in(std::string_view directory) override;
  // Nothing until set_write_rights: then every name gets `rights`.
  std::optional<WriteRights> write_rights(std::string_view) override { return write_rights_; }
  void set_write_rights(WriteRights rights) { write_rights_ = std::move(rights); }
  // Nothing until set_refused_link: then every name lies behind `link`.
  std::optional<RefusedLink> refused_link(std::string_view) override { return refused_link_; }
  void set_refused_link(RefusedLink link) { refused_link_ = std::move(link); }

  // Every drive is mapped until this: then a name on `letter` is not, and
  // reading, probing or creating it fails with "Path not found".
  void unmap_drive(char letter);
  // Drive `letter` stands for `host_directory`, which need not exist.
  void map_drive(char letter, std::string host_directory);
  void set_current_directory(std::string directory) {
    tree_.set_current_directory(std::move(directory));
  }

  // Puts a file in place directly (no write operation counted), making the
  // directories on its way; a name that finds a file replaces its content.
  void put(std::string_view name, std::string_view content);
  // Makes the directory a name stands for, with those on its way.
  void put_directory(std::string_view name) { make_directories_for(std::string(name) + "\\"); }
  // Lays out the host tree as it stands, spellings that DOS takes for one
  // included: a file at an absolute host path (named so in snapshot()), and
  // a directory.
  void put_host_file(const std::string& path, std::string_view content);
  void make_host_directory(const std::string& path) { tree_.add_directory(path); }
  void remove(std::string_view name);
  std::optional<std::string> content(std::string_view name) const;
  bool exists(std::string_view name) const { return content(name).has_value(); }
  // Every file with its content, keyed by the name it was first given.
  std::map<std::string, std::string> snapshot() const;

  // The write-side operations are counted from 0 over the whole run: each
  // create, each write, each commit and each remove_file is one. The operation numbered `index`
  // throws a Failure of `kind` (and so does every later one when `sticky`).
  void fail_operation(int index, FailureKind kind = FailureKind::disk_full, bool sticky = false);
  // Creating the file `place` names, or any file in the directory it names
  // (a name ending with a separator), fails.
  void fail_creating_under(std::string_view place, FailureKind kind);
  // The host's error text that the injected failures carry, as a real file
  // system gives with its failures ("No space left on device").
  void set_failure_system_text(std::string text) { failing_system_text_ = std::move(text); }
  int operations() const { return operations_; }

  const std::vector<std::string>& reads() const { return reads_; }
  const std::vector<std::string>& committed() const { return committed_; }
  // The names given to remove_file calls that went through.
  const std::vector<std::string>& removed() const { return removed_; }
  // The name a signal would remove now; nothing when none is armed.
  const std::optional<std::string>& removed_on_signal() const { return removed_on_signal_; }
  // The reads and commits of a file made while its lock was held.
  const std::vector<std::string>& locked_reads() const { return locked_reads_; }
  const std::vector<std::string>& locked_commits() const { return locked_commits_; }
  // Writers created and neither committed nor destroyed yet.
  int open_writers() const { return open_writers_; }

 private:
  friend class MemoryFileWriter;
  friend class MemoryFileLock;
  // Host paths as the name rules give them, made absolute.
  std::string existing_path(std::string_view name) const;
  std::optional<std::string> existing_path_if_any(std::string_view name) const;
  std::string path_for_creating(std::string_view name) const;
  // The path of the named file's lock: every spelling gives the same one.
  std::optional<std::string> lock_key(std::string_view name) const;
  bool refused_creating(const std::string& path, FailureKind& kind) const;
  void make_directories_for(std::string_view name);
  void count_operation(std::string_view name);
  void commit(const std::string& name, const std::string& path, std::string content);

  struct Entry {
    std::string name;
    std::string content;
  };

  // By absolute host path.
  std::map<std::string, Entry> files_;
  MemoryTree tree_;
  Environment environment_;
  std::map<char, std::string> drives_;
  std::string unmapped_drives_;
  std::optional<WriteRights> write_rights_;
  std::optional<RefusedLink> refused_link_;
  // By absolute host path: who besides the owner may write it.
  std::map<std::string, std::pair<bool, bool>> write_access_;
  // By absolute host path: what host_nodes tells other than its defaults.
  std::map<std::string, HostNode> host_nodes_;
  HostNode& host_node_of(std::string_view name);
  std::vector<std::pair<std::string, FailureKind>> failing_places_;
  std::optional<int> failing_operation_;
  FailureKind failing_kind_ = FailureKind::disk_full;
  std::string failing_system_text_;
  bool failing_sticky_ = false;
  int operations_ = 0;
  int open_writers_ = 0;
  std::optional<std::string> removed_on_signal_;
  std::vector<std::string> reads_;
  std::vector<std::string> committed_;
  std::vector<std::string> removed_;
  std::multiset<std::string> held_locks_;
  std::map<std::string, std::vector<std::string>> stale_temporaries_;
  std::vector<std::string> locked_reads_;
  std::vector<std::string> locked_commits_;
};

}  // namespace vantorix::testing
