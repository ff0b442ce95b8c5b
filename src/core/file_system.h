// FileReader and FileSystem: the file services the program's logic sees.
//
// Names are DOS-shaped ("C:\LORD\info.3"). A Failure names the file as the
// disk spells it ("C:\LORD\INFO.3" where the game wrote INFO.3), the name the
// sysop finds in a listing.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/failure.h"

namespace vantorix {

// The program's files are a few kB; a larger one is refused unread, so that a
// damaged or hostile file cannot take the machine's memory.
inline constexpr std::uint64_t kMostFileBytes = std::uint64_t{1} << 20;

// The failure a reader gives for a file over kMostFileBytes: an unreadable
// file's kind, its account naming the size where the host gave one.
Failure oversized_file(std::string_view name, std::optional<std::uint64_t> size);
// Told by the cause, not the words, so that the board check can tell the size.
bool is_oversized_file(const Failure& failure);

class FileReader {
 public:
  virtual ~FileReader() = default;

  // The whole content of the file, every byte as stored. A file over
  // kMostFileBytes is refused with oversized_file().
  virtual std::string read_file(std::string_view name) = 0;

  // As read_file, but nothing for a missing file, which is common (a node
  // without settings of its own) and would only be caught again.
  virtual std::optional<std::string> read_file_if_present(std::string_view name);

  // Opens and closes the file, reading nothing; throws where it cannot be opened.
  virtual void probe(std::string_view name) = 0;

  // The drive letter (upper case) a name begins with when no host directory
  // stands for that drive; nothing for a name without a drive letter, or on
  // a drive that has one. Touches no file.
  virtual std::optional<char> unmapped_drive(std::string_view name) = 0;
  // The temporary files that writers whose run ended before commit() left in
  // `directory` (ending with "\"); the next write there removes them. Nothing
  // where it is missing or unlistable; throws where it cannot be reached.
  virtual std::vector<std::string> stale_temporary_files(std::string_view directory) = 0;
  // Where a name without a directory is looked for, as the host names it.
  virtual std::string current_directory() = 0;

  // The names in a directory ("C:\LORD\", or "" for the current one) that
  // differ only in case: two files to the host, one name to DOS, so only one
  // of each group is ever opened. Each group in byte order; nothing where
  // there are none or the directory cannot be listed. Reads no file.
  virtual std::vector<std::vector<std::string>> case_twins(std::string_view directory);

  // The file or directory a name stands for ("C:\DOORS\MENU\" for a
  // directory, "" for the current one), as the host has it: its path with
  // every component spelt as on disk, its owner and group, and who besides
  // the owner may write it. Nothing where no file has that name (and by
  // default); throws where the host cannot reach it. Reads no file.
  struct HostEntry {
    std::string path;
    std::string owner;
    std::string group;
    bool group_writable = false;
    bool others_writable = false;
  };
  virtual std::optional<HostEntry> host_entry(std::string_view name);

  // The directories on the way to `name`, root first, then the file itself.
  // `listed` marks a directory the name rules list to find the next name (one
  // spelt otherwise on disk), which must then be readable too. Nothing where
  // no file has that name (and by default); throws where the host cannot
  // reach it. With `host_path`, `name` is a host path (the log's socket).
  struct HostNode {
    std::string path;
    std::uint32_t owner_id = 0;
    std::uint32_t group_id = 0;
    std::string owner;
    std::string group;
    std::uint32_t mode = 0;  // the permission bits with the set-id and sticky bits
    bool directory = false;
    bool access_acl = false;
    bool listed = false;
  };
  virtual std::optional<std::vector<HostNode>> host_nodes(std::string_view name,
                                                          bool host_path = false);

  // The names a directory ("C:\LORD\", or "" for the current one) holds, as
  // the host spells them, in any order; nothing where it does not exist or
  // may not be listed (and by default). Reads no file.
  virtual std::vector<std::string> names_in(std::string_view directory);

  // Held over reads that change nothing (a visit's start): a name may be found
  // from what earlier names found, as if looked up when its directory first
  // was. A create or remove through this file system makes it forget; holds
  // do not nest. By default a hold changes nothing.
  class LookupHold {
   public:
    virtual ~LookupHold() = default;
  };
  virtual std::unique_ptr<LookupHold> hold_lookups();
};

// The file's name as on disk (to open in an editor), or `otherwise` where
// there is none or the host cannot reach it.
std::string name_on_disk(FileReader& files, std::string_view name, std::string_view otherwise);

// `name` with its file's name as the disk spells it, for a message or the log;
// as given where there is none. A file system's Failure already names it so.
std::string spelt_on_disk(FileReader& files, std::string_view name);

// The line that tells the operator how to map the drive of a name that
// cannot be reached for want of a mapping; nothing for any other name.
std::optional<std::string> drive_hint(FileReader& files, std::string_view name);

// The operator's line for a lock refused for its lock file
// (FailureCause::lock_file), which the failure's account names by host path
// and fault; nothing for any other failure.
std::optional<std::string> lock_file_hint(const Failure& failure);

// Nothing shows under the name until commit(); the old file stays whole until
// then, and when the writer is destroyed uncommitted.
class FileWriter {
 public:
  virtual ~FileWriter() = default;
  virtual void write(std::string_view bytes) = 0;
  // Flushes and puts the new content in place of the old, in one step.
  virtual void commit() = 0;
};

// Held while a shared file is read, changed and written back: no other run
// gets the lock of that file until this one is dropped.
class FileLock {
 public:
  virtual ~FileLock() = default;
};

class FileSystem : public FileReader {
 public:
  // Waits for no other run to hold the named file's lock, and holds it while
  // the FileLock lives; any end of the run lets go. Throws when another run
  // keeps it too long or the directory refuses it.
  virtual std::unique_ptr<FileLock> lock(std::string_view name) = 0;

  // Starts creating (or replacing) the named file.
  virtual std::unique_ptr<FileWriter> create(std::string_view name) = 0;

  // A name that matches no file is no failure.
  virtual void remove_file(std::string_view name) = 0;

  // The host directory a new file of that name goes to (a replacement is
  // renamed there, so it must be writable) and the user writing; nothing
  // where the host cannot tell.
  struct WriteRights {
    std::string directory;
    std::string user;
  };
  virtual std::optional<WriteRights> write_rights(std::string_view name);

  // A link on the way to `name` that a root run refuses (its owner neither
  // root nor the target's): the link, the target and their owners.
  struct RefusedLink {
    std::string link;
    std::string owner;
    std::string target;
    std::string target_owner;
    bool to_directory = false;
  };
  virtual std::optional<RefusedLink> refused_link(std::string_view name);

  // First, then second, as one change against signals; a failure of the
  // second leaves the first committed, as two commits do.
  virtual void commit_together(FileWriter& first, FileWriter& second);

  // Writes a whole file in one go: create, write, commit.
  void write_file(std::string_view name, std::string_view content);

  // Until keep_on_signal(), a signal that ends the program removes `name` as
  // found now; a later call replaces it, an unresolvable name is left alone.
  // By default nothing is armed.
  virtual void remove_on_signal(std::string_view name);
  virtual void keep_on_signal();
};

// Why a write of `name` was refused for want of rights: the refused link, or
// else which directory must be writable, and for whom.
std::optional<std::string> write_rights_hint(FileSystem& files, std::string_view name);

}  // namespace vantorix
