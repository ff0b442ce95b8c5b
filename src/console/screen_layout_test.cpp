#include "console/screen_layout.h"

#include <gtest/gtest.h>

namespace vantorix {
namespace {

TEST(PlaceText, WrapsOnlyWhenTheTextDoesNotFitBehindTheCursor) {
  struct Case {
    int column;
    std::size_t length;
    int width;
    bool new_line_first;
    int column_after;
  };
  const Case cases[] = {
      {71, 20, 80, true, 20},   // does not fit: starts on the next line
      {0, 20, 80, false, 20},   // from the first column: stays
      {60, 20, 80, false, 0},   // exactly fills the line
      {61, 20, 80, true, 20},   // one too many
      {0, 200, 80, false, 40},  // runs on over the next lines
      {5, 200, 80, true, 40},   // a new line first, then runs on
      {0, 80, 80, false, 0},   {79, 1, 80, false, 0},
      {79, 2, 80, true, 2},    {40, 0, 80, false, 40},  // nothing to show
      {10, 5, 0, false, 15},                            // unknown width counts as 80
      {30, 20, 40, true, 20},
  };
  for (const Case& c : cases) {
    const Placement placement = place_text(c.column, c.length, c.width);
    EXPECT_EQ(placement.new_line_first, c.new_line_first)
        << c.column << " + " << c.length << " of " << c.width;
    EXPECT_EQ(placement.column_after, c.column_after)
        << c.column << " + " << c.length << " of " << c.width;
  }
}

TEST(TypedLineRedraw, EditsRedrawFromTheChangeAndPutTheCursorBack) {
  struct Case {
    const char* what;
    TypedLineEdit edit;
    std::string_view expected;
  };
  const Case cases[] = {
      {"typed at the end", {10, 80, 2, 2, "abc", 3, 2}, "c"},
      {"inserted in the middle", {10, 80, 1, 3, "aXbc", 2, 1}, "Xbc\x1b[2D"},
      {"backspace at the end", {10, 80, 3, 3, "ab", 2, 2}, "\x1b[1D \x1b[1D"},
      {"backspace in the middle", {0, 80, 2, 4, "acd", 1, 1}, "\x1b[1Dcd \x1b[3D"},
      {"only the cursor moves", {0, 80, 4, 4, "abcd", 0, TypedLineEdit{}.changed_from}, "\x1b[4D"},
      {"home across a wrapped line",
       {75, 80, 10, 10, "0123456789", 0, TypedLineEdit{}.changed_from},
       "\x1b[1A\x1b[70C"},
      // The fifth character fills the last column: the cursor is stepped onto
      // the next line so that later moves count from there.
      {"filling the last column", {76, 80, 3, 3, "abcd", 4, 3}, "d\n"},
      {"control bytes drawn as glyphs", {0, 80, 0, 0, "\x1b", 1, 0}, "←"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(redraw_typed_line(c.edit, "\n"), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace vantorix
