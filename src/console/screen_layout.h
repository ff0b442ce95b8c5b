// Where text lands on the local screen. A text that does not fit in the room
// left on the line, shown with the cursor past the first column, starts on
// a new line; a text longer than a whole line runs on over the next lines.
// Also the cursor moves that redraw a typed line after an edit, which may
// itself run over several lines.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vantorix {

constexpr int kDefaultScreenWidth = 80;

struct Placement {
  bool new_line_first = false;
  int column_after = 0;  // 0 is the first column
};

// Where a text of `length` characters shown at `column` leaves the cursor.
Placement place_text(int column, std::size_t length, int width);

// A typed line before and after one edit, for redrawing it on a terminal
// whose cursor stands at `old_cursor` of the line.
struct TypedLineEdit {
  int start_column = 0;  // where the line began
  int width = kDefaultScreenWidth;
  std::size_t old_cursor = 0;
  std::size_t old_length = 0;
  std::string_view text;  // after the edit, code-page bytes
  std::size_t cursor = 0;
  std::size_t changed_from = std::string_view::npos;  // npos: only the cursor moved
};

// The terminal output (UTF-8 glyphs and cursor-movement escapes) that shows
// the edit and leaves the cursor at `cursor`. The cursor is never left in the
// terminal's pending-wrap state at the right edge, so that relative moves
// stay exact; `line_end` is what moves to the first column of the next line.
std::string redraw_typed_line(const TypedLineEdit& edit, std::string_view line_end);

// The output that moves the cursor of a typed line from one position to
// another (same rules as above).
std::string move_in_typed_line(int start_column, int width, std::size_t from, std::size_t to);

}  // namespace vantorix
