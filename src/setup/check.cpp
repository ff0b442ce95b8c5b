// CHECK: reads the configuration file and the module list as a visit does,
// shows each page of the menu as a player would see it, without colours, and
// then every problem found, one line each, the file and line first:
//
//   4THPARTY.DAT line 7: no menu text after this command line: ...
//
// The run's exit code says whether anything was found, so that a script can
// check a board after each edit. Nothing is written and no key is waited for.
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/failure_report.h"
#include "core/dos_names.h"
#include "core/failure.h"
#include "core/files.h"
#include "core/text_conventions.h"
#include "pages/menu_pages.h"
#include "setup/setup_commands.h"

namespace vantorix {
namespace {

constexpr std::string_view kLeftoverShownAs = "TEMPORARY FILE";
constexpr std::string_view kLeftoverEnd =
    ": left by a run that ended part way; the next write in that directory removes it";

constexpr std::string_view kNotInstalled = "fewer than two lines: not installed";
constexpr std::string_view kCannotBeRead = "cannot be read: ";
constexpr std::string_view kVisitsEnd = "visits end with \"Vantorix was never installed!\"";
constexpr std::string_view kNoMenuText = "no menu text after this command line: ";
constexpr std::string_view kLastComment = "the last line, a comment, is read as a command line: ";
constexpr std::string_view kPlayersSee = "players see \"";
constexpr std::string_view kEmptyCommandLine = "empty command line: the page stops before it";
constexpr std::string_view kShiftedPair =
    "looks like a command line where a menu text belongs: is a line missing above?";
constexpr std::string_view kTooLong = " bytes: only the first ";
constexpr std::string_view kAreDrawn = " are drawn";
constexpr std::string_view kUnknownCode = "unknown colour code `";
constexpr std::string_view kPastTheLast = "entries after the 80th are not shown";
constexpr std::string_view kNotFound = " not found";
constexpr std::string_view kNoEntryPair = "no line \"";
constexpr std::string_view kNotOffered = "\": the game does not offer this menu";
constexpr std::string_view kEntryAgain = "the entry pair again, as on line ";
constexpr std::string_view kEntryAgainEnd =
    ": the game shows it twice (remove, then install, leaves one)";
constexpr std::string_view kWrapperMissing = "not found in the program directory";
constexpr std::string_view kSharedLaunchBatch =
    " of an earlier install: players on two nodes who pick at the same moment can run each "
    "other's pick; run vantorix remove and vantorix install again";
constexpr std::string_view kNoProblems = "No problems found.";
constexpr std::string_view kCallWord = "CALL";
constexpr std::string_view kEmptyMenuText = "empty menu text: players see \"";
constexpr std::string_view kInItsPlace = "\" in its place";
constexpr std::string_view kRestOfPageHidden =
    ", and the entries after it on that page are not shown";
constexpr std::string_view kDrawsNothing = "menu text draws nothing: players see an empty slot";
constexpr std::string_view kHolds = " holds ";
constexpr std::string_view kOneFileToDos = ", one file to DOS: ";
constexpr std::string_view kProgramReads = "VANTORIX reads ";
constexpr std::string_view kGameRuns = "the game's entry runs ";
constexpr std::string_view kControlByte = "menu text holds the control byte ";
constexpr std::string_view kTerminalActsOnIt =
    ", which the player's terminal acts on instead of showing it";
constexpr std::string_view kTooWide = " characters wide: with its slot it passes the ";
constexpr std::string_view kColumnsAndWraps = " columns of a player's screen and wraps";
constexpr std::string_view kBlankCommandLine =
    "command line of blanks alone: picking it starts nothing";
constexpr std::string_view kNoClosingBackslash = " does not end with \\: files are looked for as ";

constexpr std::string_view kMayBeWrittenBy = " may be written by ";
constexpr std::string_view kTheGroup = "the group ";
constexpr std::string_view kAnd = " and ";
constexpr std::string_view kEveryUser = "every user";
constexpr std::string_view kNotOnlyItsOwner = ", not only by its owner ";
constexpr std::string_view kProgramDirectoryAtRisk =
    "any of them can put a launch batch there or replace the program, and the game runs it";
constexpr std::string_view kGameDirectoryAtRisk =
    "any of them can replace the drop files and the game's module list";
constexpr std::string_view kProgramFileAtRisk =
    "any of them can change what the door runs, as the door's user";
constexpr std::string_view kTakeItAway = "; chmod ";
constexpr std::string_view kGroupAndOthers = "go-w";
constexpr std::string_view kOthersOnly = "o-w";

constexpr std::string_view kPastRoom =
    ": its menu has room for nine, so players never see \"More Other Places\"";

// A player's screen, and what a slot puts before its menu text: "  (1) ".
constexpr std::size_t kScreenColumns = 80;
constexpr std::size_t kSlotPrefixColumns = 6;

constexpr char kBlank = ' ';

struct Problem {
  int line;  // 0 for the file as a whole
  std::string text;
};

// The problems of one file, shown in the order of their lines.
class FileProblems {
 public:
  explicit FileProblems(std::string shown_as) : shown_as_(std::move(shown_as)) {}

