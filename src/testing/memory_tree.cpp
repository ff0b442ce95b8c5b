/*
 * Resolves host paths against sets of absolute file and directory names. Every query goes through
 * follow(), which walks a path one component at a time and reports what it ends on; exists(),
 * list() and the others turn that result into their own answer. add() stores the parents of each
 * entry, and follow() relies on this, since it requires a directory at each step.
 */
#include "testing/memory_tree.h"

#include <algorithm>

#include "core/failure.h"

namespace vantorix::testing {

namespace {

// The longest component a Linux file system takes (NAME_MAX).
constexpr std::size_t kLongestComponent = 255;

}  // namespace

MemoryTree::MemoryTree(std::initializer_list<std::string_view> entries,
                       std::string current_directory) {
  for (std::string_view entry : entries) {
    // The final slash is the only mark of a directory, so it has to be read before it is cut off.
    const bool directory = entry.back() == '/';
    if (directory) entry.remove_suffix(1);
    add(entry, directory);
  }
  set_current_directory(std::move(current_directory));
}

void MemoryTree::add(std::string_view entry, bool directory) {
  while (entry.size() > 1 && entry.back() == '/') entry.remove_suffix(1);
  // The root is never stored; kind_of() knows it without an entry.
  if (entry.empty() || entry == "/") return;
  (directory ? directories_ : files_).insert(std::string(entry));
  // Adds the parents from the innermost outwards: /a/b/c gives /a/b, then /a, and stops at the
  // slash at index 0.
  for (std::size_t slash = entry.rfind('/'); slash != 0 && slash != std::string_view::npos;
       slash = entry.rfind('/', slash - 1)) {
    directories_.insert(std::string(entry.substr(0, slash)));
  }
}

void MemoryTree::add_file(std::string_view path) {
  add(path, false);
}

void MemoryTree::add_directory(std::string_view path) {
  add(path, true);
}

void MemoryTree::set_current_directory(std::string directory) {
  // This must come before the move, which leaves the string unspecified.
  add_directory(directory);
  current_directory_ = std::move(directory);
}

bool MemoryTree::exists(const std::string& path) const {
  // A missing directory on the way gives false, just like a missing last component; only a file on
  // the way throws here.
  const Found found = follow(path);
  if (found.kind == Kind::blocked) throw Failure(FailureKind::path_not_found, path);
  return found.kind == Kind::file || found.kind == Kind::directory;
}

std::optional<std::vector<std::string>> MemoryTree::list(const std::string& directory) const {
  const Found found = follow(directory);
  if (found.kind != Kind::directory) throw Failure(FailureKind::path_not_found, directory);
  // Compared with the resolved path, so lock() needs the directory in that form: absolute, without
  // dots or a final slash.
  if (locked_.count(found.path) != 0) return std::nullopt;
  // A host lists in no particular order; backwards shows that the rules
  // take the first match in byte order, not the first one listed.
  std::vector<std::string> names;
  for (const auto* entries : {&files_, &directories_}) {
    for (auto entry = entries->rbegin(); entry != entries->rend(); ++entry) {
      const std::size_t slash = entry->rfind('/');
      // The part before the last slash is the entry's parent. For /a that slash is at index 0, and
      // the minimum length of 1 makes the parent the root instead of an empty string.
      if (entry->substr(0, std::max<std::size_t>(slash, 1)) == found.path && *entry != "/") {
        names.push_back(entry->substr(slash + 1));
      }
    }
  }
  return names;
}

bool MemoryTree::is_directory(const std::string& path) const {
  return follow(path).kind == Kind::directory;
}

std::optional<std::string> MemoryTree::real_directory(const std::string& path) const {
  const Found found = follow(path);
  if (found.kind != Kind::directory) return std::nullopt;
  return found.path;
}

std::string MemoryTree::absolute(const std::string& path) const {
  // The path ends at the first component that is missing: with no /a/none, the path /a/none/x
  // gives /a/none.
  return follow(path).path;
}

bool MemoryTree::is_file(const std::string& path) const {
  return follow(path).kind == Kind::file;
}

MemoryTree::Kind MemoryTree::kind_of(const std::string& path) const {
  if (files_.count(path) != 0) return Kind::file;
  if (path == "/" || directories_.count(path) != 0) return Kind::directory;
  return Kind::missing;
}

MemoryTree::Found MemoryTree::follow(const std::string& path) const {
  const std::string absolute = path.starts_with('/') ? path : current_directory_ + "/" + path;
  std::string current = "/";
  std::size_t start = 1;
  while (start <= absolute.size()) {
    std::size_t end = absolute.find('/', start);
    if (end == std::string::npos) end = absolute.size();
    const std::string component = absolute.substr(start, end - start);
    start = end + 1;
    if (component.empty()) continue;
    // Checked before the directory is looked at, so a name of 256 bytes is refused even where the
    // way to it is missing.
    if (component.size() > kLongestComponent) {
      throw Failure(FailureKind::bad_file_name, path, "File name too long");
    }
    for (const std::string& denied : denied_) {
      // Tests the directory reached so far, not the next component: a denied directory can itself
      // be found, but nothing can be looked up in it, not even a dot.
      if (current.starts_with(denied)) throw Failure(FailureKind::permission_denied, path);
    }
    // Must come before the dots are handled: a host does not step back out of a file or a missing
    // directory, so /file/.. is blocked and does not lead to the root.
    const Kind kind = kind_of(current);
    if (kind == Kind::missing) return {Kind::missing, current};
    if (kind == Kind::file) return {Kind::blocked, current};
    if (component == ".") continue;
    if (component == "..") {
      // Goes from /a/b to /a and from /a to the root; the minimum length of 1 keeps the root as
      // its own parent.
      current = current.substr(0, std::max<std::size_t>(current.rfind('/'), 1));
      continue;
    }
    current = current == "/" ? "/" + component : current + "/" + component;
  }
  return {kind_of(current), current};
}

}  // namespace vantorix::testing
