/*
 * Draws messages and tables of pieces on a Console, in order; a colour once set stays in force for
 * the pieces after it that name none.
 */
#include "console/screen_pieces.h"

namespace vantorix {

void show_local_message(Console& console, std::string_view text) {
  console.clear_screen();
  console.set_colour(kLightGreen.local);
  console.show_line(text);
}

void draw_local(Console& console, std::span<const ScreenPiece> pieces) {
  for (const ScreenPiece& piece : pieces) {
    if (piece.copy == Copy::remote_only) continue;
    if (piece.colour) console.set_colour(piece.colour->local);
    if (piece.line_ends == 0) {
      if (!piece.text.empty()) console.show(piece.text);
      continue;
    }
    console.show_line(piece.text);
    // show_line has already made the first line end, so 3 line ends take 2 empty lines more.
    for (int i = 1; i < piece.line_ends; ++i) console.show_line("");
  }
}

}  // namespace vantorix
