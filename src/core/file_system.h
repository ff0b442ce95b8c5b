// The file services the program's logic sees: read a whole file, probe that a
// file can be opened, create or replace a file, and remove one.
//
// Names are DOS-shaped texts such as "C:\LORD\info.3"; the implementation maps
// them onto the host. Every failure is thrown as a vantorix::Failure, under
// the name as given, its file's name spelt as on disk where the file is
// there ("C:\LORD\INFO.3" where the game wrote INFO.3): the name the sysop
// finds in a listing.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/failure.h"

namespace vantorix {

// The most a file may hold for the program to read it. Its files are a few
// kilobytes (a full module list with long comments stays well below this); a
// larger one is refused as an unreadable file is, before it is read, so that
// a damaged or hostile file cannot take the machine's memory.
inline constexpr std::uint64_t kMostFileBytes = std::uint64_t{1} << 20;

// The failure a reader gives for a file over kMostFileBytes: the kind an
// unreadable file gives, its account naming the size (nothing when the host
// gave none and only the first bytes over the limit were seen).
Failure oversized_file(std::string_view name, std::optional<std::uint64_t> size);
// Whether a failure is that refusal (told by its cause, not its words): the
// board check tells the size.
bool is_oversized_file(const Failure& failure);

class FileReader {
 public:
  virtual ~FileReader() = default;

  // The whole content of the file, every byte as stored. A file over
  // kMostFileBytes is refused with oversized_file().
  virtual std::string read_file(std::string_view name) = 0;

  // As read_file, but nothing when no file has that name: for a file that is
  // often absent (a node without settings of its own), where a failure would
  // only be caught again.
  virtual std::optional<std::string> read_file_if_present(std::string_view name);

  // Opens the file for reading and closes it again: throws when it cannot be
  // opened, returns when it can. Reads nothing.
  virtual void probe(std::string_view name) = 0;

  // The drive letter (upper case) a name begins with when no host directory
  // stands for that drive; nothing for a name without a drive letter, or on
  // a drive that has one. Touches no file.
  virtual std::optional<char> unmapped_drive(std::string_view name) = 0;
  // The temporary files in a directory (a text ending with "\") that
  // writers left when their run ended before the commit, as the host names
  // them; the next write in that directory removes them. Nothing where the
  // directory does not exist or may not be listed; throws where it cannot
  // be reached (a directory on the way that may not be searched).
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

  // Each directory on the way to the file or directory a name stands for,
  // from the root down, and that file last, as the host has them: owner,
  // group and mode, whether an access ACL stands beside the mode, and whether
  // the name rules list the directory to find the next name on the way (one
  // spelt otherwise on disk), so that it must be readable as well as
  // searchable. Nothing where no file has that name (and by default); throws
  // where the host cannot reach it. Reads no file. A `host_path` is taken as
  // the host's absolute path it is (the log's socket), not as a DOS name.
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

  // Held over a run of reads that changes nothing, such as a visit's start,
  // which looks into the same directories again and again: while the hold
  // lives, a name may be found from what earlier names of the run found
  // (the directories on the way, a directory's listing), as if every name
  // of the run had been looked up at the moment its directory first was.
  // A file created or removed through this reader's file system makes the
  // hold forget what it knew (and remember afresh); its end ends it all. Holds do not nest: only
  // the outermost one counts. By default a hold changes nothing.
  class LookupHold {
   public:
    virtual ~LookupHold() = default;
  };
  virtual std::unique_ptr<LookupHold> hold_lookups();
};

// The name a file has on disk, the last component of its host path: the one
// to open in an editor. The name as given where there is no such file or the
// host cannot reach it (the file's own read then tells why).
std::string name_on_disk(FileReader& files, std::string_view name, std::string_view otherwise);

// The whole name with its file's name as the disk spells it, for a message
// or the log: "C:\LORD\INFO.1" for "C:\LORD\info.1" where the game wrote
// INFO.1. As given where there is no such file or the host cannot reach it.
// A failure thrown by a file system already names its file so.
std::string spelt_on_disk(FileReader& files, std::string_view name);

// The line that tells the operator how to map the drive of a name that
// cannot be reached for want of a mapping; nothing for any other name.
std::optional<std::string> drive_hint(FileReader& files, std::string_view name);

// A lock refused for its lock file (FailureCause::lock_file): the failure's
// account names that file by its host path and says what is wrong with it
// ("the lock file /srv/bbs/c/LORD/.3RDPARTY.DAT.lock is a FIFO, ..."),
// which the failure's name alone cannot. The line that tells the operator;
// nothing for any other failure.
std::optional<std::string> lock_file_hint(const Failure& failure);

// A file being created. Nothing is visible under its name until commit():
// the old file, if any, stays whole until then and also when the writer is
// destroyed without a commit.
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
  // Waits until no other run holds the named file's lock, then holds it for
  // as long as the returned lock lives. A run that ends in any way lets go.
  // Throws when the lock cannot be had (another run keeps it too long, or
  // the directory refuses it).
  virtual std::unique_ptr<FileLock> lock(std::string_view name) = 0;

  // Starts creating (or replacing) the named file.
  virtual std::unique_ptr<FileWriter> create(std::string_view name) = 0;

  // Removes the named file. A name that matches no file is no failure: there
  // is nothing to remove.
  virtual void remove_file(std::string_view name) = 0;

  // Who writes, and where: the host directory a new file of that name goes
  // to (a replaced file is renamed over there, so the directory itself must
  // be writable) and the user this program writes as. Nothing when the host
  // cannot tell.
  struct WriteRights {
    std::string directory;
    std::string user;
  };
  virtual std::optional<WriteRights> write_rights(std::string_view name);

  // A link on the way to a new file of that name that this run refuses to
  // follow (running as root, a link of a user other than root and the owner
  // of what it leads to): its host path and owner, and where it leads and
  // whose that is. Nothing when there is none, or the host cannot tell.
  struct RefusedLink {
    std::string link;
    std::string owner;
    std::string target;
    std::string target_owner;
    bool to_directory = false;
  };
  virtual std::optional<RefusedLink> refused_link(std::string_view name);

  // Commits two written files, the first, then the second, as one change:
  // a signal that ends the program leaves both in place or neither. A
  // failure of the second leaves the first committed, as two commits do.
  virtual void commit_together(FileWriter& first, FileWriter& second);

  // Writes a whole file in one go: create, write, commit.
  void write_file(std::string_view name, std::string_view content);

  // From now until keep_on_signal(), a signal that ends the program removes
  // the named file, as it is found now (or would be created). One name at a
  // time: a later call takes the place of the earlier one. A name that
  // cannot be resolved is left alone. By default nothing is armed.
  virtual void remove_on_signal(std::string_view name);
  virtual void keep_on_signal();
};

// The line that tells the operator why a write of that name was refused for
// want of rights, and what to change: the link on the way that is not
// followed, or else which directory must be writable, and for whom.
std::optional<std::string> write_rights_hint(FileSystem& files, std::string_view name);

}  // namespace vantorix
