/*
 * Keeps a host's file tree in memory for tests. Nearly every call first turns the given DOS name
 * into an absolute host path with the shared name rules, then uses that path as the key into the
 * maps. File contents sit in files_ and the names in tree_; a change to a file must go to both, as
 * name lookup sees the tree alone. A write goes from create() to a writer that gathers the bytes,
 * and touches the tree only at commit(). The steps on that way, and remove_file(), pass through
 * count_operation(), where injected failures are thrown.
 */
#include "testing/memory_file_system.h"

#include <algorithm>

#include "core/dos_names.h"
#include "core/text_conventions.h"

namespace vantorix::testing {

namespace {

constexpr std::string_view kDriveVariablePrefix = "VANTORIX_DRIVE_";
constexpr std::string_view kCurrentDirectory = "/current";

// "/C/LORD" gives "/C", "/C" gives "/", and a path without a slash gives an empty string.
std::string parent_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string last_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// One key for every spelling DOS takes for the same name in a directory,
// also of a file not made yet.
std::string one_spelling(const std::string& path) {
  // Only the last part is folded to capitals; the directories must already be spelt as the tree
  // has them. "/C/LORD/player.dat" gives "/C/LORD/PLAYER.DAT". A file at the root gets a doubled
  // slash, so the result is for comparing with other results of this function and not a path to
  // look up.
  return parent_of(path) + "/" + upper_case(last_of(path));
}

bool names_directory(std::string_view name) {
  return !name.empty() && (name.back() == '\\' || name.back() == '/');
}

}  // namespace

// Holds the new content to itself until commit(), so a writer destroyed before that leaves the old
// file as it was.
class MemoryFileWriter : public FileWriter {
 public:
  // `name` is recorded as the caller gave it; its failures name the file as
  // the tree spells it.
  MemoryFileWriter(MemoryFileSystem& files, std::string name, std::string path)
      : files_(files),
        name_(std::move(name)),
        path_(std::move(path)),
        spelt_(spelt_as_found(name_, path_)) {
    ++files_.open_writers_;
  }
  // commit() has already lowered the count for a finished writer; here it falls only for one given
  // up.
  ~MemoryFileWriter() override {
    if (!finished_) --files_.open_writers_;
  }
  void write(std::string_view bytes) override {
    files_.count_operation(spelt_);
    content_ += bytes;
  }
  // The operation is counted first: when the injected failure is thrown, finished_ is still false,
  // the tree is unchanged and the destructor lowers the open count.
  void commit() override {
    files_.count_operation(spelt_);
    finished_ = true;
    --files_.open_writers_;
    files_.commit(name_, path_, std::move(content_));
  }

 private:
  MemoryFileSystem& files_;
  std::string name_;
  std::string path_;
  // Initialised from name_ and path_, so it must stay declared after both.
  std::string spelt_;
  std::string content_;
  bool finished_ = false;
};

// Marks a file as locked for as long as the object lives. Taking a lock that is already held
// neither waits nor fails; the mark only lets reads and commits made under it be told apart.
class MemoryFileLock : public FileLock {
 public:
  MemoryFileLock(MemoryFileSystem& files, std::string key) : files_(files), key_(std::move(key)) {
    files_.held_locks_.insert(key_);
  }
  // Erases by iterator to take out one entry. Erasing by key would also drop the marks of other
  // locks still held on the same file.
  ~MemoryFileLock() override { files_.held_locks_.erase(files_.held_locks_.find(key_)); }

