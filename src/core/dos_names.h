// DOS-shaped names turned into host paths, by rules that see the host only
// through a DirectoryLister, so that they run over the real tree and over
// the in-memory one alike.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/environment.h"

namespace vantorix {

// What the name rules ask of the host, in host paths as the rules build them
// ("" is the current directory; "." and ".." are left for the host). A
// Failure thrown here is reported under the name being resolved.
class DirectoryLister {
 public:
  virtual ~DirectoryLister() = default;

  // Whether an entry of exactly this spelling exists (a link counts, wherever
  // it points). Throws Failure(path_not_found) when a component on the way is
  // no directory.
  virtual bool exists(const std::string& path) const = 0;

  // exists() of a whole path, asked before the rules walk the name component
  // by component; a host may answer it by opening the file.
  virtual bool whole_path_exists(const std::string& path) const { return exists(path); }

  // The names a directory holds, without "." and "..", in any order; nullopt
  // for a searchable but unlistable directory, where only exact spellings
  // are found. Throws Failure(path_not_found) for no such directory.
  virtual std::optional<std::vector<std::string>> list(const std::string& directory) const = 0;

  // Whether the path names a directory (links followed); false when it cannot
  // be told.
  virtual bool is_directory(const std::string& path) const = 0;

  // A directory's absolute path, links, "." and ".." followed; nothing where
  // there is none. Asked only for a name that needs the current drive.
  virtual std::optional<std::string> real_directory(const std::string& path) const = 0;
};

// Keeps every directory listed through it: those a look-up must read, not only search.
class ListingRecorder final : public DirectoryLister {
 public:
  explicit ListingRecorder(const DirectoryLister& host) : host_(host) {}

  bool exists(const std::string& path) const override { return host_.exists(path); }
  bool whole_path_exists(const std::string& path) const override {
    return host_.whole_path_exists(path);
  }
  std::optional<std::vector<std::string>> list(const std::string& directory) const override {
    listed_.push_back(directory);
    return host_.list(directory);
  }
  bool is_directory(const std::string& path) const override { return host_.is_directory(path); }
  std::optional<std::string> real_directory(const std::string& path) const override {
    return host_.real_directory(path);
  }

  // As the rules named them, in the order listed.
  const std::vector<std::string>& listed() const { return listed_; }

 private:
  const DirectoryLister& host_;
  mutable std::vector<std::string> listed_;
};

// The host path of the existing file or directory `name` stands for: drive
// mapped, either separator, case ignored with the exact spelling first,
// trailing blanks and "." ignored, "NAME.EXE" also finding "NAME". Throws
// Failure(file_not_found, path_not_found, bad_file_name ...) naming it.
//
// No name reaches past the mapped drives. "\LORD\" is on the current drive,
// the deepest whose directory holds the current directory; ".." is the
// name's own parent as DOS takes it, never through a link, and stops at the
// drive's root. Where the current directory lies on no drive, a rooted name
// and a climb above it are "Path not found".
std::string existing_host_path(std::string_view name, const Environment& environment,
                               const DirectoryLister& host);

// Nothing where only the last component is missing, for a file that may well be absent.
std::optional<std::string> existing_host_path_if_any(std::string_view name,
                                                     const Environment& environment,
                                                     const DirectoryLister& host);

// An existing match, else the last component as given in the resolved directory.
std::string host_path_for_creating(std::string_view name, const Environment& environment,
                                   const DirectoryLister& host);

// The directories from the root down, then the path: "/a/./b/../c" gives "/", "/a", "/a/c".
std::vector<std::string> path_from_root(std::string_view path);

// The groups of names that differ only in case, which DOS takes for one: each
// group in byte order, the groups in the order of their first names.
std::vector<std::vector<std::string>> case_twin_groups(std::vector<std::string> entries);

// The member a name ending in `component` opens: its exact spelling, else the
// first in byte order (the upper-case one where there is one).
std::string spelling_opened(const std::vector<std::string>& group, std::string_view component);

// Two names DOS takes for one: equal but for the case of ASCII letters.
bool equal_ignoring_case(std::string_view a, std::string_view b);

// `name` with its last component spelt as `host_path`'s where they differ only
// in case ("C:\LORD\3rdparty.dat" found as .../3RDPARTY.DAT); as given else
// (NAME.EXE found as NAME, a directory's name ending with "\").
std::string spelt_as_found(std::string_view name, std::string_view host_path);

// True when the name begins with a drive: a letter, either case, and ":".
bool has_drive(std::string_view name);

// The drive letter (upper case) of a name on an unmapped drive; nullopt otherwise.
std::optional<char> unmapped_drive(std::string_view name, const Environment& environment);

}  // namespace vantorix
