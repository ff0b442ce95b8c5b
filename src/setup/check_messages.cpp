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

// A hole's name and its value, seen where it stands: a hole list lives no
// longer than the line it fills.
using Hole = std::pair<std::string_view, std::string_view>;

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
      {{"path", path}});
}

std::string configuration_not_found(std::string_view current_directory) {
  return filled("not found in {directory}: run this in the program directory",
                {{"directory", current_directory}});
}

std::string configuration_too_short() {
  return filled("fewer than two lines: not installed");
}

std::string directory_without_backslash(std::string_view directory, std::string_view example) {
  return filled("{directory} does not end with \\: files are looked for as {directory}{example}",
                {{"directory", directory}, {"example", example}});
}

std::string wrapper_not_found() {
  return filled("not found in the program directory");
}

std::string wrapper_runs_shared_launch_batch(std::string_view launch_batch) {
  return filled(
      "runs {batch} of an earlier install: players on two nodes who pick at the same moment can "
      "run each other's pick; run vantorix remove and vantorix install again",
      {{"batch", launch_batch}});
}

std::string entry_pair_missing(std::string_view entry) {
  return filled("no line \"{entry}\": the game does not offer this menu", {{"entry", entry}});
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
      {{"pair", std::to_string(pair)}, {"next", kNextPageLabel}});
}

std::string module_list_unreadable(const Failure& failure) {
  return filled(
      "{cannot_be_read}: visits end with \"{never_installed}\"",
      {{"cannot_be_read", cannot_be_read(failure)}, {"never_installed", kNeverInstalled}});
}

std::string last_command_line_alone() {
  return filled("no menu text after this command line: visits end with \"{never_installed}\"",
                {{"never_installed", kNeverInstalled}});
}

std::string no_menu_text(std::string_view seen) {
  return filled("no menu text after this command line: players see \"{seen}\"", {{"seen", seen}});
}

std::string last_line_a_comment() {
  return filled("the last line, a comment, is read as a command line: players see \"{next}\"",
                {{"next", kNextPageLabel}});
}

std::string empty_command_line() {
  return filled("empty command line: the page stops before it");
}

std::string blank_command_line() {
  return filled("command line of blanks alone: picking it starts nothing");
}

std::string program_not_found(std::string_view program) {
  return filled("{program} not found", {{"program", program}});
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
        {{"seen", seen}});
  }
  return filled("empty menu text: players see \"{seen}\" in its place", {{"seen", seen}});
}

std::string menu_text_draws_nothing() {
  return filled("menu text draws nothing: players see an empty slot");
}

std::string entries_past_the_last() {
  return filled("entries after the 80th are not shown");
}

std::string case_twins_found(std::string_view opened, std::string_view directory,
                             std::string_view names, bool wrapper) {
  const std::initializer_list<Hole> holes = {
      {"opened", opened}, {"directory", directory}, {"names", names}};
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
    return filled("the group {group} and every user", {{"group", group}});
  }
  if (group_writes) return filled("the group {group}", {{"group", group}});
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
      {{"shown_as", shown_as},
       {"path", path},
       {"others", others},
       {"owner", owner},
       {"risk", what_they_can_do},
       {"mode", group_counts ? "go-w" : "o-w"}});
}

namespace {

std::string_view access_need_text(AccessNeed need) {
  switch (need) {
    case AccessNeed::reach_program_directory:
      return "the game cannot run the wrapper batch in the program directory, nor a visit read "
             "its files there";
    case AccessNeed::write_program_directory:
      return "a visit cannot write the node's launch batch there (a temporary file renamed over "
             "the old one), so every pick ends with \"{never_installed}\"";
    case AccessNeed::listing:
      return "the board spells {listed} in other capitals, found only by reading the "
             "directory's names";
    case AccessNeed::wrapper:
      return "the game cannot run it, so no visit starts";
    case AccessNeed::program:
      return "the wrapper batch cannot start it, so no visit starts";
    case AccessNeed::configuration:
      return "every visit ends at once with \"{never_installed}\"";
    case AccessNeed::module_list:
      return "every visit ends after the menu's header with \"{never_installed}\"";
    case AccessNeed::node_settings:
      return "a visit on its node keeps the default serial settings";
    case AccessNeed::launch_batch:
      return "the wrapper batch cannot run it after a visit on its node";
    case AccessNeed::reach_game_directory:
      return "a visit cannot read the drop files in the game directory";
    case AccessNeed::write_game_directory:
      return "a visit cannot write the drop file back there (a temporary file renamed over the "
             "old one), so every visit ends with \"{never_installed}\" and the minutes the "
             "player spent are not written back";
    case AccessNeed::drop_file:
      return "a visit on its node ends at once, the drop file not found";
    case AccessNeed::reach_log:
      return "a visit cannot reach the log's socket, and its log lines are lost";
    case AccessNeed::log_socket:
      return "a visit cannot send its log lines there, and they are lost";
  }
  return {};
}

std::string joined_with(const std::vector<std::string>& words, std::string_view between) {
  std::string text;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) text += between;
    text += words[i];
  }
  return text;
}

}  // namespace