  void add(int line, std::string text) { problems_.push_back({line, std::move(text)}); }

  void append_to(std::vector<std::string>& lines) const {
    std::vector<Problem> sorted = problems_;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Problem& a, const Problem& b) { return a.line < b.line; });
    for (const Problem& problem : sorted) {
      std::string line(shown_as_);
      if (problem.line > 0) line += " line " + std::to_string(problem.line);
      line += ": " + problem.text;
      lines.push_back(std::move(line));
    }
  }

 private:
  std::string shown_as_;
  std::vector<Problem> problems_;
};

std::string joined(std::string_view first, std::string_view second) {
  std::string text(first);
  text += second;
  return text;
}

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

// Why a file cannot be read, as the report shows it; a file refused for its
// size says how large it is, since nothing else about it looks wrong.
std::string cannot_be_read(const Failure& failure) {
  std::string text = joined(kCannotBeRead, failure_text(failure.kind()));
  if (is_oversized_file(failure)) text += ": " + failure.system_text();
  return text;
}

// True when the name's drive has no mapping; that is then the problem told.
bool unmapped(FileReader& files, FileProblems& problems, int line, std::string_view name) {
  const std::optional<std::string> hint = drive_hint(files, name);
  if (hint) problems.add(line, *hint);
  return hint.has_value();
}

// A directory text is joined to file names as it stands: edited by hand
// without its closing "\", it runs into every name.
void check_directory_end(std::string_view directory, std::string_view example, int line,
                         FileProblems& problems) {
  if (directory.empty() || directory.back() == '\\') return;
  problems.add(
      line, std::string(directory) + std::string(kNoClosingBackslash) + joined(directory, example));
}

std::optional<Configuration> check_configuration(FileReader& files, FileProblems& problems) {
  try {
    const Configuration configuration = read_configuration(files, kConfigurationFile);
    unmapped(files, problems, 1, configuration.program_dir);
    unmapped(files, problems, 2, configuration.game_dir);
    check_directory_end(configuration.program_dir, kModuleListFile, 1, problems);
    check_directory_end(configuration.game_dir, kHostModuleListFile, 2, problems);
    return configuration;
  } catch (const Failure& failure) {
    if (failure.kind() == FailureKind::file_not_found) {
      problems.add(
          0, "not found in " + files.current_directory() + std::string(kRunInProgramDirectory));
    } else if (failure.kind() == FailureKind::input_past_end) {
      problems.add(0, std::string(kNotInstalled));
    } else {
      problems.add(0, cannot_be_read(failure));
    }
    return std::nullopt;
  }
}

void check_wrapper_batch(FileReader& files, const Configuration& configuration,
                         FileProblems& problems) {
  try {
    files.probe(joined(configuration.program_dir, kWrapperBatchFile));
  } catch (const Failure&) {
    problems.add(0, std::string(kWrapperMissing));
  }
}

