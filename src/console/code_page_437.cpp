#include "console/code_page_437.h"

#include <array>

namespace vantorix {

namespace {

// Bytes 0 to 31: the PC draws these as symbols. NUL is a blank cell.
constexpr std::array<std::string_view, 32> kControlGlyphs = {
    " ", "☺", "☻", "♥", "♦", "♣", "♠", "•", "◘", "○", "◙", "♂", "♀", "♪", "♫", "☼",
    "►", "◄", "↕", "‼", "¶", "§", "▬", "↨", "↑", "↓", "→", "←", "∟", "↔", "▲", "▼"};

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

// Printable ASCII stands for itself; views into this table avoid a branch
// per caller.
constexpr std::array<char, 128> kAscii = [] {
  std::array<char, 128> table{};
  for (int byte = 0; byte < 128; ++byte) table[byte] = static_cast<char>(byte);
  return table;
}();

}  // namespace

std::string_view cp437_glyph(unsigned char byte) {
  if (byte < 32) return kControlGlyphs[byte];
  if (byte == 127) return kDeleteGlyph;
  if (byte > 127) return kHighGlyphs[byte - 128];
  return std::string_view(&kAscii[byte], 1);
}

std::string cp437_to_utf8(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (char byte : text) result += cp437_glyph(static_cast<unsigned char>(byte));
  return result;
}

}  // namespace vantorix