std::string access_missing(std::string_view shown_as, std::string_view user,
                           std::span<const MissingRight> missing, std::string_view path,
                           std::string_view owner, std::string_view group, std::string_view mode,
                           std::string_view listed_for, std::string_view mend) {
  std::string rights;
  std::string whys;
  for (std::size_t i = 0; i < missing.size(); ++i) {
    if (i > 0) rights += i + 1 == missing.size() ? " or " : ", ";
    rights += missing[i].word;
    if (i > 0 && missing[i].need == missing[i - 1].need) continue;
    if (i > 0) whys += ", and ";
    whys += filled(access_need_text(missing[i].need),
                   {{"never_installed", kNeverInstalled}, {"listed", listed_for}});
  }
  return filled(
      "{shown_as}: the user {user} may not {rights} {path} (owner {owner}, group {group}, mode "
      "{mode}): {whys}; {mend}",
      {{"shown_as", shown_as},
       {"user", user},
       {"rights", rights},
       {"path", path},
       {"owner", owner},
       {"group", group},
       {"mode", mode},
       {"whys", whys},
       {"mend", mend}});
}

std::string replaced_in_sticky_directory(std::string_view shown_as, std::string_view user,
                                         std::string_view path, std::string_view owner,
                                         std::string_view mend) {
  return filled(
      "{shown_as}: {path} is the user {owner}'s in a sticky directory, where the user {user} may "
      "not replace it, so a visit cannot write it; {mend}",
      {{"shown_as", shown_as}, {"path", path}, {"owner", owner}, {"user", user}, {"mend", mend}});
}

std::string replaced_unreadable(std::string_view shown_as, std::string_view user,
                                std::string_view path, std::string_view mode,
                                std::string_view mend) {
  return filled(
      "{shown_as}: a visit replaces {path} by a file of its own with the same mode {mode}, which "
      "does not let the user {user}, then its owner, read it: the next visit cannot; {mend}",
      {{"shown_as", shown_as}, {"path", path}, {"user", user}, {"mode", mode}, {"mend", mend}});
}

std::string user_shown(const Account& account) {
  return account.name.empty() ? "with uid " + std::to_string(account.uid) : account.name;
}

std::string access_judged_for(const Account& account) {
  if (account.uid == 0) {
    return filled(
        "Access judged for root, who may read and write every file: for a door that the BBS runs "
        "as another user, run vantorix check --user NAME.");
  }
  std::vector<std::string> groups;
  for (const Account::Group& group : account.groups) {
    groups.push_back(group.name.empty() ? std::to_string(group.id) : group.name);
  }
  return filled(
      "Access judged for the user {user} (uid {uid}; groups {groups}) by owner, group and mode "
      "bits.",
      {{"user", user_shown(account)},
       {"uid", std::to_string(account.uid)},
       {"groups", joined_with(groups, ", ")}});
}

std::string acls_not_read(const std::vector<std::string>& paths) {
  return filled("ACLs not read: {paths} {have} one, judged by the mode bits alone.",
                {{"paths", listed_names(paths)}, {"have", paths.size() == 1 ? "has" : "have"}});
}

std::string log_destination(const LogDestination& log) {
  const std::initializer_list<Hole> holes = {{"socket", log.socket}};
  if (log.listening && log.named_by_variable) {
    return filled("Log: a visit's lines go to {socket}, the socket VANTORIX_LOG_SOCKET names.",
                  holes);
  }
  if (log.listening) return filled("Log: a visit's lines go to the system log at {socket}.", holes);
  if (log.named_by_variable) {
    return filled(
        "Log: nothing listens on {socket}, the socket VANTORIX_LOG_SOCKET names, so a visit's "
        "lines go nowhere; set VANTORIX_LOG_SOCKET to the socket a system log listens on, or "
        "unset it for /dev/log.",
        holes);
  }
  return filled(
      "Log: nothing listens on {socket}, so a visit's lines go nowhere; set VANTORIX_LOG_SOCKET "
      "to the socket a system log listens on.",
      holes);
}

std::string mode_text(std::uint32_t mode) {
  std::string text;
  for (int shift = 9; shift >= 0; shift -= 3)
    text += static_cast<char>('0' + ((mode >> shift) & 7));
  return text;
}

std::string shell_word(std::string_view text) {
  constexpr std::string_view kPlain =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_/.,:@%+=-";
  if (!text.empty() && text.find_first_not_of(kPlain) == std::string_view::npos) {
    return std::string(text);
  }
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

namespace {

constexpr std::string_view kCheckUsage =
    "usage: vantorix check [--user NAME] [--colour=auto|always|never]";

}  // namespace

std::string check_option_unknown(std::string_view word) {
  return filled("vantorix check: unknown option {word}\n{usage}",
                {{"word", word}, {"usage", kCheckUsage}});
}

std::string check_option_needs_value(std::string_view word, std::string_view value) {
  return filled("vantorix check: {word} needs {value}\n{usage}",
                {{"word", word}, {"value", value}, {"usage", kCheckUsage}});
}

std::string check_user_not_found(std::string_view user) {
  return filled("vantorix check: no user {user} in /etc/passwd\n{usage}",
                {{"user", user}, {"usage", kCheckUsage}});
}

std::string check_user_not_root(std::string_view user, std::string_view running) {
  return filled(
      "vantorix check: only root may judge the access of another user: run it as root, or as "
      "{user} (this runs as {running})\n{usage}",
      {{"user", user}, {"running", running}, {"usage", kCheckUsage}});
}

std::string problems_found(std::size_t count) {
  if (count == 0) return filled("No problems found.");
  if (count == 1) return filled("1 problem found.");
  return filled("{count} problems found.", {{"count", number(count)}});
}

}  // namespace vantorix