// A wrapper batch from before each node had its own launch batch still
// works, but shares one launch batch among all nodes.
void check_wrapper_launch_batch(FileReader& files, const Configuration& configuration,
                                FileProblems& problems) {
  std::optional<std::string> content;
  try {
    content = files.read_file_if_present(joined(configuration.program_dir, kWrapperBatchFile));
  } catch (const Failure&) {
    return;  // told as missing, or unreadable to the visit as well
  }
  if (!content || launch_batch_kind(*content) != LaunchBatchKind::shared) return;
  const std::string shared = upper_case(kSharedLaunchBatchFile);
  LineReader reader(std::move(*content));
  for (int number = 1; !reader.at_end(); ++number) {
    if (upper_case(reader.read_line()).find(shared) != std::string::npos) {
      problems.add(number, "runs " + shared + std::string(kSharedLaunchBatch));
      return;
    }
  }
}

// The entry pair more than once: the game's menu shows it each time.
void check_entry_once(const std::vector<int>& entry_lines, FileProblems& problems) {
  for (std::size_t i = 1; i < entry_lines.size(); ++i) {
    problems.add(entry_lines[i],
                 joined(kEntryAgain, std::to_string(entry_lines[0])) + std::string(kEntryAgainEnd));
  }
}

// The game's menu shows its first nine pairs; an entry appended after nine
// others (Install appends wherever the list ends) is never offered.
void check_entry_within_room(const std::string& content, const std::string& entry,
                             FileProblems& problems) {
  ModuleListLines at;
  ModuleList pairs;
  try {
    pairs = parse_module_list(content, &at);
  } catch (const Failure&) {
    return;  // read as far as pairs go: the entry line was found, its place is not told
  }
  for (int pair = 1; pair <= std::min(pairs.entry_count, kMostModules); ++pair) {
    if (pairs.command_lines[static_cast<std::size_t>(pair)] != entry) continue;
    if (pair <= kHostMenuRoom) return;
    problems.add(at.command_line_at[static_cast<std::size_t>(pair)],
                 "the entry is the game's pair " + std::to_string(pair) + std::string(kPastRoom));
    return;
  }
}

void check_host_list(FileReader& files, const Configuration& configuration,
                     FileProblems& problems) {
  std::string content;
  try {
    content = files.read_file(joined(configuration.game_dir, kHostModuleListFile));
  } catch (const Failure& failure) {
    problems.add(0, cannot_be_read(failure));
    return;
  }
  const std::vector<int> entry_lines = entry_text_lines(content, configuration.program_dir);
  if (entry_lines.empty()) {
    problems.add(
        0, joined(kNoEntryPair, entry_text(configuration.program_dir)) + std::string(kNotOffered));
    return;
  }
  check_entry_once(entry_lines, problems);
  check_entry_within_room(content, entry_text(configuration.program_dir), problems);
}

// Temporary files of runs that were killed between writing and putting the
// file in place: they do no harm, but the operator sees them in the
// directory and may wonder.
void check_leftovers(FileReader& files, std::string_view directory, FileProblems& problems) {
  for (const std::string& name : files.stale_temporary_files(directory)) {
    problems.add(0, joined(directory, name) + std::string(kLeftoverEnd));
  }
}

// The page's lines as the player's screen shows them, after a heading.
void add_page(std::vector<std::string>& lines, int number, int pages,
              const std::vector<std::string>& body) {
  lines.push_back("Page " + std::to_string(number) + " of " + std::to_string(pages));
  lines.emplace_back(kMenuTitle);
  lines.emplace_back(kMenuRule);
  lines.insert(lines.end(), body.begin(), body.end());
  lines.emplace_back("");
  lines.push_back(joined(joined(kPromptStart, kPromptKey), kPromptEnd));
  lines.emplace_back("");
}

std::string drawn_text(std::string_view menu_text) {
  std::string text;
  for (const DrawnCharacter& drawn : draw_menu_text_plan(menu_text).characters) {
    text += drawn.character;
  }
  return text;
}

std::vector<std::string> slot_lines(const ModuleList& list, int page_offset) {
  std::vector<std::string> body;
  for (const PageSlot& slot : page_slots(list.command_lines, list.menu_texts, page_offset)) {
    std::string line = joined(kSlotOpen, std::to_string(slot.slot)) + std::string(kSlotClose);
    line += slot.next_page_label
                ? std::string(kNextPageLabel)
                : drawn_text(list.menu_texts[static_cast<std::size_t>(slot.entry)]);
    body.push_back(std::move(line));
  }
  return body;
}

