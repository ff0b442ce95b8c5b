// The DOS name rules over a DirectoryLister.
//
// A name is parsed once (drive, absolute or relative, its components as DOS
// sees them), then walked component by component from its base directory.
#include "core/dos_names.h"

#include <algorithm>
#include <utility>

#include "core/failure.h"

namespace vantorix {

namespace {

constexpr std::string_view kDriveVariablePrefix = "VANTORIX_DRIVE_";
constexpr std::string_view kProgramSuffix = ".EXE";

[[noreturn]] void fail(FailureKind kind, std::string_view name, std::string system_text = {}) {
  throw Failure(kind, std::string(name), std::move(system_text));
}

bool is_separator(char c) {
  return c == '\\' || c == '/';
}

char ascii_upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
  }
  return true;
}

namespace {

bool ends_with_ignoring_case(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         equal_ignoring_case(text.substr(text.size() - suffix.size()), suffix);
}

// Adds a component to a host path being built: "" is the current directory,
// and a path that ends with "/" (the root) takes no second one.
void append_component(std::string& path, std::string_view component) {
  if (!path.empty() && path.back() != '/') path.push_back('/');
  path.append(component);
}

// One component as DOS sees it: trailing blanks and a trailing "." (an empty
// extension) do not count. "." and ".." keep their meaning.
std::optional<std::string_view> dos_component(std::string_view raw) {
  while (!raw.empty() && raw.back() == ' ') raw.remove_suffix(1);
  if (raw == "." || raw == "..") return raw;
  if (!raw.empty() && raw.back() == '.') raw.remove_suffix(1);
  while (!raw.empty() && raw.back() == ' ') raw.remove_suffix(1);
  if (raw.empty() || raw == "." || raw == "..") return std::nullopt;
  return raw;
}

bool is_dot_component(std::string_view component) {
  return component == "." || component == "..";
}

// The environment variable that maps a drive, in a buffer of its own: the
// look-up needs no text made for it.
struct DriveVariable {
  char text[kDriveVariablePrefix.size() + 1];
  explicit DriveVariable(char letter) {
    std::copy(kDriveVariablePrefix.begin(), kDriveVariablePrefix.end(), text);
    text[kDriveVariablePrefix.size()] = ascii_upper(letter);
  }
  std::string_view name() const { return {text, sizeof text}; }
};

// The drive the current directory lies on: its directory as mapped, and how
// many levels below that drive's root the current directory lies.
struct CurrentDrive {
  std::string directory;
  int depth = 0;
};

// A drive's mapping as the names build on it: trailing slashes dropped, the
// root kept. Nothing for a drive without one.
std::optional<std::string> drive_directory(char letter, const Environment& environment) {
  std::optional<std::string> mapping = environment(DriveVariable(letter).name());
  if (!mapping || mapping->empty()) return std::nullopt;
  while (mapping->size() > 1 && mapping->back() == '/') mapping->pop_back();
  return mapping;
}

// How many components `path` holds below `directory`, both real; nothing
// when it does not lie there.
std::optional<int> depth_below(std::string_view path, std::string_view directory) {
  if (directory != "/") {
    if (!path.starts_with(directory)) return std::nullopt;
    path.remove_prefix(directory.size());
    if (!path.empty() && path.front() != '/') return std::nullopt;
  }
  int depth = 0;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] != '/' && (i == 0 || path[i - 1] == '/')) ++depth;
  }
  return depth;
}

// The drive whose directory holds the current directory, the deepest where
// drives nest (the first letter where two map the same directory); nothing
// where it lies on none.
std::optional<CurrentDrive> current_drive(const Environment& environment,
                                          const DirectoryLister& host) {
  const std::optional<std::string> current = host.real_directory("");
  if (!current) return std::nullopt;
  std::optional<CurrentDrive> found;
  std::size_t found_size = 0;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    std::optional<std::string> directory = drive_directory(letter, environment);
    if (!directory) continue;
    const std::optional<std::string> real = host.real_directory(*directory);
    if (!real || (found && real->size() <= found_size)) continue;
    if (const std::optional<int> depth = depth_below(*current, *real)) {
      found = CurrentDrive{std::move(*directory), *depth};
      found_size = real->size();
    }
  }
  return found;
}

