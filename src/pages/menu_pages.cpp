#include "pages/menu_pages.h"

#include <algorithm>

namespace vantorix {

const ColourCode* find_colour_code(char code) {
  const auto found = std::find_if(kColourCodes.begin(), kColourCodes.end(),
                                  [code](const ColourCode& entry) { return entry.code == code; });
  return found == kColourCodes.end() ? nullptr : &*found;
}

MenuTextDrawing draw_menu_text_plan(std::string_view menu_text) {
  const std::string_view text = menu_text.substr(0, kMostMenuTextCharacters);
  MenuTextDrawing drawing;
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
        drawing.unknown_codes += text[position + 1];
      }
      position += 2;
      if (position >= text.size()) break;
    }
    drawing.characters.push_back({text[position], colour});
    ++position;
  }
  return drawing;
}

bool shows_empty_list(int entry_count, const std::vector<std::string>& menu_texts) {
  return entry_count < 2 && menu_texts[static_cast<std::size_t>(entry_count)].empty();
}

std::vector<PageSlot> page_slots(const std::vector<std::string>& command_lines,
                                 const std::vector<std::string>& menu_texts, int page_offset) {
  std::vector<PageSlot> slots;
  for (int slot = 1; slot <= kNextPageSlot; ++slot) {
    const auto entry = static_cast<std::size_t>(page_offset + slot);
    if (command_lines[entry].empty()) break;
    const std::string& text = menu_texts[entry];
    const bool last_entry = !text.empty() && menu_texts[entry + 1].empty();
    const bool label = !last_entry && (slot == kNextPageSlot || text.empty());
    slots.push_back({slot, page_offset + slot, label});
    if (label) break;
  }
  return slots;
}

bool pages_forward(const std::vector<std::string>& command_lines, int page_offset) {
  return !command_lines[static_cast<std::size_t>(page_offset + kNextPageSlot)].empty() &&
         !command_lines[static_cast<std::size_t>(page_offset + kNextPageSlot + 1)].empty();
}

}  // namespace vantorix
