// The lines of CHECK's report. Each is one text whose "{name}" holes are
// filled with the values given; the shared texts of the menu (its next-page
// label, the empty list's text) are holes too, so that they stand once.
#include "setup/check_messages.h"

#include <initializer_list>
#include <utility>

#include "console/screen_pieces.h"
#include "core/file_system.h"
#include "core/files.h"
#include "pages/menu_pages.h"

namespace vantorix {

namespace {

using Hole = std::pair<std::string_view, std::string>;

// The text with each "{name}" replaced by the value of that hole. The text
// alone is scanned, so a value (a path, a command line) is put in as it is,
// braces and all.
std::string filled(std::string_view text, std::initializer_list<Hole> holes = {}) {
  std::string out;
  while (!text.empty()) {
    const std::size_t open = text.find('{');
    out += text.substr(0, open);
    if (open == std::string_view::npos) break;
    text.remove_prefix(open);
    const std::size_t close = text.find('}');
    const std::string_view name = text.substr(1, close - 1);
    const Hole* hole = nullptr;
    for (const Hole& candidate : holes) {
      if (candidate.first == name) hole = &candidate;
    }
    if (hole == nullptr || close == std::string_view::npos) {
      out += '{';  // not a hole: the brace as it stands
      text.remove_prefix(1);
      continue;
    }
    out += hole->second;
    text.remove_prefix(close + 1);
  }
  return out;
}

std::string number(std::size_t value) {
  return std::to_string(value);
}

}  // namespace

std::string cannot_be_read(const Failure& failure) {
  const std::string reason(failure_text(failure.kind()));
  if (is_oversized_file(failure)) {
    return filled("cannot be read: {reason}: {size}",
                  {{"reason", reason}, {"size", failure.system_text()}});
  }
  return filled("cannot be read: {reason}", {{"reason", reason}});
}

std::string temporary_file_left(std::string_view path) {
  return filled(
      "{path}: left by a run that ended part way; the next write in that directory removes it",
      {{"path", std::string(path)}});
}

std::string configuration_not_found(std::string_view current_directory) {
  return filled("not found in {directory}: run this in the program directory",
                {{"directory", std::string(current_directory)}});
}

std::string configuration_too_short() {
  return filled("fewer than two lines: not installed");
}

std::string directory_without_backslash(std::string_view directory, std::string_view example) {
  return filled("{directory} does not end with \\: files are looked for as {directory}{example}",
                {{"directory", std::string(directory)}, {"example", std::string(example)}});
}

std::string wrapper_not_found() {
  return filled("not found in the program directory");
}

std::string wrapper_runs_shared_launch_batch(std::string_view launch_batch) {
  return filled(
      "runs {batch} of an earlier install: players on two nodes who pick at the same moment can "
      "run each other's pick; run vantorix remove and vantorix install again",
      {{"batch", std::string(launch_batch)}});
}

std::string entry_pair_missing(std::string_view entry) {
  return filled("no line \"{entry}\": the game does not offer this menu",
                {{"entry", std::string(entry)}});
}

std::string entry_pair_again(int first_line) {
  return filled(
      "the entry pair again, as on line {line}: the game shows it twice (remove, then install, "
      "leaves one)",
      {{"line", std::to_string(first_line)}});
}

std::string entry_pair_past_room(int pair) {
  return filled(
      "the entry is the game's pair {pair}: its menu has room for nine, so players never see "
      "\"{next}\"",
      {{"pair", std::to_string(pair)}, {"next", std::string(kNextPageLabel)}});
}

std::string module_list_unreadable(const Failure& failure) {
  return filled("{cannot_be_read}: visits end with \"{never_installed}\"",
                {{"cannot_be_read", cannot_be_read(failure)},
                 {"never_installed", std::string(kNeverInstalled)}});
}

std::string last_command_line_alone() {
  return filled("no menu text after this command line: visits end with \"{never_installed}\"",
                {{"never_installed", std::string(kNeverInstalled)}});
}

std::string no_menu_text(std::string_view seen) {
  return filled("no menu text after this command line: players see \"{seen}\"",
                {{"seen", std::string(seen)}});
}

std::string last_line_a_comment() {
  return filled("the last line, a comment, is read as a command line: players see \"{next}\"",
                {{"next", std::string(kNextPageLabel)}});
}

std::string empty_command_line() {
  return filled("empty command line: the page stops before it");
}

std::string blank_command_line() {
  return filled("command line of blanks alone: picking it starts nothing");
}

std::string program_not_found(std::string_view program) {
  return filled("{program} not found", {{"program", std::string(program)}});
}

std::string menu_text_like_command_line() {
  return filled("looks like a command line where a menu text belongs: is a line missing above?");
}

std::string menu_text_too_long(std::size_t bytes) {
  return filled("menu text is {bytes} bytes: only the first {most} are drawn",
                {{"bytes", number(bytes)}, {"most", number(kMostMenuTextCharacters)}});
}

std::string unknown_colour_code(char code) {
  return filled("unknown colour code `{code}`", {{"code", std::string(1, code)}});
}

std::string menu_text_control_byte(unsigned byte) {
  return filled(
      "menu text holds the control byte {byte}, which the player's terminal acts on instead of "
      "showing it",
      {{"byte", std::to_string(byte)}});
}

std::string menu_text_too_wide(std::size_t columns, std::size_t screen_columns) {
  return filled(
      "menu text is {columns} characters wide: with its slot it passes the {screen} columns of a "
      "player's screen and wraps",
      {{"columns", number(columns)}, {"screen", number(screen_columns)}});
}

std::string empty_menu_text(std::string_view seen, bool hides_rest_of_page) {
  if (hides_rest_of_page) {
    return filled(
        "empty menu text: players see \"{seen}\" in its place, and the entries after it on that "
        "page are not shown",
        {{"seen", std::string(seen)}});
  }
  return filled("empty menu text: players see \"{seen}\" in its place",
                {{"seen", std::string(seen)}});
}

std::string menu_text_draws_nothing() {
  return filled("menu text draws nothing: players see an empty slot");
}

std::string entries_past_the_last() {
  return filled("entries after the 80th are not shown");
}

std::string case_twins_found(std::string_view opened, std::string_view directory,
                             std::string_view names, bool wrapper) {
  const std::initializer_list<Hole> holes = {{"opened", std::string(opened)},
                                             {"directory", std::string(directory)},
                                             {"names", std::string(names)}};
  if (wrapper) {
    return filled(
        "{opened}: {directory} holds {names}, one file to DOS: the game's entry runs "
        "{opened}",
        holes);
  }
  return filled("{opened}: {directory} holds {names}, one file to DOS: VANTORIX reads {opened}",
                holes);
}

std::string other_writers(std::string_view group, bool group_writes, bool others_write) {
  if (group_writes && others_write) {
    return filled("the group {group} and every user", {{"group", std::string(group)}});
  }
  if (group_writes) return filled("the group {group}", {{"group", std::string(group)}});
  if (others_write) return filled("every user");
  return {};
}

std::string written_by_others(std::string_view shown_as, std::string_view path,
                              std::string_view others, std::string_view owner, WriteRisk risk,
                              bool group_counts) {
  std::string_view what_they_can_do;
  switch (risk) {
    case WriteRisk::program_directory:
      what_they_can_do =
          "any of them can put a launch batch there or replace the program, and the game runs it";
      break;
    case WriteRisk::game_directory:
      what_they_can_do = "any of them can replace the drop files and the game's module list";
      break;
    case WriteRisk::program_file:
      what_they_can_do = "any of them can change what the door runs, as the door's user";
      break;
  }
  return filled(
      "{shown_as}: {path} may be written by {others}, not only by its owner {owner}: {risk}; "
      "chmod {mode} {path}",
      {{"shown_as", std::string(shown_as)},
       {"path", std::string(path)},
       {"others", std::string(others)},
       {"owner", std::string(owner)},
       {"risk", std::string(what_they_can_do)},
       {"mode", group_counts ? "go-w" : "o-w"}});
}

std::string problems_found(std::size_t count) {
  if (count == 0) return filled("No problems found.");
  if (count == 1) return filled("1 problem found.");
  return filled("{count} problems found.", {{"count", number(count)}});
}

}  // namespace vantorix