// The parts of a name, its components pointing into the name itself, which
// outlives the parse.
struct ParsedName {
  std::string base;  // "" the current directory, or a drive's directory
  // How far ".." may climb above the base: a relative name's up to its
  // drive's root; at the top a ".." stays there on a drive and fails where
  // the current directory lies on no drive.
  int levels_above_base = 0;
  bool on_drive = true;
  std::vector<std::string_view> components;
  bool names_directory = false;  // ends with a separator, "." or "..", or has no component
};

ParsedName parse_name(std::string_view name, const Environment& environment,
                      const DirectoryLister& host) {
  if (name.empty() || name.find('\0') != std::string_view::npos) {
    fail(FailureKind::bad_file_name, name);
  }
  ParsedName parsed;
  std::string_view rest = name;
  if (has_drive(name)) {
    std::optional<std::string> directory = drive_directory(name[0], environment);
    if (!directory) {
      fail(FailureKind::path_not_found, name,
           std::string(DriveVariable(name[0]).name()) + " is not set");
    }
    parsed.base = std::move(*directory);
    rest.remove_prefix(2);
  } else if (is_separator(name.front())) {
    // Rooted on the current drive: a DOS name never names the host's root.
    std::optional<CurrentDrive> drive = current_drive(environment, host);
    if (!drive) {
      fail(FailureKind::path_not_found, name,
           "a name from the root of the current drive, and the directory the program runs in "
           "lies on no mapped drive");
    }
    parsed.base = std::move(drive->directory);
  }

  parsed.components.reserve(
      static_cast<std::size_t>(std::count_if(rest.begin(), rest.end(), is_separator)) + 1);
  std::size_t start = 0;
  while (start <= rest.size()) {
    std::size_t end = start;
    while (end < rest.size() && !is_separator(rest[end])) ++end;
    const std::string_view raw = rest.substr(start, end - start);
    if (!raw.empty()) {
      const std::optional<std::string_view> component = dos_component(raw);
      if (!component) fail(FailureKind::bad_file_name, name);
      parsed.components.push_back(*component);
    }
    start = end + 1;
  }
  parsed.names_directory = parsed.components.empty() || is_separator(rest.back()) ||
                           is_dot_component(parsed.components.back());
  if (parsed.base.empty() && std::find(parsed.components.begin(), parsed.components.end(), "..") !=
                                 parsed.components.end()) {
    // Only a relative name that climbs needs to know where it starts.
    const std::optional<CurrentDrive> drive = current_drive(environment, host);
    parsed.on_drive = drive.has_value();
    if (drive) parsed.levels_above_base = drive->depth;
  }
  return parsed;
}

// Upper-cases the last `count` bytes of a path; whether any changed.
bool upper_case_tail(std::string& path, std::size_t count) {
  bool changed = false;
  for (std::size_t i = path.size() - count; i < path.size(); ++i) {
    const char upper = ascii_upper(path[i]);
    changed = changed || upper != path[i];
    path[i] = upper;
  }
  return changed;
}

// Adds to `path` (a directory) the entry that `component` names: the exact
// spelling when it exists, otherwise the first spelling equal but for case,
// in byte order. False, and the path as it was, when there is none.
bool append_entry(const DirectoryLister& host, std::string& path, std::string_view component,
                  std::string_view name) {
  const std::size_t directory_size = path.size();
  std::optional<std::vector<std::string>> entries;
  try {
    append_component(path, component);
    if (host.exists(path)) return true;
    // Upper case sorts before lower case, so the upper-case spelling, where
    // it exists, is the first match in byte order: a directory of a thousand
    // drop files need not be listed to find INFO.1 for "info.1".
    if (upper_case_tail(path, component.size()) && host.exists(path)) return true;
    path.resize(directory_size);
    entries = host.list(path);
  } catch (const Failure& failure) {
    path.resize(directory_size);
    fail(failure.kind(), name, failure.system_text());
  }
  if (!entries) return false;
  const std::string* best = nullptr;
  for (const std::string& entry : *entries) {
    if (equal_ignoring_case(entry, component) && (best == nullptr || entry < *best)) best = &entry;
  }
  if (best == nullptr) return false;
  append_component(path, *best);
  return true;
}

