// DOS-shaped names turned into host paths.
//
// The rules DOS matches names by (either separator, drive letters mapped
// through the environment, case ignored, trailing blanks and an empty
// extension dropped, "NAME.EXE" also finding the host's "NAME") need nothing
// of the host but what a directory holds. They see it through a
// DirectoryLister, so the same rules run over the real tree and over a tree
// held in memory.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/environment.h"

namespace vantorix {

// What the name rules ask of the host. Paths are host paths as the rules
// build them: absolute, or relative to the current directory ("" is the
// current directory itself); "." and ".." components are left for the host
// to follow. A failure is thrown as a vantorix::Failure; the rules report it
// under the name being resolved.
class DirectoryLister {
 public:
  virtual ~DirectoryLister() = default;

  // Whether an entry of exactly this spelling exists (a link counts, wherever
  // it points). Throws Failure(path_not_found) when a component on the way is
  // no directory.
  virtual bool exists(const std::string& path) const = 0;

  // exists(), asked of the whole path of a name not written as a
  // directory's (every component as spelt, or the last in upper case): the
  // rules' first look-ups, before they walk the name component by
  // component. A host may answer it by opening the file for whoever asked
  // for it; the answer and the failures are those of exists().
  virtual bool whole_path_exists(const std::string& path) const { return exists(path); }

  // The names a directory holds, "." and ".." left out, in any order; nullopt
  // when the directory may be searched but not listed, so that only exact
  // spellings can be found in it. Throws Failure(path_not_found) when there is
  // no such directory.
  virtual std::optional<std::vector<std::string>> list(const std::string& directory) const = 0;

  // Whether the path names a directory (links followed); false when it cannot
  // be told.
  virtual bool is_directory(const std::string& path) const = 0;

  // The absolute path of a directory with every link, "." and ".." followed,
  // as the host names it ("" is the current directory); nothing where there
  // is no such directory or the host cannot tell. The rules ask it only for
  // a name that needs the current drive.
  virtual std::optional<std::string> real_directory(const std::string& path) const = 0;
};

// A lister that asks another and keeps every directory the rules listed
// through it: the directories a look-up needs to read, not only to search.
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

// The host path of the existing file (or directory) a name stands for: drive
// mapped, both separators, components matched without regard to case, exact
// spelling first, trailing blanks and a trailing "." ignored, "NAME.EXE" also
// finding "NAME". Throws Failure(file_not_found / path_not_found /
// bad_file_name ...) carrying the name when there is none.
//
// A name never reaches past the mapped drives. A rooted name without a drive
// ("\LORD\") is on the current drive: the drive whose directory holds the
// current directory (the deepest one, where drives nest); where the current
// directory lies on no drive it is "Path not found". A ".." is taken as DOS
// takes it, as the name's own parent, never through a link; at a drive's
// root it stays there, as CD .. does. A relative name climbs from the
// current directory up to its drive's root and no further, and where the
// current directory lies on no drive, not above it ("Path not found").
std::string existing_host_path(std::string_view name, const Environment& environment,
                               const DirectoryLister& host);

// As existing_host_path, but nothing where only the last component is
// missing: a file that may well not be there is no failure.
std::optional<std::string> existing_host_path_if_any(std::string_view name,
                                                     const Environment& environment,
                                                     const DirectoryLister& host);

// The host path a new file of that name gets: an existing match if there is
// one, otherwise the last component spelt as given in the resolved directory.
std::string host_path_for_creating(std::string_view name, const Environment& environment,
                                   const DirectoryLister& host);

// An absolute host path's directories from the root down and the path
// itself last, "." and ".." taken as they come: "/a/./b/../c" gives "/",
// "/a", "/a/c".
std::vector<std::string> path_from_root(std::string_view path);

// The names of a directory listing that DOS takes for one, since they differ
// only in case: every group of two or more, each in byte order, the groups in
// the order of their first names.
std::vector<std::vector<std::string>> case_twin_groups(std::vector<std::string> entries);

// Which name of such a group a name ending in `component` opens: the exact
// spelling when it is one of them, otherwise the first in byte order (the
// upper-case spelling, where it is there), as the rules above match names.
std::string spelling_opened(const std::vector<std::string>& group, std::string_view component);

// Two names DOS takes for one: equal but for the case of ASCII letters.
bool equal_ignoring_case(std::string_view a, std::string_view b);

// The name with its last component spelt as the file the rules found for it
// is spelt on the host (the last component of `host_path`), where that is
// the same name in another case: "C:\LORD\3rdparty.dat" found as
// .../3RDPARTY.DAT gives "C:\LORD\3RDPARTY.DAT". The name as given where it
// is not (NAME.EXE found as NAME, a directory's name ending with "\").
std::string spelt_as_found(std::string_view name, std::string_view host_path);

// True when the name begins with a drive: a letter, either case, and ":".
bool has_drive(std::string_view name);

// The drive letter (upper case) of a name whose drive has no mapping;
// nullopt for a name without a drive or on a mapped one.
std::optional<char> unmapped_drive(std::string_view name, const Environment& environment);

}  // namespace vantorix
