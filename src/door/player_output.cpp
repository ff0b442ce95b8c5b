/*
 * Turns texts and piece tables into console calls and line sends. Only send and send_escape reach
 * the line: send_escape drops its whole argument when ansi_ is false, while send takes out just
 * the escape bytes. A colour passed to send would therefore leave "[0m" of "\x1b[0m" on a plain
 * terminal.
 */
#include "door/player_output.h"

#include <algorithm>

namespace vantorix {

namespace {

constexpr char kEscapeByte = '\x1b';

}  // namespace

void PlayerOutput::local_line_ends(int count) {
  for (int i = 0; i < count; ++i) console_.show_line("");
}

void PlayerOutput::local_show(int colour, std::string_view text) {
  console_.set_colour(colour);
  console_.show(text);
}

void PlayerOutput::send(std::string_view text) {
  if (ansi_ || text.find(kEscapeByte) == std::string_view::npos) {
    line_.send(text);
    return;
  }
  // A plain terminal never gets an escape, not even one that stands in a
  // module's menu text or is the echo of a key.
  std::string plain(text);
  std::erase(plain, kEscapeByte);
  line_.send(plain);
}

void PlayerOutput::send_escape(std::string_view escape) {
  if (ansi_) line_.send(escape);
}

void PlayerOutput::show(ColourPair colour, std::string_view text) {
  local_show(colour.local, text);
  send_escape(colour.remote);
  send(text);
}

void PlayerOutput::draw(std::span<const ScreenPiece> pieces) {
  draw_local(console_, pieces);
  for (const ScreenPiece& piece : pieces) {
    if (piece.copy == Copy::local_only) continue;
    if (piece.colour) send_escape(piece.colour->remote);
    if (piece.line_ends == 0) {
      // A piece with neither text nor line ends only changes the colour, without an empty send.
      if (!piece.text.empty()) send(piece.text);
      continue;
    }
    // Text "A" with two line ends leaves as one send, "A\r\n\r\n".
    joined_.assign(piece.text);
    for (int i = 0; i < piece.line_ends; ++i) joined_ += kNewLine;
    send(joined_);
  }
}

void PlayerOutput::clear_screen() {
  console_.clear_screen();
  send_escape(kClearEscape);
  send_escape(kResetEscape);
}

void PlayerOutput::draw_menu_text(std::string_view menu_text) {
  walk_menu_text(
      menu_text,
      [this](DrawnCharacter drawn) {
        // The view points into the lambda's own parameter, so it is valid only during this call.
        show(drawn_colour(drawn), std::string_view(&drawn.character, 1));
      },
      [](char) {});
}

}  // namespace vantorix