void add_pages(std::vector<std::string>& lines, const ModuleList& list) {
  if (shows_empty_list(list.entry_count, list.menu_texts)) {
    add_page(lines, 1, 1, {joined(joined(kEmptyListOpen, kEmptyListText), kEmptyListClose)});
    return;
  }
  std::vector<int> offsets = {0};
  while (pages_forward(list.command_lines, offsets.back())) {
    offsets.push_back(offsets.back() + kEntriesPerPage);
  }
  const int pages = static_cast<int>(offsets.size());
  for (int page = 0; page < pages; ++page) {
    add_page(lines, page + 1, pages, slot_lines(list, offsets[static_cast<std::size_t>(page)]));
  }
}

// A visit that cannot read the list has shown the player only the header.
void add_header_only(std::vector<std::string>& lines) {
  lines.emplace_back("Page 1 of 1");
  lines.emplace_back(kMenuTitle);
  lines.emplace_back(kMenuRule);
  lines.emplace_back("");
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
    problems.add(line, name + std::string(kNotFound));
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
    problems.add(line,
                 std::string(kControlByte) + std::to_string(byte) + std::string(kTerminalActsOnIt));
  }
  const std::size_t drawn = draw_menu_text_plan(menu_text).characters.size();
  if (kSlotPrefixColumns + drawn > kScreenColumns) {
    problems.add(line, "menu text is " + std::to_string(drawn) + std::string(kTooWide) +
                           std::to_string(kScreenColumns) + std::string(kColumnsAndWraps));
  }
}

void check_menu_text(std::string_view menu_text, int line, FileProblems& problems) {
  if (looks_like_command_line(menu_text)) problems.add(line, std::string(kShiftedPair));
  if (menu_text.size() > kMostMenuTextCharacters) {
    problems.add(line, "menu text is " + std::to_string(menu_text.size()) + std::string(kTooLong) +
                           std::to_string(kMostMenuTextCharacters) + std::string(kAreDrawn));
  }
  for (char code : draw_menu_text_plan(menu_text).unknown_codes) {
    problems.add(line, std::string(kUnknownCode) + code + "`");
  }
  check_menu_text_on_screen(menu_text, line, problems);
}

