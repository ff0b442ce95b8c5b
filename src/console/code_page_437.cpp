#include "console/code_page_437.h"

#include <array>

namespace vantorix {

namespace {

// Bytes 0 to 31: the PC draws these as symbols. NUL is a blank cell.
constexpr std::array<std::string_view, 32> kControlGlyphs = {
    " ", "☺", "☻", "♥", "♦", "♣", "♠", "•", "◘", "○", "◙", "♂", "♀", "♪", "♫", "☼",
    "►", "◄", "↕", "‼", "¶", "§", "▬", "↨", "↑", "↓", "→", "←", "∟", "↔", "▲", "▼"};

constexpr unsigned char kDelete = 127;
constexpr std::string_view kDeleteGlyph = "⌂";

// Bytes 128 to 255.
constexpr std::array<std::string_view, 128> kHighGlyphs = {
    "Ç", "ü", "é", "â", "ä", "à", "å", "ç", "ê", "ë", "è", "ï", "î", "ì", "Ä", "Å",
    "É", "æ", "Æ", "ô", "ö", "ò", "û", "ù", "ÿ", "Ö", "Ü", "¢", "£", "¥", "₧", "ƒ",
    "á", "í", "ó", "ú", "ñ", "Ñ", "ª", "º", "¿", "⌐", "¬", "½", "¼", "¡", "«", "»",
    "░", "▒", "▓", "│", "┤", "╡", "╢", "╖", "╕", "╣", "║", "╗", "╝", "╜", "╛", "┐",
    "└", "┴", "┬", "├", "─", "┼", "╞", "╟", "╚", "╔", "╩", "╦", "╠", "═", "╬", "╧",
    "╨", "╤", "╥", "╙", "╘", "╒", "╓", "╫", "╪", "┘", "┌", "█", "▄", "▌", "▐", "▀",
    "α", "ß", "Γ", "π", "Σ", "σ", "µ", "τ", "Φ", "Θ", "Ω", "δ", "∞", "φ", "ε", "∩",
    "≡", "±", "≥", "≤", "⌠", "⌡", "÷", "≈", "°", "∙", "·", "√", "ⁿ", "²", "■", "\u00A0"};

// Printable ASCII stands for itself.
constexpr std::array<char, 128> kAscii = [] {
  std::array<char, 128> table{};
  for (int byte = 0; byte < 128; ++byte) table[byte] = static_cast<char>(byte);
  return table;
}();

// Every byte's glyph, looked up by the byte: the screen turns each byte it
// shows, so this is one look-up rather than a choice of tables.
constexpr std::array<std::string_view, 256> kGlyphs = [] {
  std::array<std::string_view, 256> table{};
  for (int byte = 0; byte < 256; ++byte) {
    if (byte < 32) {
      table[byte] = kControlGlyphs[byte];
    } else if (byte == kDelete) {
      table[byte] = kDeleteGlyph;
    } else if (byte > 127) {
      table[byte] = kHighGlyphs[byte - 128];
    } else {
      table[byte] = std::string_view(&kAscii[byte], 1);
    }
  }
  return table;
}();

}  // namespace

std::string_view cp437_glyph(unsigned char byte) {
  return kGlyphs[byte];
}

std::string cp437_to_utf8(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  append_cp437_as_utf8(result, text);
  return result;
}

void append_cp437_as_utf8(std::string& out, std::string_view text) {
  // Printable ASCII stands for itself, so a run of it goes over in one piece;
  // every other byte is looked up.
  std::size_t run_start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= ' ' && byte < kDelete) continue;
    out.append(text.data() + run_start, i - run_start);
    out += kGlyphs[byte];
    run_start = i + 1;
  }
  out.append(text.data() + run_start, text.size() - run_start);
}

}  // namespace vantorix