// The walk below in one look-up, where it is sure to end the same way: every
// component exists as spelt, the last perhaps only in upper case (it is
// then what the walk takes). Nothing where that is not so, or where the
// look-up fails: the walk tells which component is missing, and how.
std::optional<std::string> whole_path_as_spelt(const ParsedName& parsed,
                                               const DirectoryLister& host) {
  if (parsed.components.empty() ||
      std::any_of(parsed.components.begin(), parsed.components.end(), is_dot_component)) {
    return std::nullopt;
  }
  std::string path = parsed.base;
  for (const std::string_view component : parsed.components) append_component(path, component);
  const auto exists = [&] {
    return parsed.names_directory ? host.exists(path) : host.whole_path_exists(path);
  };
  try {
    if (exists()) return path;
    if (upper_case_tail(path, parsed.components.back().size()) && exists()) return path;
  } catch (const Failure&) {
  }
  return std::nullopt;
}

// What a missing last component means: a failure, a new file's name, or an
// answer of nothing.
enum class LastComponent { must_exist, may_be_new, may_be_missing };

// Walks the parsed components from the base, one look-up at a time; the
// result is a host path, or nothing for a missing last component that may be
// missing.
std::optional<std::string> walk(const ParsedName& parsed, std::string_view name,
                                LastComponent last_rule, const DirectoryLister& host) {
  std::string path = parsed.base;
  // The length of the path before each component the name added, for a
  // ".." to take it off again: DOS's parent of C:\LINK is C:\, wherever a
  // host's link named LINK leads.
  std::vector<std::size_t> added;
  int levels_above = parsed.levels_above_base;
  for (std::size_t index = 0; index < parsed.components.size(); ++index) {
    const std::string_view component = parsed.components[index];
    const bool is_last = index + 1 == parsed.components.size();
    if (component == ".") {
      append_component(path, component);
      continue;
    }
    if (component == "..") {
      if (!added.empty()) {
        if (!host.is_directory(path)) fail(FailureKind::path_not_found, name);
        path.resize(added.back());
        added.pop_back();
      } else if (levels_above > 0) {
        // Above the current directory, whose parents are real directories.
        --levels_above;
        append_component(path, component);
      } else if (!parsed.on_drive) {
        fail(FailureKind::path_not_found, name,
             "a name that climbs above the current directory, which lies on no mapped drive");
      }
      // At a drive's root a ".." stays there.
      continue;
    }
    added.push_back(path.size());
    bool entry = append_entry(host, path, component, name);
    if (!entry && is_last && last_rule != LastComponent::may_be_new &&
        component.size() > kProgramSuffix.size() &&
        ends_with_ignoring_case(component, kProgramSuffix)) {
      // Programs on this host carry no extension.
      entry = append_entry(host, path,
                           component.substr(0, component.size() - kProgramSuffix.size()), name);
    }
    if (!entry) {
      if (!is_last) fail(FailureKind::path_not_found, name);
      if (last_rule == LastComponent::must_exist) fail(FailureKind::file_not_found, name);
      if (last_rule == LastComponent::may_be_missing) return std::nullopt;
      append_component(path, component);
    }
  }
  return path;
}

