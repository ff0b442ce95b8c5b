// CHECK's half that reads the module list: the menu's pages as a player sees
// them, drawn in the pieces and colours of the menu, and what is wrong with
// each entry (its command line, the program it starts, its menu text on the
// player's screen).
#include <algorithm>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/dos_names.h"
#include "core/files.h"
#include "core/text_conventions.h"
#include "pages/menu_pages.h"
#include "setup/check_messages.h"
#include "setup/check_parts.h"

namespace vantorix {
namespace {

// A player's screen, and what a slot puts before its menu text: "  (1) ".
constexpr std::size_t kScreenColumns = 80;
constexpr std::size_t kSlotPrefixColumns = 6;

constexpr char kBlank = ' ';
constexpr std::string_view kCallWord = "CALL";

// What a misplaced command line looks like: a node mark at its end, or a
// drive and a backslash at its start.
bool looks_like_command_line(std::string_view text) {
  std::string_view trimmed = text;
  while (!trimmed.empty() && trimmed.back() == kBlank) trimmed.remove_suffix(1);
  if (!trimmed.empty() && trimmed.back() == '*') return true;
  return has_drive(text) && text.size() > 2 && text[2] == '\\';
}

std::string_view next_word(std::string_view& rest) {
  while (!rest.empty() && rest.front() == kBlank) rest.remove_prefix(1);
  const std::size_t end = std::min(rest.find(kBlank), rest.size());
  const std::string_view word = rest.substr(0, end);
  rest.remove_prefix(end);
  return word;
}

// The program a command line starts: its first word, or the word after CALL.
std::string_view program_word(std::string_view command_line) {
  std::string_view rest = command_line;
  std::string_view word = next_word(rest);
  if (upper_case(word) == kCallWord) word = next_word(rest);
  return word;
}

// The host runs a module from the game directory.
std::string program_name(std::string_view game_dir, std::string_view word) {
  const bool absolute = has_drive(word) || word.front() == '\\' || word.front() == '/';
  return absolute ? std::string(word) : joined(game_dir, word);
}

std::string drawn_text(std::string_view menu_text) {
  std::string text;
  for (const DrawnCharacter& drawn : draw_menu_text_plan(menu_text).characters) {
    text += drawn.character;
  }
  return text;
}

ShownPage shown_page(const ModuleList& list, int page_offset) {
  ShownPage page;
  for (const PageSlot& slot : page_slots(list.command_lines, list.menu_texts, page_offset)) {
    page.slots.push_back({slot.slot, slot.next_page_label,
                          std::string(list.menu_texts[static_cast<std::size_t>(slot.entry)])});
  }
  return page;
}

void add_pages(std::vector<ShownPage>& pages, const ModuleList& list) {
  if (shows_empty_list(list.entry_count, list.menu_texts)) {
    pages.push_back({ShownPage::Body::empty_list, {}});
    return;
  }
  for (int offset = 0;; offset += kEntriesPerPage) {
    pages.push_back(shown_page(list, offset));
    if (!pages_forward(list.command_lines, offset)) return;
  }
}

void check_program(FileReader& files, const Configuration& configuration,
                   std::string_view command_line, int line, FileProblems& problems) {
  const std::string_view word = program_word(command_line);
  if (word.empty()) return;
  const std::string name = program_name(configuration.game_dir, word);
  if (!has_drive(word) && files.unmapped_drive(name)) {
    return;  // the game directory's drive, told once for the configuration
  }
  if (unmapped(files, problems, line, name)) return;
  try {
    files.probe(name);
  } catch (const Failure&) {
    problems.add(line, program_not_found(name));
  }
}

// What the player's terminal makes of a menu text that this page cannot
// show: a control byte goes to it as it is (an ESC among the colour escapes
// sent before every character starts a sequence of its own), and a text
// wider than the screen wraps onto the next line.
void check_menu_text_on_screen(std::string_view menu_text, int line, FileProblems& problems) {
  std::string reported;
  for (const DrawnCharacter& drawn : draw_menu_text_plan(menu_text).characters) {
    const auto byte = static_cast<unsigned char>(drawn.character);
    if ((byte >= 32 && byte != 127) || reported.find(drawn.character) != std::string::npos) {
      continue;
    }
    reported += drawn.character;
    problems.add(line, menu_text_control_byte(byte));
  }
  const std::size_t drawn = draw_menu_text_plan(menu_text).characters.size();
  if (kSlotPrefixColumns + drawn > kScreenColumns) {
    problems.add(line, menu_text_too_wide(drawn, kScreenColumns));
  }
}

void check_menu_text(std::string_view menu_text, int line, FileProblems& problems) {
  if (looks_like_command_line(menu_text)) problems.add(line, menu_text_like_command_line());
  if (menu_text.size() > kMostMenuTextCharacters) {
    problems.add(line, menu_text_too_long(menu_text.size()));
  }
  for (char code : draw_menu_text_plan(menu_text).unknown_codes) {
    problems.add(line, unknown_colour_code(code));
  }
  check_menu_text_on_screen(menu_text, line, problems);
}

// A menu text that is there but shows nothing of the module: an empty one
// takes the next-page label (or, alone, the empty list's text) by the page
// rule and ends the page; one of colour codes and blanks alone draws an
// empty slot.
void check_menu_text_shown(const ModuleList& list, int entry, bool empty_list, int line,
                           FileProblems& problems) {
  const std::string_view menu_text = list.menu_texts[static_cast<std::size_t>(entry)];
  if (menu_text.empty()) {
    const std::string_view seen = empty_list ? kEmptyListText : kNextPageLabel;
    const bool hides_rest_of_page =
        !empty_list && !list.command_lines[static_cast<std::size_t>(entry) + 1].empty();
    problems.add(line, empty_menu_text(seen, hides_rest_of_page));
    return;
  }
  const std::string drawn = drawn_text(menu_text);
  if (drawn.find_first_not_of(kBlank) == std::string::npos) {
    problems.add(line, menu_text_draws_nothing());
  }
}

// The first line from line `first` on (numbered from 1) that is not a
// comment, or 0 when there is none.
int first_entry_line_from(const std::string& content, int first) {
  LineReader reader(content);
  for (int number = 1; !reader.at_end(); ++number) {
    const std::string line = reader.read_line();
    if (number >= first && !is_comment_line(line)) return number;
  }
  return 0;
}

void check_entries(FileReader& files, const Configuration& configuration, const ModuleList& list,
                   const ModuleListLines& at, FileProblems& problems) {
  const int shown = std::min(list.entry_count, kMostModules);
  const bool empty_list = shows_empty_list(list.entry_count, list.menu_texts);
  for (int entry = 1; entry <= shown; ++entry) {
    const auto index = static_cast<std::size_t>(entry);
    const std::string_view command_line = list.command_lines[index];
    const std::string_view menu_text = list.menu_texts[index];
    const int command_at = at.command_line_at[index];
    const bool has_menu_text_line = at.menu_text_at[index] != 0;

    if (command_line.empty()) {
      if (entry < list.entry_count || !menu_text.empty()) {
        problems.add(command_at, empty_command_line());
      }
    } else if (!has_menu_text_line) {
      // The file ended right after this line.
      if (is_comment_line(command_line)) {
        if (!empty_list) {
          problems.add(command_at, last_line_a_comment());
        }
        continue;
      }
      const std::string_view seen = empty_list ? kEmptyListText : kNextPageLabel;
      problems.add(command_at, no_menu_text(seen));
    }
    if (!command_line.empty() && !empty_list) {
      if (command_line.find_first_not_of(kBlank) == std::string::npos) {
        problems.add(command_at, blank_command_line());
      }
      check_program(files, configuration, command_line, command_at, problems);
    }
    if (has_menu_text_line) {
      check_menu_text(menu_text, at.menu_text_at[index], problems);
      if (!command_line.empty()) {
        check_menu_text_shown(list, entry, empty_list, at.menu_text_at[index], problems);
      }
    }
  }
}

}  // namespace

void check_module_list(FileReader& files, const Configuration& configuration,
                       std::vector<ShownPage>& pages, FileProblems& problems) {
  // A visit that cannot read the list has shown the player only the header.
  const ShownPage header_only{ShownPage::Body::header_only, {}};
  std::string content;
  try {
    content = files.read_file(joined(configuration.program_dir, kModuleListFile));
  } catch (const Failure& failure) {
    pages.push_back(header_only);
    problems.add(0, module_list_unreadable(failure));
    return;
  }
  ModuleListLines at;
  ModuleList list;
  try {
    list = parse_module_list(content, &at);
  } catch (const Failure&) {
    // A command line followed only by comments: the last one read.
    pages.push_back(header_only);
    const int command_at = *std::max_element(at.command_line_at.begin(), at.command_line_at.end());
    problems.add(command_at, last_command_line_alone());
    return;
  }
  add_pages(pages, list);
  check_entries(files, configuration, list, at, problems);
  if (list.entry_count > kMostModules) {
    if (const int line = first_entry_line_from(content, at.lines_read + 1); line != 0) {
      problems.add(line, entries_past_the_last());
    }
  }
}

void draw_pages(Console& console, const std::vector<ShownPage>& pages) {
  // The header as it stands under the page's heading, without the line ends
  // that follow the visit's cleared screen.
  const std::span<const ScreenPiece> header = std::span(kMenuHeader).subspan(1);
  for (std::size_t index = 0; index < pages.size(); ++index) {
    const ShownPage& page = pages[index];
    console.set_colour(kReportColour);
    console.show_line("Page " + std::to_string(index + 1) + " of " + std::to_string(pages.size()));
    draw_local(console, header);
    if (page.body == ShownPage::Body::header_only) {
      console.show_line("");
      console.show_line("");
      continue;
    }
    if (page.body == ShownPage::Body::empty_list) draw_local(console, kEmptyList);
    for (const ShownSlot& slot : page.slots) {
      draw_local(console, slot_prefix(slot.slot));
      if (slot.next_page_label) {
        draw_local(console, kNextPage);
      } else {
        draw_menu_text_local(console, slot.menu_text);
      }
    }
    draw_local(console, kPrompt);
    console.show_line("");
    console.show_line("");
  }
}

}  // namespace vantorix
