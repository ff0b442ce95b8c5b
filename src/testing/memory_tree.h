// A host directory tree held in memory, for the DOS name rules to walk.
//
// It answers as a host follows a path: "." and ".." taken as they come,
// relative paths from the current directory, a file on the way failing as
// "Path not found", a component longer than a host allows refused as a bad
// name. Only what exists is held, never what a file contains.
#pragma once

#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/dos_names.h"

namespace vantorix::testing {

class MemoryTree final : public DirectoryLister {
 public:
  // Entries are absolute; a directory ends with "/", and the parents of every
  // entry are directories too.
  explicit MemoryTree(std::initializer_list<std::string_view> entries = {},
                      std::string current_directory = "/");

  // Adds a file or a directory (an absolute path), with every parent.
  void add_file(std::string_view path);
  void add_directory(std::string_view path);
  // Takes a file out; a path that is no file is left as it is.
  void remove_file(const std::string& path) { files_.erase(path); }
  void set_current_directory(std::string directory);
  const std::string& current_directory() const { return current_directory_; }

  // A directory that may be searched but not listed.
  void lock(const std::string& directory) { locked_.insert(directory); }
  // Every look-up below `directory` fails as the host refusing it.
  void deny(const std::string& directory) { denied_.insert(directory); }

  bool exists(const std::string& path) const override;
  std::optional<std::vector<std::string>> list(const std::string& directory) const override;
  bool is_directory(const std::string& path) const override;
  std::optional<std::string> real_directory(const std::string& path) const override;

  // The absolute path a host path stands for, "." and ".." taken out, as
  // far as it leads: for a path the name rules gave, the one the host would
  // open or create.
  std::string absolute(const std::string& path) const;
  bool is_file(const std::string& path) const;

 private:
  enum class Kind { missing, blocked, file, directory };
  struct Found {
    Kind kind;
    std::string path;  // absolute, with "." and ".." taken out
  };

  void add(std::string_view entry, bool directory);
  Kind kind_of(const std::string& path) const;
  Found follow(const std::string& path) const;

  std::string current_directory_;
  std::set<std::string> files_;
  std::set<std::string> directories_;
  std::set<std::string> locked_;
  std::set<std::string> denied_;
};

}  // namespace vantorix::testing
