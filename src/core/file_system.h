// The file services the program's logic sees: read a whole file, probe that a
// file can be opened, create or replace a file, and remove one.
//
// Names are DOS-shaped texts such as "C:\LORD\info.3"; the implementation maps
// them onto the host. Every failure is thrown as a vantorix::Failure.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorix {

class FileReader {
 public:
  virtual ~FileReader() = default;

  // The whole content of the file, every byte as stored.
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
  // Where a name without a directory is looked for, as the host names it.
  virtual std::string current_directory() = 0;

  // The names in a directory ("C:\LORD\", or "" for the current one) that
  // differ only in case: two files to the host, one name to DOS, so only one
  // of each group is ever opened. Each group in byte order; nothing where
  // there are none or the directory cannot be listed. Reads no file.
  virtual std::vector<std::vector<std::string>> case_twins(std::string_view directory);
};

// The line that tells the operator how to map the drive of a name that
// cannot be reached for want of a mapping; nothing for any other name.
std::optional<std::string> drive_hint(FileReader& files, std::string_view name);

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

class FileSystem : public FileReader {
 public:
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

  // Writes a whole file in one go: create, write, commit.
  void write_file(std::string_view name, std::string_view content);
};

// The line that tells the operator which directory must be writable, and for
// whom, after a write of that name was refused for want of rights.
std::optional<std::string> write_rights_hint(FileSystem& files, std::string_view name);

}  // namespace vantorix
