#include "door/player_output.h"

#include <algorithm>

namespace vantorix {

namespace {

constexpr char kEscapeByte = '\x1b';

const ColourCode* find_colour_code(char code) {
  const auto found = std::find_if(kColourCodes.begin(), kColourCodes.end(),
                                  [code](const ColourCode& entry) { return entry.code == code; });
  return found == kColourCodes.end() ? nullptr : &*found;
}

}  // namespace

void PlayerOutput::local_line_ends(int count) {
  for (int i = 0; i < count; ++i) console_.show_line("");
}

void PlayerOutput::local_show(int colour, std::string_view text) {
  console_.set_colour(colour);
  console_.show(text);
}

void PlayerOutput::local_show_line(int colour, std::string_view text) {
  console_.set_colour(colour);
  console_.show_line(text);
}

void PlayerOutput::send(std::string_view text) {
  if (ansi_ == 1 || text.find(kEscapeByte) == std::string_view::npos) {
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
  if (ansi_ == 1) line_.send(escape);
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
    if (piece.text.empty() && piece.line_ends == 0) continue;
    std::string text(piece.text);
    for (int i = 0; i < piece.line_ends; ++i) text += kNewLine;
    send(text);
  }
}

void PlayerOutput::clear_screen() {
  console_.clear_screen();
  send_escape(kClearEscape);
  send_escape(kResetEscape);
}

void PlayerOutput::draw_menu_text(std::string_view menu_text) {
  const std::string_view text = menu_text.substr(0, kMostMenuTextCharacters);
  remote_colour_.clear();
  std::size_t position = 0;
  while (position < text.size()) {
    if (text[position] == kColourCodeMark) {
      // The mark and its code character are never drawn; an unknown code
      // leaves the colour in force as it was.
      if (position + 1 >= text.size()) return;
      if (const ColourCode* code = find_colour_code(text[position + 1])) {
        remote_colour_ = std::string(code->remote);
        local_colour_ = code->local;
      }
      position += 2;
      if (position >= text.size()) return;
    }
    if (remote_colour_.empty()) {
      remote_colour_ = std::string(kGreen.remote);
      local_colour_ = kGreen.local;
    }
    const std::string_view character = text.substr(position, 1);
    local_show(local_colour_, character);
    send_escape(remote_colour_);
    send(character);
    ++position;
  }
}

}  // namespace vantorix
