// The local screen shows DOS code-page-437 bytes as UTF-8. Every byte has a
// printable glyph, control bytes included, so nothing a file or a player
// supplies can reach the operator's terminal as a control code.
#pragma once

#include <string>
#include <string_view>

namespace vantorix {

// The UTF-8 form of the glyph code page 437 draws for one byte.
std::string_view cp437_glyph(unsigned char byte);

// The whole text turned into UTF-8, one glyph per byte.
std::string cp437_to_utf8(std::string_view text);
// The same glyphs appended to an output being built.
void append_cp437_as_utf8(std::string& out, std::string_view text);

// One byte's glyph appended: the screen shows many texts of one character
// (a menu text is drawn a character at a time), and printable ASCII, which
// stands for itself, then takes no look-up and no call.
inline void append_cp437_as_utf8(std::string& out, char byte) {
  const auto code = static_cast<unsigned char>(byte);
  if (code >= ' ' && code < 127) {
    out.push_back(byte);
  } else {
    out += cp437_glyph(code);
  }
}

}  // namespace vantorix
