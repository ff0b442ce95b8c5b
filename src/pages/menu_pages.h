// How the module list's entries become the pages of the module menu, the
// pieces and colours a page is drawn in, and which characters of a menu text
// are drawn in which colour code. The menu draws from these; the check of a
// board shows the same pages, in the same colours where it shows colours.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/screen_pieces.h"
#include "core/files.h"

namespace vantorix {

// --- the fixed texts of a page -----------------------------------------------

inline constexpr std::string_view kMenuTitle = "  Other Options";
inline constexpr std::string_view kMenuRule =
    "-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-";
inline constexpr std::string_view kEmptyListOpen = "  (";
inline constexpr std::string_view kEmptyListText = "Currently Undeveloped Land";
inline constexpr std::string_view kEmptyListClose = ")";
inline constexpr std::string_view kSlotOpen = "  (";
inline constexpr std::string_view kSlotClose = ") ";
inline constexpr std::string_view kNextPageLabel = "More Other Places";
inline constexpr std::string_view kPromptStart = "  Whats your pleasure? : [";
inline constexpr std::string_view kPromptKey = "Q";
inline constexpr std::string_view kPromptEnd = "] :";

// The pieces of a page. The header follows a cleared screen; each slot's
// prefix begins on a new line, and its menu text (or the next-page label)
// follows it.
inline constexpr ScreenPiece kMenuHeader[] = {
    line_ends(2),
    {kWhite, kMenuTitle, 1},
    {kGreen, kMenuRule},
};

inline constexpr ScreenPiece kEmptyList[] = {
    line_ends(1),
    {kLightGreen, kEmptyListOpen},
    {kGreen, kEmptyListText},
    {kLightGreen, kEmptyListClose},
};

// The line a page slot (1 to 9) starts with: its digit in brackets.
constexpr std::array<ScreenPiece, 4> slot_prefix(int slot) {
  return {{
      line_ends(1),
      {kGreen, kSlotOpen},
      {kLightGreen, std::string_view("0123456789").substr(static_cast<std::size_t>(slot), 1)},
      {kGreen, kSlotClose},
  }};
}

inline constexpr ScreenPiece kNextPage[] = {
    {kWhite, kNextPageLabel},
};

inline constexpr ScreenPiece kPrompt[] = {
    line_ends(2),
    {kGreen, kPromptStart},
    {kBoldOnGreen, kPromptKey},
    {kGreen, kPromptEnd},
};

// --- colour codes ------------------------------------------------------------

// A back-tick followed by one of these code characters colours the rest of a
// menu text.
struct ColourCode {
  char code;
  std::string_view remote;
  int local;
};

inline constexpr char kColourCodeMark = '`';
inline constexpr std::array<ColourCode, 15> kColourCodes = {{
    {'1', "\x1b[0;34m", 1},
    {'2', "\x1b[0;32m", 2},
    {'3', "\x1b[0;36m", 3},
    {'4', "\x1b[0;31m", 4},
    {'5', "\x1b[0;35m", 5},
    {'6', "\x1b[0;33m", 6},
    {'7', "\x1b[0;37m", 7},
    {'8', "\x1b[1;30m", 8},
    {'9', "\x1b[1;34m", 9},
    {'0', "\x1b[1;32m", 10},
    {'!', "\x1b[1;36m", 11},
    {'@', "\x1b[1;31m", 12},
    {'#', "\x1b[1;35m", 13},
    {'$', "\x1b[1;33m", 14},
    {'%', "\x1b[1;37m", 15},
}};

// The table entry of a code character, or nullptr.
const ColourCode* find_colour_code(char code);

struct DrawnCharacter {
  char character;
  // The code in force; nullptr while none has been given in this slot, when
  // the character is drawn in the green default.
  const ColourCode* colour;
};

// The colour a character of a menu text is drawn in: its code's, or green
// until a code is given in the slot.
constexpr ColourPair drawn_colour(const DrawnCharacter& drawn) {
  return drawn.colour == nullptr ? kGreen : ColourPair{drawn.colour->local, drawn.colour->remote};
}

struct MenuTextDrawing {
  std::vector<DrawnCharacter> characters;
  // The code characters after a back-tick that are not in the table, in
  // order; they are dropped and leave the colour in force.
  std::string unknown_codes;
};

// A menu text as one slot draws it: at most kMostMenuTextCharacters looked
// at, each back-tick dropped with the character after it, and the character
// that follows a code drawn whatever it is.
MenuTextDrawing draw_menu_text_plan(std::string_view menu_text);

// The same walk without a plan kept: draw(DrawnCharacter) for each character
// drawn and unknown(char) for each unknown code character, in order. The
// menu draws straight from it, with nothing stored per character.
template <typename Draw, typename Unknown>
void walk_menu_text(std::string_view menu_text, Draw&& draw, Unknown&& unknown) {
  const std::string_view text = menu_text.substr(0, kMostMenuTextCharacters);
  const ColourCode* colour = nullptr;
  std::size_t position = 0;
  while (position < text.size()) {
    if (text[position] == kColourCodeMark) {
      // The mark and its code character are never drawn; an unknown code
      // leaves the colour in force as it was.
      if (position + 1 >= text.size()) break;
      if (const ColourCode* code = find_colour_code(text[position + 1])) {
        colour = code;
      } else {
        unknown(text[position + 1]);
      }
      position += 2;
      if (position >= text.size()) break;
    }
    draw(DrawnCharacter{text[position], colour});
    ++position;
  }
}

// The local copy of one menu text as a slot draws it, character by
// character in the colour of each.
void draw_menu_text_local(Console& console, std::string_view menu_text);

// --- pages -------------------------------------------------------------------

struct PageSlot {
  int slot;              // 1 to 9
  int entry;             // the entry the slot's digit chooses
  bool next_page_label;  // "More Other Places" in place of the menu text
};

// Entries are indexed from 0 to page_offset + 10 in both tables, entry 0 and
// every entry not read empty.
//
// True when the list is shown as "Currently Undeveloped Land".
bool shows_empty_list(int entry_count, const std::vector<std::string_view>& menu_texts);
// The slots of the page at page_offset, drawing stopping at the first empty
// command line and after the next-page label.
std::vector<PageSlot> page_slots(const std::vector<std::string_view>& command_lines,
                                 const std::vector<std::string_view>& menu_texts, int page_offset);
// True when 9 on the page at page_offset goes to the next page.
bool pages_forward(const std::vector<std::string_view>& command_lines, int page_offset);

}  // namespace vantorix
