/*
 * Turns the module list's two parallel tables, command lines and menu texts, into the slots of one
 * page, and draws menu texts in colour. Both drawing functions run the same walk_menu_text, one
 * collecting a plan, the other sending each character to the console as it comes. Nothing is kept
 * between calls.
 */
#include "pages/menu_pages.h"

#include <algorithm>

namespace vantorix {

const ColourCode* find_colour_code(char code) {
  const auto found = std::find_if(kColourCodes.begin(), kColourCodes.end(),
                                  [code](const ColourCode& entry) { return entry.code == code; });
  return found == kColourCodes.end() ? nullptr : &*found;
}

MenuTextDrawing draw_menu_text_plan(std::string_view menu_text) {
  MenuTextDrawing drawing;
  walk_menu_text(
      menu_text, [&drawing](DrawnCharacter drawn) { drawing.characters.push_back(drawn); },
      [&drawing](char code) { drawing.unknown_codes += code; });
  return drawing;
}

void draw_menu_text_local(Console& console, std::string_view menu_text) {
  walk_menu_text(
      menu_text,
      [&console](DrawnCharacter drawn) {
        console.set_colour(drawn_colour(drawn).local);
        console.show(std::string_view(&drawn.character, 1));
      },
      [](char) {});
}

// A count of 0 looks at entry 0, which is empty by rule; a count of 1 looks at entry 1, so a
// single entry without a menu text also counts as an empty list.
bool shows_empty_list(int entry_count, const std::vector<std::string_view>& menu_texts) {
  return entry_count < 2 && menu_texts[static_cast<std::size_t>(entry_count)].empty();
}

std::vector<PageSlot> page_slots(const std::vector<std::string_view>& command_lines,
                                 const std::vector<std::string_view>& menu_texts, int page_offset) {
  std::vector<PageSlot> slots;
  slots.reserve(kNextPageSlot);
  for (int slot = 1; slot <= kNextPageSlot; ++slot) {
    const auto entry = static_cast<std::size_t>(page_offset + slot);
    if (command_lines[entry].empty()) break;
    const std::string_view text = menu_texts[entry];
    const bool last_entry = !text.empty() && menu_texts[entry + 1].empty();
    // At offset 0, slot 9 shows entry 9's own text when entry 10 has none; otherwise it becomes
    // the label.
    const bool label = !last_entry && (slot == kNextPageSlot || text.empty());
    slots.push_back({slot, page_offset + slot, label});
    if (label) break;
  }
  return slots;
}

// At offset 0, entries 9 and 10 must both have a command line; menu texts play no part.
bool pages_forward(const std::vector<std::string_view>& command_lines, int page_offset) {
  return !command_lines[static_cast<std::size_t>(page_offset + kNextPageSlot)].empty() &&
         !command_lines[static_cast<std::size_t>(page_offset + kNextPageSlot + 1)].empty();
}

}  // namespace vantorix