// The host path of the parsed name, or nothing for a missing last component
// that may be missing.
std::optional<std::string> resolve(const ParsedName& parsed, std::string_view name,
                                   LastComponent last_rule, const DirectoryLister& host) {
  std::optional<std::string> found = whole_path_as_spelt(parsed, host);
  if (!found) found = walk(parsed, name, last_rule, host);
  if (!found) return std::nullopt;
  if (parsed.names_directory && !host.is_directory(*found)) fail(FailureKind::path_not_found, name);
  if (found->empty()) found->push_back('.');
  return found;
}

}  // namespace

std::string existing_host_path(std::string_view name, const Environment& environment,
                               const DirectoryLister& host) {
  return *resolve(parse_name(name, environment, host), name, LastComponent::must_exist, host);
}

std::optional<std::string> existing_host_path_if_any(std::string_view name,
                                                     const Environment& environment,
                                                     const DirectoryLister& host) {
  return resolve(parse_name(name, environment, host), name, LastComponent::may_be_missing, host);
}

std::string host_path_for_creating(std::string_view name, const Environment& environment,
                                   const DirectoryLister& host) {
  const ParsedName parsed = parse_name(name, environment, host);
  if (parsed.names_directory) fail(FailureKind::bad_file_name, name);
  return *resolve(parsed, name, LastComponent::may_be_new, host);
}

std::vector<std::string> path_from_root(std::string_view path) {
  std::vector<std::string> components;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view component = path.substr(start, end - start);
    if (component == "..") {
      if (!components.empty()) components.pop_back();
    } else if (!component.empty() && component != ".") {
      components.emplace_back(component);
    }
    start = end + 1;
  }
  std::vector<std::string> paths = {"/"};
  std::string joined;
  for (const std::string& component : components) {
    joined += "/" + component;
    paths.push_back(joined);
  }
  return paths;
}

std::vector<std::vector<std::string>> case_twin_groups(std::vector<std::string> entries) {
  std::sort(entries.begin(), entries.end(), [](const std::string& a, const std::string& b) {
    std::string upper_a = a;
    std::string upper_b = b;
    for (char& c : upper_a) c = ascii_upper(c);
    for (char& c : upper_b) c = ascii_upper(c);
    return upper_a != upper_b ? upper_a < upper_b : a < b;
  });
  std::vector<std::vector<std::string>> groups;
  std::vector<std::string> group;
  auto close_group = [&] {
    if (group.size() >= 2) groups.push_back(std::move(group));
    group.clear();
  };
  for (std::string& entry : entries) {
    if (!group.empty() && !equal_ignoring_case(group.front(), entry)) close_group();
    group.push_back(std::move(entry));
  }
  close_group();
  std::sort(groups.begin(), groups.end(),
            [](const auto& a, const auto& b) { return a.front() < b.front(); });
  return groups;
}

std::string spelling_opened(const std::vector<std::string>& group, std::string_view component) {
  for (const std::string& name : group) {
    if (name == component) return name;
  }
  return group.empty() ? std::string() : group.front();
}

std::string spelt_as_found(std::string_view name, std::string_view host_path) {
  std::size_t leaf_start = name.find_last_of("\\/");
  leaf_start = leaf_start == std::string_view::npos ? (has_drive(name) ? 2 : 0) : leaf_start + 1;
  const std::optional<std::string_view> leaf = dos_component(name.substr(leaf_start));
  const std::size_t slash = host_path.rfind('/');
  const std::string_view found =
      slash == std::string_view::npos ? host_path : host_path.substr(slash + 1);
  if (!leaf || is_dot_component(*leaf) || !equal_ignoring_case(*leaf, found)) {
    return std::string(name);
  }
  std::string spelt(name.substr(0, leaf_start));
  spelt += found;
  return spelt;
}

bool has_drive(std::string_view name) {
  return name.size() >= 2 && name[1] == ':' &&
         ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
}

std::optional<char> unmapped_drive(std::string_view name, const Environment& environment) {
  if (!has_drive(name)) return std::nullopt;
  const std::optional<std::string> mapping = environment(DriveVariable(name[0]).name());
  if (mapping && !mapping->empty()) return std::nullopt;
  return ascii_upper(name[0]);
}

}  // namespace vantorix
