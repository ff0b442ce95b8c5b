// An in-memory file tree for tests: names matched without regard to case,
// every read and committed write recorded, and failures injected on request.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/failure.h"
#include "core/file_system.h"

namespace vantorix::testing {

class MemoryFileSystem : public FileSystem {
 public:
  std::string read_file(std::string_view name) override;
  void probe(std::string_view name) override;
  std::unique_ptr<FileWriter> create(std::string_view name) override;
  // Not counted among the write-side operations; see locked_reads().
  std::unique_ptr<FileLock> lock(std::string_view name) override;
  // One write-side operation; a name that matches no file is no failure.
  void remove_file(std::string_view name) override;
  std::optional<char> unmapped_drive(std::string_view name) override;
  std::string current_directory() override { return current_directory_; }
  void remove_on_signal(std::string_view name) override { removed_on_signal_ = std::string(name); }
  void keep_on_signal() override { removed_on_signal_.reset(); }
  // The leftovers put in place for `directory` (case ignored).
  std::vector<std::string> stale_temporary_files(std::string_view directory) override;
  void put_stale_temporary(std::string_view directory, std::string host_name);
  std::vector<std::vector<std::string>> case_twins(std::string_view directory) override;
  // Puts a second file beside an existing one whose name differs from it only
  // in case. Reads and writes still reach the first; case_twins shows both.
  void put_case_twin(std::string_view name) { twins_[key_of(name)].emplace_back(name); }
  // Nothing until set_write_rights: then every name gets `rights`.
  std::optional<WriteRights> write_rights(std::string_view) override { return write_rights_; }
  void set_write_rights(WriteRights rights) { write_rights_ = std::move(rights); }

  // Every drive is mapped until this: then a name on `letter` is not, and
  // reading, probing or creating it fails with "Path not found".
  void unmap_drive(char letter);
  void set_current_directory(std::string directory) { current_directory_ = std::move(directory); }

  // Puts a file in place directly (no write operation counted).
  void put(std::string_view name, std::string_view content);
  void remove(std::string_view name);
  std::optional<std::string> content(std::string_view name) const;
  bool exists(std::string_view name) const { return content(name).has_value(); }
  // Every file with its content, keyed by the name it was first given.
  std::map<std::string, std::string> snapshot() const;

  // The write-side operations are counted from 0 over the whole run: each
  // create, each write, each commit and each remove_file is one. The operation numbered `index`
  // throws a Failure of `kind` (and so does every later one when `sticky`).
  void fail_operation(int index, FailureKind kind = FailureKind::disk_full, bool sticky = false);
  // Creating any file whose name starts with `prefix` (case ignored) fails.
  void fail_creating_under(std::string_view prefix, FailureKind kind);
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
  static std::string key_of(std::string_view name);
  void count_operation(std::string_view name);
  void commit(const std::string& name, std::string content);

  struct Entry {
    std::string name;
    std::string content;
  };
  void check_drive(std::string_view name);

  std::map<std::string, Entry> files_;
  std::string unmapped_drives_;
  std::string current_directory_ = "/current";
  std::optional<WriteRights> write_rights_;
  std::map<std::string, std::vector<std::string>> twins_;
  std::vector<std::pair<std::string, FailureKind>> failing_prefixes_;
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