 private:
  MemoryFileSystem& files_;
  std::string key_;
};

namespace {

// "/X" for the drive X: a drive is its own directory at the root unless it is
// mapped elsewhere.
std::string drive_directory(char letter) {
  return std::string{'/', letter};
}

}  // namespace

MemoryFileSystem::MemoryFileSystem() : tree_({}, std::string(kCurrentDirectory)) {
  for (char letter = 'A'; letter <= 'Z'; ++letter) tree_.add_directory(drive_directory(letter));
  // The name rules learn about drives through this function. It looks at the drive tables at each
  // call, so map_drive() and unmap_drive() take effect at once. It holds `this`, so a copied
  // object would go on asking the first one's tables.
  environment_ = [this](std::string_view variable) -> std::optional<std::string> {
    // The prefix has 15 characters, so only a name of 16 gets an answer: "VANTORIX_DRIVE_C" does,
    // while "VANTORIX_DRIVE_" and "VANTORIX_DRIVE_CD" are unset.
    if (!variable.starts_with(kDriveVariablePrefix) ||
        variable.size() != kDriveVariablePrefix.size() + 1) {
      return std::nullopt;
    }
    const char letter = variable.back();
    // Asked before the mappings, so that unmapping a drive also hides a directory it was mapped to
    // earlier. map_drive() takes the letter out of this list again.
    if (unmapped_drives_.find(letter) != std::string::npos) return std::nullopt;
    const auto mapped = drives_.find(letter);
    if (mapped != drives_.end()) return mapped->second;
    return drive_directory(letter);
  };
}

std::string MemoryFileSystem::existing_path(std::string_view name) const {
  return tree_.absolute(existing_host_path(name, environment_, tree_));
}

std::optional<std::string> MemoryFileSystem::existing_path_if_any(std::string_view name) const {
  const std::optional<std::string> path = existing_host_path_if_any(name, environment_, tree_);
  if (!path) return std::nullopt;
  return tree_.absolute(*path);
}

std::string MemoryFileSystem::path_for_creating(std::string_view name) const {
  return tree_.absolute(host_path_for_creating(name, environment_, tree_));
}

// Uses the path for creating, so that a file not made yet has a key too. A name that leads nowhere
// gives nothing, which read_file() and commit() take as not locked.
std::optional<std::string> MemoryFileSystem::lock_key(std::string_view name) const {
  try {
    return one_spelling(path_for_creating(name));
  } catch (const Failure&) {
    return std::nullopt;
  }
}

std::unique_ptr<FileLock> MemoryFileSystem::lock(std::string_view name) {
  path_for_creating(name);  // fails where the host could make no lock file
  // The call above has thrown for a name that cannot be resolved, so lock_key(), which turns that
  // same failure into nothing, has a value here.
  return std::make_unique<MemoryFileLock>(*this, *lock_key(name));
}

std::optional<char> MemoryFileSystem::unmapped_drive(std::string_view name) {
  // The qualifier is needed: inside the class the plain name finds this member and hides the free
  // function.
  return vantorix::unmapped_drive(name, environment_);
}

std::vector<std::string> MemoryFileSystem::stale_temporary_files(std::string_view directory) {
  try {
    auto found = stale_temporaries_.find(existing_path(directory));
    if (found == stale_temporaries_.end()) return {};
    return found->second;
  } catch (const Failure&) {
    return {};
  }
}

// The directory must be found when this is called, or the failure reaches the test. Asking for the
// leftovers of a directory that is not found gives an empty list instead.
void MemoryFileSystem::put_stale_temporary(std::string_view directory, std::string host_name) {
  stale_temporaries_[existing_path(directory)].push_back(std::move(host_name));
}

void MemoryFileSystem::unmap_drive(char letter) {
  unmapped_drives_ += upper_case(std::string(1, letter));
}

void MemoryFileSystem::map_drive(char letter, std::string host_directory) {
  const char upper = upper_case(std::string(1, letter))[0];
  std::erase(unmapped_drives_, upper);
  drives_[upper] = std::move(host_directory);
}

std::string MemoryFileSystem::read_file(std::string_view name) {
  // Recorded before the name is resolved, so failed reads are in the list as well.
  reads_.emplace_back(name);
  if (const auto key = lock_key(name); key && held_locks_.contains(*key)) {
    locked_reads_.emplace_back(name);
  }
  const std::string path = existing_path(name);
  const auto found = files_.find(path);
  // The name was found in the tree but has no content stored, which makes it a directory.
  if (found == files_.end())
    throw Failure(FailureKind::path_file_access, spelt_as_found(name, path), "a directory");
  // A file of exactly kMostFileBytes is still read.
  if (found->second.content.size() > kMostFileBytes) {
    throw oversized_file(spelt_as_found(name, path), found->second.content.size());
  }
  return found->second.content;
}

void MemoryFileSystem::probe(std::string_view name) {
  // A probe counts as a read in reads(), but is not entered in locked_reads().
  reads_.emplace_back(name);
  const std::string path = existing_path(name);
  if (files_.find(path) == files_.end()) {
    throw Failure(FailureKind::path_file_access, spelt_as_found(name, path), "a directory");
  }
}

// Places are resolved afresh at each create, so one that does not exist yet is passed over now and
// can match later. The first match in the order they were added decides, and `kind` is set only
// when the answer is true.
bool MemoryFileSystem::refused_creating(const std::string& path, FailureKind& kind) const {
  for (const auto& [place, place_kind] : failing_places_) {
    bool refused = false;
    try {
      if (names_directory(place)) {
        const std::optional<std::string> directory = existing_path_if_any(place);
        // The added slash keeps the match to whole names: "/C/LORD" covers "/C/LORD/A.DAT" and
        // anything deeper, but not "/C/LORD2/A.DAT".
        refused = directory && path.starts_with(*directory + "/");
      } else {
        refused = one_spelling(path_for_creating(place)) == one_spelling(path);
      }
    } catch (const Failure&) {
      continue;
    }
    if (refused) {
      kind = place_kind;
      return true;
    }
  }
  return false;
}

std::unique_ptr<FileWriter> MemoryFileSystem::create(std::string_view name) {
  std::string path = path_for_creating(name);
  const std::string spelt = spelt_as_found(name, path);
  if (tree_.is_directory(path)) {
    throw Failure(FailureKind::path_file_access, spelt, "a directory, not a file to replace");
  }
  if (FailureKind kind{}; refused_creating(path, kind)) {
    throw Failure(kind, spelt, failing_system_text_);
  }
  // Counted after the checks above, so a create refused by them uses up no operation number.
  count_operation(spelt);
  return std::make_unique<MemoryFileWriter>(*this, std::string(name), std::move(path));
}

void MemoryFileSystem::remove_file(std::string_view name) {
  std::string spelt(name);
  // This lookup only serves the name in an injected failure. Its own failure is dropped, so that
  // the operation is counted whatever the name finds.
  try {
    if (const std::optional<std::string> path = existing_path_if_any(name)) {
      spelt = spelt_as_found(name, *path);
    }
  } catch (const Failure&) {
  }
  count_operation(spelt);
  removed_.emplace_back(name);
  remove(name);
}

void MemoryFileSystem::count_operation(std::string_view name) {
  // A failing operation uses up its number too. With create, write and commit as 0, 1 and 2, index
  // 2 fails the commit; a retry starts at 3 and goes through, unless the failure is sticky.
  const int index = operations_++;
  if (failing_operation_ &&
      (index == *failing_operation_ || (failing_sticky_ && index > *failing_operation_))) {
    throw Failure(failing_kind_, std::string(name), failing_system_text_);
  }
}

void MemoryFileSystem::commit(const std::string& name, const std::string& path,
                              std::string content) {
  committed_.push_back(name);
  if (const auto key = lock_key(name); key && held_locks_.contains(*key)) {
    locked_commits_.push_back(name);
  }
  auto& entry = files_[path];
  // An empty name marks an entry just made. An older one keeps its first name, so snapshot() has
  // the same key however later writers spell the file.
  if (entry.name.empty()) entry.name = name;
  entry.content = std::move(content);
  tree_.add_file(path);
}

std::vector<std::vector<std::string>> MemoryFileSystem::case_twins(std::string_view directory) {
  try {
    const std::string path =
        directory.empty() ? tree_.current_directory() : existing_path(directory);
    std::optional<std::vector<std::string>> entries = tree_.list(path);
    if (!entries) return {};
    return case_twin_groups(std::move(*entries));
  } catch (const Failure&) {
    return {};
  }
}

std::optional<FileReader::HostEntry> MemoryFileSystem::host_entry(std::string_view name) {
  std::string path;
  try {
    path = name.empty() ? tree_.current_directory() : existing_path(name);
  } catch (const Failure&) {
    return std::nullopt;
  }
  HostEntry entry{path, "sysop", "bbs"};
  if (const auto found = write_access_.find(path); found != write_access_.end()) {
    entry.group_writable = found->second.first;
    entry.others_writable = found->second.second;
  }
  return entry;
}

std::optional<std::vector<FileReader::HostNode>> MemoryFileSystem::host_nodes(std::string_view name,
                                                                              bool host_path) {
  // Notes which directories the name rules had to list while resolving. Only the lookup of a DOS
  // name goes through it; with an empty name or a host path no node is marked as listed.
  const ListingRecorder recorder(tree_);
  std::string path;
  try {
    if (host_path) {
      path = name;
      if (!tree_.exists(path)) return std::nullopt;
    } else {
      path = name.empty() ? tree_.current_directory()
                          : tree_.absolute(existing_host_path(name, environment_, recorder));
    }
  } catch (const Failure&) {
    return std::nullopt;
  }
  std::vector<std::string> listed;
  for (const std::string& directory : recorder.listed())
    listed.push_back(tree_.absolute(directory));
  std::vector<HostNode> nodes;
  for (const std::string& at : path_from_root(path)) {
    HostNode node;
    if (const auto found = host_nodes_.find(at); found != host_nodes_.end()) {
      node = found->second;
    } else {
      node = HostNode{at, 1000, 100, "sysop", "bbs"};
      node.mode = tree_.is_directory(at) ? 0755 : 0644;
    }
    // Set from the tree and this lookup for stored nodes as well, so whatever host_nodes_ holds in
    // these two fields is overwritten.
    node.directory = tree_.is_directory(at);
    node.listed = std::find(listed.begin(), listed.end(), at) != listed.end();
    nodes.push_back(std::move(node));
  }
  return nodes;
}

FileReader::HostNode& MemoryFileSystem::host_node_of(std::string_view name) {
  // A host path, such as the log's socket, is the host's file itself.
  const std::string path = name.empty()          ? tree_.current_directory()
                           : name.front() == '/' ? std::string(name)
                                                 : existing_path(name);
  // An existing node is left as it is, so set_mode(), set_owners() and set_access_acl() on one
  // path add up. The default mode is chosen only when the node is first made.
  const auto [found, made] =
      host_nodes_.try_emplace(path, HostNode{path, 1000, 100, "sysop", "bbs"});
  if (made) found->second.mode = tree_.is_directory(path) ? 0755 : 0644;
  return found->second;
}

void MemoryFileSystem::set_mode(std::string_view name, std::uint32_t mode) {
  host_node_of(name).mode = mode;
}

void MemoryFileSystem::set_owners(std::string_view name, std::uint32_t owner_id, std::string owner,
                                  std::uint32_t group_id, std::string group) {
  HostNode& node = host_node_of(name);
  node.owner_id = owner_id;
  node.owner = std::move(owner);
  node.group_id = group_id;
  node.group = std::move(group);
}

void MemoryFileSystem::set_access_acl(std::string_view name) {
  host_node_of(name).access_acl = true;
}

std::vector<std::string> MemoryFileSystem::names_in(std::string_view directory) {
  try {
    const std::string path =
        directory.empty() ? tree_.current_directory() : existing_path(directory);
    return tree_.list(path).value_or(std::vector<std::string>{});
  } catch (const Failure&) {
    return {};
  }
}

void MemoryFileSystem::set_write_access(std::string_view name, bool group_writable,
                                        bool others_writable) {
  write_access_[name.empty() ? tree_.current_directory() : existing_path(name)] = {group_writable,
                                                                                   others_writable};
}

void MemoryFileSystem::put_case_twin(std::string_view name) {
  // `name` must find a file: a directory has no entry in files_, and at() below would throw
  // std::out_of_range. With "/C/LORD/PLAYER.DAT" in place, a name ending in "Player.dat" adds
  // "/C/LORD/Player.dat".
  const std::string original = existing_path(name);
  const std::size_t cut = name.find_last_of("\\/:");
  std::string spelling(cut == std::string_view::npos ? name : name.substr(cut + 1));
  while (!spelling.empty() && spelling.back() == ' ') spelling.pop_back();
  const std::string path = parent_of(original) + "/" + spelling;
  files_[path] = Entry{std::string(name), files_.at(original).content};
  tree_.add_file(path);
}

// Each directory a name leads through is made where none matches yet, as
// an operator lays a board out before the program runs.
void MemoryFileSystem::make_directories_for(std::string_view name) {
  // Works from the outermost directory inwards, so each one finds its parent made.
  // "C:\LORD\4TH\A.DAT" gives "C:", which is skipped, then "C:\LORD" and "C:\LORD\4TH". The part
  // after the last separator is not made, which is why put_directory() adds one.
  for (std::size_t cut = name.find_first_of("\\/"); cut != std::string_view::npos;
       cut = name.find_first_of("\\/", cut + 1)) {
    const std::string_view directory = name.substr(0, cut);
    if (directory.empty() || directory.back() == '\\' || directory.back() == '/' ||
        directory.back() == ':') {
      continue;
    }
    // A directory that matches in another case is used again; no second one is made beside it.
    if (!existing_path_if_any(directory)) tree_.add_directory(path_for_creating(directory));
  }
}

void MemoryFileSystem::put(std::string_view name, std::string_view content) {
  make_directories_for(name);
  const std::string path = path_for_creating(name);
  auto& entry = files_[path];
  if (entry.name.empty()) entry.name = std::string(name);
  entry.content = std::string(content);
  tree_.add_file(path);
}

// Takes the path as it stands, without the name rules, so two spellings stay two files. Unlike
// put(), it also replaces the recorded name.
void MemoryFileSystem::put_host_file(const std::string& path, std::string_view content) {
  files_[path] = Entry{path, std::string(content)};
  tree_.add_file(path);
}

void MemoryFileSystem::remove(std::string_view name) {
  std::optional<std::string> path;
  try {
    path = existing_path_if_any(name);
  } catch (const Failure& failure) {
    // A missing directory on the way means there is nothing to remove; other failures go on to the
    // caller.
    if (failure.kind() == FailureKind::path_not_found) return;
    throw;
  }
  if (!path || !files_.contains(*path)) return;
  files_.erase(*path);
  tree_.remove_file(*path);
}

// For the test's own checks: it leaves no trace in reads(). Nothing is returned for a directory or
// a name that fails to resolve, while an empty file gives an empty string.
std::optional<std::string> MemoryFileSystem::content(std::string_view name) const {
  try {
    const std::optional<std::string> path = existing_path_if_any(name);
    if (!path) return std::nullopt;
    const auto found = files_.find(*path);
    if (found == files_.end()) return std::nullopt;
    return found->second.content;
  } catch (const Failure&) {
    return std::nullopt;
  }
}

std::map<std::string, std::string> MemoryFileSystem::snapshot() const {
  std::map<std::string, std::string> result;
  for (const auto& [path, entry] : files_) result[entry.name] = entry.content;
  return result;
}

// The index counts from the start of the object's life, not from this call; add operations() to
// aim at a later step. A new call replaces the earlier request. An index already passed has no
// effect, unless sticky, when the next operation fails.
void MemoryFileSystem::fail_operation(int index, FailureKind kind, bool sticky) {
  failing_operation_ = index;
  failing_kind_ = kind;
  failing_sticky_ = sticky;
}

// Requests add up. The name is kept as given and resolved only when something is created.
void MemoryFileSystem::fail_creating_under(std::string_view prefix, FailureKind kind) {
  failing_places_.emplace_back(std::string(prefix), kind);
}

}  // namespace vantorix::testing
