// What the two halves of CHECK share: the installation's checks (check.cpp)
// and the module list's (check_module_list.cpp) each add the problems of a
// file to its list, which shows them in the order of their lines.
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/file_system.h"
#include "core/files.h"

namespace vantorix {

struct Problem {
  int line;  // 0 for the file as a whole
  std::string text;
};

// The problems of one file, shown in the order of their lines.
class FileProblems {
 public:
  explicit FileProblems(std::string shown_as) : shown_as_(std::move(shown_as)) {}

  void add(int line, std::string text) { problems_.push_back({line, std::move(text)}); }

  void append_to(std::vector<std::string>& lines) const {
    std::vector<Problem> sorted = problems_;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Problem& a, const Problem& b) { return a.line < b.line; });
    for (const Problem& problem : sorted) {
      std::string line(shown_as_);
      if (problem.line > 0) line += " line " + std::to_string(problem.line);
      line += ": " + problem.text;
      lines.push_back(std::move(line));
    }
  }

 private:
  std::string shown_as_;
  std::vector<Problem> problems_;
};

// A directory text and a file name, as DOS names are joined.
inline std::string joined(std::string_view first, std::string_view second) {
  std::string text(first);
  text += second;
  return text;
}

// True when the name's drive has no mapping; that is then the problem told.
inline bool unmapped(FileReader& files, FileProblems& problems, int line, std::string_view name) {
  const std::optional<std::string> hint = drive_hint(files, name);
  if (hint) problems.add(line, *hint);
  return hint.has_value();
}

// The menu's pages as a player sees them, added to `pages`, and the
// problems of the module list and its entries.
void check_module_list(FileReader& files, const Configuration& configuration,
                       std::vector<std::string>& pages, FileProblems& problems);

}  // namespace vantorix