// A menu text that is there but shows nothing of the module: an empty one
// takes the next-page label (or, alone, the empty list's text) by the page
// rule and ends the page; one of colour codes and blanks alone draws an
// empty slot.
void check_menu_text_shown(const ModuleList& list, int entry, bool empty_list, int line,
                           FileProblems& problems) {
  const std::string& menu_text = list.menu_texts[static_cast<std::size_t>(entry)];
  if (menu_text.empty()) {
    const std::string_view seen = empty_list ? kEmptyListText : kNextPageLabel;
    std::string text = joined(kEmptyMenuText, seen) + std::string(kInItsPlace);
    if (!empty_list && !list.command_lines[static_cast<std::size_t>(entry) + 1].empty()) {
      text += kRestOfPageHidden;
    }
    problems.add(line, std::move(text));
    return;
  }
  const std::string drawn = drawn_text(menu_text);
  if (drawn.find_first_not_of(kBlank) == std::string::npos) {
    problems.add(line, std::string(kDrawsNothing));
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
    const std::string& command_line = list.command_lines[index];
    const std::string& menu_text = list.menu_texts[index];
    const int command_at = at.command_line_at[index];
    const bool has_menu_text_line = at.menu_text_at[index] != 0;

    if (command_line.empty()) {
      if (entry < list.entry_count || !menu_text.empty()) {
        problems.add(command_at, std::string(kEmptyCommandLine));
      }
    } else if (!has_menu_text_line) {
      // The file ended right after this line.
      if (is_comment_line(command_line)) {
        if (!empty_list) {
          problems.add(command_at,
                       joined(kLastComment, kPlayersSee) + std::string(kNextPageLabel) + "\"");
        }
        continue;
      }
      const std::string_view seen = empty_list ? kEmptyListText : kNextPageLabel;
      problems.add(command_at, joined(kNoMenuText, kPlayersSee) + std::string(seen) + "\"");
    }
    if (!command_line.empty() && !empty_list) {
      if (command_line.find_first_not_of(kBlank) == std::string::npos) {
        problems.add(command_at, std::string(kBlankCommandLine));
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

void check_module_list(FileReader& files, const Configuration& configuration,
                       std::vector<std::string>& pages, FileProblems& problems) {
  std::string content;
  try {
    content = files.read_file(joined(configuration.program_dir, kModuleListFile));
  } catch (const Failure& failure) {
    add_header_only(pages);
    problems.add(0, cannot_be_read(failure) + ": " + std::string(kVisitsEnd));
    return;
  }
  ModuleListLines at;
  ModuleList list;
  try {
    list = parse_module_list(content, &at);
  } catch (const Failure&) {
    // A command line followed only by comments: the last one read.
    add_header_only(pages);
    const int command_at = *std::max_element(at.command_line_at.begin(), at.command_line_at.end());
    problems.add(command_at, joined(kNoMenuText, kVisitsEnd));
    return;
  }
  add_pages(pages, list);
  check_entries(files, configuration, list, at, problems);
  if (list.entry_count > kMostModules) {
    if (const int line = first_entry_line_from(content, at.lines_read + 1); line != 0) {
      problems.add(line, std::string(kPastTheLast));
    }
  }
}

// Which files of the board each directory is looked in for: the current
// directory for the configuration, the program directory for the module list,
// the wrapper and the node settings, the game directory for its module list
// and the drop files.
bool looked_for_in(std::string_view board_name, bool current, bool program, bool game) {
  const std::string upper = upper_case(board_name);
  if (upper == upper_case(kConfigurationFile)) return current;
  if (upper == upper_case(kHostModuleListFile) || upper.starts_with(in_capitals<kDropFileStem>)) {
    return game;
  }
  return program;
}

// Files of the board beside others whose names differ from theirs only in
// case: an editor on Linux that saves 4THPARTY.DAT beside Install's
// 4thparty.dat makes a second file that no visit ever reads.
void check_case_twins(FileReader& files, const std::optional<Configuration>& configuration,
                      std::vector<std::string>& problems) {
  struct Place {
    std::string directory;
    bool current, program, game;
  };
  std::vector<Place> places = {{"", true, false, false}};
  if (configuration) {
    const bool same = configuration->program_dir == configuration->game_dir;
    places.push_back({configuration->program_dir, false, true, same});
    if (!same) places.push_back({configuration->game_dir, false, false, true});
  }
  for (const Place& place : places) {
    for (const std::vector<std::string>& group : files.case_twins(place.directory)) {
      const std::optional<std::string> name = board_file_name(group.front());
      if (!name || !looked_for_in(*name, place.current, place.program, place.game)) continue;
      const std::string opened = spelling_opened(group, *name);
      const std::string where =
          place.directory.empty() ? files.current_directory() : place.directory;
      const bool wrapper = upper_case(*name) == upper_case(kWrapperBatchFile);
      problems.push_back(opened + ": " + where + std::string(kHolds) + listed_names(group) +
                         std::string(kOneFileToDos) +
                         std::string(wrapper ? kGameRuns : kProgramReads) + opened);
    }
  }
}

// Who besides its owner may write a file or directory, as the report names
// them; nothing when no one may. A group counts only where `group_counts`.
std::string other_writers(const FileReader::HostEntry& entry, bool group_counts) {
  std::string who;
  if (group_counts && entry.group_writable) who = joined(kTheGroup, entry.group);
  if (entry.others_writable) who += joined(who.empty() ? "" : kAnd, kEveryUser);
  return who;
}

void check_write_access(FileReader& files, std::string_view name, const std::string& shown_as,
                        bool group_counts, std::string_view what_they_can_do,
                        std::vector<std::string>& problems) {
  const std::optional<FileReader::HostEntry> entry = files.host_entry(name);
  if (!entry) return;
  const std::string who = other_writers(*entry, group_counts);
  if (who.empty()) return;
  problems.push_back(shown_as + ": " + entry->path + std::string(kMayBeWrittenBy) + who +
                     std::string(kNotOnlyItsOwner) + entry->owner + ": " +
                     std::string(what_they_can_do) + std::string(kTakeItAway) +
                     std::string(group_counts ? kGroupAndOthers : kOthersOnly) + " " + entry->path);
}

// As a login daemon refuses keys that other users could have changed: the
// program directory and the files that decide what the door runs must be
// writable by their owner alone, or any user who may write them runs a
// command of theirs as the door's user. A game directory shared with a
// group on purpose is no problem; one that every user may write is.
void check_board_write_access(FileReader& files, const Configuration& configuration,
                              std::vector<std::string>& problems) {
  const std::string& program_dir = configuration.program_dir;
  check_write_access(files, program_dir, program_dir, true, kProgramDirectoryAtRisk, problems);
  const std::optional<FileReader::HostEntry> program = files.host_entry(program_dir);
  const std::optional<FileReader::HostEntry> game = files.host_entry(configuration.game_dir);
  if (!program || !game || program->path != game->path) {
    check_write_access(files, configuration.game_dir, configuration.game_dir, false,
                       kGameDirectoryAtRisk, problems);
  }
  const std::string program_files[] = {
      joined(program_dir, kProgramFile), joined(program_dir, kWrapperBatchFile),
      joined(program_dir, kModuleListFile), std::string(kConfigurationFile)};
  for (const std::string& name : program_files) {
    check_write_access(files, name, name_on_disk(files, name, name), true, kProgramFileAtRisk,
                       problems);
  }
}

}  // namespace

int run_check(Console& console, FileReader& files) {
  // Each file is named as it is spelt on disk, the name to open in an
  // editor (on Linux 4THPARTY.DAT is another file than 4thparty.dat); a file
  // not there by its capitals.
  const auto shown_as = [&](const std::optional<Configuration>& configuration,
                            std::string_view directory_of, std::string_view file) {
    std::string capitals = upper_case(file);
    if (!configuration && !directory_of.empty()) return capitals;
    return name_on_disk(files, joined(directory_of, file), capitals);
  };
  FileProblems configuration_problems(shown_as(std::nullopt, "", kConfigurationFile));
  std::vector<std::string> lines;

  const std::optional<Configuration> configuration =
      check_configuration(files, configuration_problems);
  const std::string program_dir = configuration ? configuration->program_dir : "";
  const std::string game_dir = configuration ? configuration->game_dir : "";
  FileProblems wrapper_problems(shown_as(configuration, program_dir, kWrapperBatchFile));
  FileProblems host_list_problems(shown_as(configuration, game_dir, kHostModuleListFile));
  FileProblems module_list_problems(shown_as(configuration, program_dir, kModuleListFile));
  FileProblems leftover_problems(std::string{kLeftoverShownAs});
  if (configuration) {
    check_module_list(files, *configuration, lines, module_list_problems);
    check_wrapper_batch(files, *configuration, wrapper_problems);
    check_wrapper_launch_batch(files, *configuration, wrapper_problems);
    check_host_list(files, *configuration, host_list_problems);
    check_leftovers(files, configuration->program_dir, leftover_problems);
    check_leftovers(files, configuration->game_dir, leftover_problems);
  }

  const std::size_t before_problems = lines.size();
  for (const FileProblems* problems :
       {&configuration_problems, &wrapper_problems, &host_list_problems, &module_list_problems,
        &leftover_problems}) {
    problems->append_to(lines);
  }
  check_case_twins(files, configuration, lines);
  if (configuration) check_board_write_access(files, *configuration, lines);
  const std::size_t problem_count = lines.size() - before_problems;
  if (problem_count == 0) {
    lines.emplace_back(kNoProblems);
  } else {
    lines.push_back(std::to_string(problem_count) +
                    (problem_count == 1 ? " problem found." : " problems found."));
  }

  for (const std::string& line : lines) console.show_line(line);
  return problem_count == 0 ? 0 : 1;
}

}  // namespace vantorix
