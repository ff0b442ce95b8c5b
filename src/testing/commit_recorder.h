// A file system for fault-injection tests: forwards to a MemoryFileSystem and
// keeps the whole tree after each commit, so that a run that failed part way
// can be compared with the point a good run had reached.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "testing/memory_file_system.h"

namespace vantorix::testing {

// Every file with its content, keyed by the spelling it was first given.
using Snapshot = std::map<std::string, std::string>;

class CommitRecorder : public FileSystem {
 public:
  explicit CommitRecorder(MemoryFileSystem& files);

  std::string read_file(std::string_view name) override { return files_.read_file(name); }
  void probe(std::string_view name) override { files_.probe(name); }
  std::optional<char> unmapped_drive(std::string_view name) override {
    return files_.unmapped_drive(name);
  }
  std::string current_directory() override { return files_.current_directory(); }
  std::vector<std::string> stale_temporary_files(std::string_view directory) override {
    return files_.stale_temporary_files(directory);
  }
  std::vector<std::vector<std::string>> case_twins(std::string_view directory) override {
    return files_.case_twins(directory);
  }
  std::optional<HostEntry> host_entry(std::string_view name) override {
    return files_.host_entry(name);
  }
  std::unique_ptr<FileWriter> create(std::string_view name) override;
  void remove_file(std::string_view name) override { files_.remove_file(name); }
  std::unique_ptr<FileLock> lock(std::string_view name) override { return files_.lock(name); }

  // [0] before any commit, [i] after the i-th.
  const std::vector<Snapshot>& after_commits() const { return after_commits_; }

 private:
  class Writer;
  MemoryFileSystem& files_;
  std::vector<Snapshot> after_commits_;
};

// A snapshot is keyed by one spelling; the program names the same file in
// more than one case.
bool same_file(const std::string& a, const std::string& b);
Snapshot without(Snapshot files, const std::string& name);
std::optional<std::string> content_in(const Snapshot& files, const std::string& name);

// A run failed while it wrote order[finished], the file after the `finished`
// files a good run committed in that order. "" when the files are as the good
// run left them at that point, the one being written whole (as before its
// commit or as after it); otherwise what is wrong.
std::string damage_after_failure(const std::vector<Snapshot>& after_commits,
                                 const std::vector<std::string>& order, std::size_t finished,
                                 const Snapshot& now);

}  // namespace vantorix::testing
