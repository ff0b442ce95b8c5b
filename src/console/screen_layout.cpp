/*
 * Works out where text falls on a screen of a given width and builds the output that redraws a
 * typed line. The start column plus a position in the line, divided by the width, gives a row and
 * a column. redraw_typed_line moves to the change, writes the rest of the line and moves back, all
 * by this arithmetic, so the terminal's cursor must stand where the count says.
 */
#include "console/screen_layout.h"

#include "console/code_page_437.h"

namespace vantorix {

namespace {

// The divisions below use a width that has passed through here, so 0 or less cannot become a
// divisor.
int usable_width(int width) {
  return width > 0 ? width : kDefaultScreenWidth;
}

void append_move(std::string& out, std::size_t count, char direction) {
  // Terminals take a count of 0 as 1, so no move must send nothing.
  if (count == 0) return;
  out += "\x1b[";
  out += std::to_string(count);
  out += direction;
}

}  // namespace

Placement place_text(int column, std::size_t length, int width) {
  width = usable_width(width);
  if (column < 0 || column >= width) column = 0;
  Placement placement;
  const std::size_t room = static_cast<std::size_t>(width - column);
  if (column > 0 && length > room) {
    placement.new_line_first = true;
    column = 0;
  }
  // 200 characters at column 5 of 80 start again at column 0 and end at 200 % 80 = 40.
  placement.column_after = static_cast<int>((static_cast<std::size_t>(column) + length) %
                                            static_cast<std::size_t>(width));
  return placement;
}

std::string move_in_typed_line(int start_column, int width, std::size_t from, std::size_t to) {
  const std::size_t columns = static_cast<std::size_t>(usable_width(width));
  const std::size_t start = static_cast<std::size_t>(start_column);
  // From 10 to 0 with start 75 and width 80: 85 is row 1, column 5, and 75 is row 0, column 75, so
  // the moves are up 1 and right 70.
  const std::size_t from_row = (start + from) / columns;
  const std::size_t to_row = (start + to) / columns;
  const std::size_t from_column = (start + from) % columns;
  const std::size_t to_column = (start + to) % columns;
  std::string out;
  if (to_row < from_row) append_move(out, from_row - to_row, 'A');
  if (to_row > from_row) append_move(out, to_row - from_row, 'B');
  if (to_column > from_column) append_move(out, to_column - from_column, 'C');
  if (to_column < from_column) append_move(out, from_column - to_column, 'D');
  return out;
}

std::string redraw_typed_line(const TypedLineEdit& edit, std::string_view line_end) {
  const int width = usable_width(edit.width);
  const std::size_t columns = static_cast<std::size_t>(width);
  // A change past the end of the text is treated as a move alone; substr would throw on it.
  if (edit.changed_from == std::string_view::npos || edit.changed_from > edit.text.size()) {
    return move_in_typed_line(edit.start_column, width, edit.old_cursor, edit.cursor);
  }
  std::string out =
      move_in_typed_line(edit.start_column, width, edit.old_cursor, edit.changed_from);
  out += cp437_to_utf8(edit.text.substr(edit.changed_from));
  // Blanks over what the line has lost at its end.
  std::size_t written_to = edit.text.size();
  if (edit.old_length > written_to) {
    out.append(edit.old_length - written_to, ' ');
    written_to = edit.old_length;
  }
  // Right after the last column a terminal holds the cursor at the edge
  // until the next character; step onto the next line so it is where the
  // arithmetic says.
  if (written_to > edit.changed_from &&
      (static_cast<std::size_t>(edit.start_column) + written_to) % columns == 0) {
    out += line_end;
  }
  // Counts from the end of the blanks: abc cut to ab was written up to 3, so the cursor goes back
  // 1 to reach 2.
  out += move_in_typed_line(edit.start_column, width, written_to, edit.cursor);
  return out;
}

}  // namespace vantorix
