/*
 * Words file trouble for the operator and supplies the plain defaults of the file interfaces. A
 * lookup default answers with nothing or an empty list, which a caller treats as "the host cannot
 * tell", so an implementation overrides just the lookups it can answer. The hint functions put a
 * question to the file object, or read a Failure already caught, and turn the answer into one line
 * of text, or nothing when their case does not apply. Writing a whole file goes through create,
 * write and commit in that order.
 */
#include "core/file_system.h"

#include "core/dos_names.h"
#include "core/failure.h"

namespace vantorix {

// The account travels as the failure's system text, so what() does not contain it. A size of
// 2000000 gives "the file holds 2000000 bytes, more than the 1048576 the program reads"; without a
// size it says "more bytes than the 1048576".
Failure oversized_file(std::string_view name, std::optional<std::uint64_t> size) {
  const std::string limit = std::to_string(kMostFileBytes);
  std::string account("the file holds ");
  account += size ? std::to_string(*size) + " bytes, more than the " + limit
                  : "more bytes than the " + limit;
  account += " the program reads";
  return Failure(FailureKind::path_file_access, std::string(name), std::move(account),
                 FailureCause::file_too_large);
}

bool is_oversized_file(const Failure& failure) {
  return failure.cause() == FailureCause::file_too_large;
}

std::optional<std::string> FileReader::read_file_if_present(std::string_view name) {
  try {
    return read_file(name);
  } catch (const Failure& failure) {
    // Only a missing file counts as absent. A missing path, a refused read or an oversized file is
    // rethrown unchanged, so it cannot pass for a file that was never there.
    if (failure.kind() == FailureKind::file_not_found) return std::nullopt;
    throw;
  }
}

std::vector<std::vector<std::string>> FileReader::case_twins(std::string_view) {
  return {};
}

std::optional<FileReader::HostEntry> FileReader::host_entry(std::string_view) {
  return std::nullopt;
}

std::optional<std::vector<FileReader::HostNode>> FileReader::host_nodes(std::string_view, bool) {
  return std::nullopt;
}

std::vector<std::string> FileReader::names_in(std::string_view) {
  return {};
}

std::unique_ptr<FileReader::LookupHold> FileReader::hold_lookups() {
  // An object even though it does nothing, so a caller can keep the hold without testing for null.
  return std::make_unique<LookupHold>();
}

std::string name_on_disk(FileReader& files, std::string_view name, std::string_view otherwise) {
  std::optional<FileReader::HostEntry> entry;
  try {
    entry = files.host_entry(name);
  } catch (const Failure&) {
    return std::string(otherwise);  // only a name to show: a read tells the failure
  }
  if (!entry) return std::string(otherwise);
  // "/srv/lord/info.3" gives "info.3"; a path without a slash is returned whole.
  const std::size_t slash = entry->path.rfind('/');
  return slash == std::string::npos ? entry->path : entry->path.substr(slash + 1);
}

std::string spelt_on_disk(FileReader& files, std::string_view name) {
  std::optional<FileReader::HostEntry> entry;
  try {
    entry = files.host_entry(name);
  } catch (const Failure&) {
    return std::string(name);
  }
  return entry ? spelt_as_found(name, entry->path) : std::string(name);
}

std::optional<std::string> drive_hint(FileReader& files, std::string_view name) {
  const std::optional<char> drive = files.unmapped_drive(name);
  if (!drive) return std::nullopt;
  const std::string letter(1, *drive);
  return "Drive " + letter + ": is not mapped: set VANTORIX_DRIVE_" + letter + " to its directory";
}

std::optional<std::string> lock_file_hint(const Failure& failure) {
  // The test for an empty account also keeps front() below valid.
  if (failure.cause() != FailureCause::lock_file || failure.system_text().empty()) {
    return std::nullopt;
  }
  std::string line = failure.system_text();
  if (line.front() >= 'a' && line.front() <= 'z')
    line.front() = static_cast<char>(line.front() - 'a' + 'A');
  return line;
}

void FileSystem::remove_on_signal(std::string_view) {}

void FileSystem::keep_on_signal() {}

std::optional<FileSystem::WriteRights> FileSystem::write_rights(std::string_view) {
  return std::nullopt;
}

std::optional<FileSystem::RefusedLink> FileSystem::refused_link(std::string_view) {
  return std::nullopt;
}

namespace {

std::string refused_link_hint(const FileSystem::RefusedLink& link) {
  const std::string what = link.to_directory ? "directory" : "file";
  // With root as the target's owner the two permitted owners are one, so the "or to user" choice
  // is left out and chown names root. For a target of user bbs the line offers both, and its
  // command is "chown -h bbs" with the link; -h changes the link itself, not what it points to.
  const bool roots = link.target_owner == "root";
  return link.link + " is a link of user " + link.owner + " to a " + what + " of user " +
         link.target_owner +
         ", and run as root the door follows a link only when it is root's or its target "
         "owner's: give it to root" +
         (roots ? std::string() : " or to user " + link.target_owner) + " (chown -h " +
         (roots ? std::string("root") : link.target_owner) + " " + link.link + ")" +
         (roots ? "" : ",") + " or put the " + what + " itself in its place";
}

}  // namespace

// Nothing is caught here, so a Failure from either lookup reaches the caller.
std::optional<std::string> write_rights_hint(FileSystem& files, std::string_view name) {
  if (const std::optional<FileSystem::RefusedLink> link = files.refused_link(name)) {
    return refused_link_hint(*link);
  }
  const std::optional<FileSystem::WriteRights> rights = files.write_rights(name);
  if (!rights) return std::nullopt;
  return "Make " + rights->directory + " writable for user " + rights->user +
         ": files there are replaced by a new file renamed over the old";
}

void FileSystem::commit_together(FileWriter& first, FileWriter& second) {
  // If this throws, the second commit is not tried and its old file stays as it was.
  first.commit();
  second.commit();
}

void FileSystem::write_file(std::string_view name, std::string_view content) {
  auto file = create(name);
  file->write(content);
  // A throw before this point destroys the writer uncommitted, which leaves the old file whole.
  file->commit();
}

}  // namespace vantorix
