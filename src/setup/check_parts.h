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

#include "console/console.h"
#include "core/account.h"
#include "core/file_system.h"
#include "core/files.h"
#include "setup/setup_commands.h"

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

// One page of the menu as a player sees it: its slots, or the empty list's
// line, or the header alone (a list that cannot be read, where the visit
// ends after the header).
struct ShownSlot {
  int slot;
  bool next_page_label;
  std::string menu_text;
};
struct ShownPage {
  enum class Body { slots, empty_list, header_only };
  Body body = Body::slots;
  std::vector<ShownSlot> slots;
};

// The menu's pages as a player sees them, added to `pages`, and the
// problems of the module list and its entries.
void check_module_list(FileReader& files, const Configuration& configuration,
                       std::vector<ShownPage>& pages, FileProblems& problems);

// Draws the pages, each under a heading ("Page 1 of 2"), in the colours
// and pieces the menu draws them in; the heading in kReportColour.
void draw_pages(Console& console, const std::vector<ShownPage>& pages);

// The colour of the report's own lines: the text colour of the PC's screen.
inline constexpr int kReportColour = 7;

// What a visit of `account` must read, write, search or run on the board
// and may not, one problem each with the command that mends it, and how the
// access was judged (added to `notes`).
void check_access(FileReader& files, const Configuration& configuration, const Account& account,
                  const std::optional<LogDestination>& log, std::vector<std::string>& problems,
                  std::vector<std::string>& notes);

}  // namespace vantorix
