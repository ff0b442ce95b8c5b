// Every line CHECK reports, each built whole in check_messages.cpp from one
// text with named holes, so that a line seen on the screen is found there by
// its words. The report puts the file and line before each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/account.h"
#include "core/failure.h"
#include "setup/setup_commands.h"

namespace vantorix {

// --- any file ---------------------------------------------------------------
// Why a file cannot be read; one refused for its size says how large it is,
// since nothing else about it looks wrong.
std::string cannot_be_read(const Failure& failure);
std::string temporary_file_left(std::string_view path);

// --- the configuration --------------------------------------------------------
std::string configuration_not_found(std::string_view current_directory);
std::string configuration_too_short();
std::string directory_without_backslash(std::string_view directory, std::string_view example);

// --- the wrapper batch ----------------------------------------------------------
std::string wrapper_not_found();
std::string wrapper_runs_shared_launch_batch(std::string_view launch_batch);

// --- the game's module list ---------------------------------------------------
std::string entry_pair_missing(std::string_view entry);
std::string entry_pair_again(int first_line);
std::string entry_pair_past_room(int pair);

// --- the module list ------------------------------------------------------------
std::string module_list_unreadable(const Failure& failure);
std::string last_command_line_alone();
std::string no_menu_text(std::string_view seen);
std::string last_line_a_comment();
std::string empty_command_line();
std::string blank_command_line();
std::string program_not_found(std::string_view program);
std::string menu_text_like_command_line();
std::string menu_text_too_long(std::size_t bytes);
std::string unknown_colour_code(char code);
std::string menu_text_control_byte(unsigned byte);
std::string menu_text_too_wide(std::size_t columns, std::size_t screen_columns);
std::string empty_menu_text(std::string_view seen, bool hides_rest_of_page);
std::string menu_text_draws_nothing();
std::string entries_past_the_last();

// --- files beside the board's own, and who may write them -----------------------
// `wrapper`: the name is the wrapper batch, which the game runs; any other
// file of the board this program reads.
std::string case_twins_found(std::string_view opened, std::string_view directory,
                             std::string_view names, bool wrapper);

// Who may change what, besides a file's owner.
enum class WriteRisk { program_directory, game_directory, program_file };
// `others` is whom besides the owner the host lets write (see
// other_writers); `group_counts` whether the group is told to lose its
// rights too.
std::string written_by_others(std::string_view shown_as, std::string_view path,
                              std::string_view others, std::string_view owner, WriteRisk risk,
                              bool group_counts);
// "the group G", "every user", or both; "" for no one.
std::string other_writers(std::string_view group, bool group_writes, bool others_write);

// --- what a visit of the judged user cannot reach ------------------------------
// Why a visit needs a right: each tells what fails without it.
enum class AccessNeed {
  reach_program_directory,
  write_program_directory,
  listing,  // a name below found only by listing the directory
  wrapper,
  program,
  configuration,
  module_list,
  node_settings,
  launch_batch,
  reach_game_directory,
  write_game_directory,
  drop_file,
  reach_log,
  log_socket,
};
// One right a visit lacks: its word ("search", "read", "write", "run") and
// why it is needed.
struct MissingRight {
  std::string_view word;
  AccessNeed need;
};
// `listed_for` is the name found by listing, for AccessNeed::listing;
// `mend` the command that gives the rights.
std::string access_missing(std::string_view shown_as, std::string_view user,
                           std::span<const MissingRight> missing, std::string_view path,
                           std::string_view owner, std::string_view group, std::string_view mode,
                           std::string_view listed_for, std::string_view mend);
// A file a visit replaces in a sticky directory, where only its owner (or
// the directory's) may rename over it.
std::string replaced_in_sticky_directory(std::string_view shown_as, std::string_view user,
                                         std::string_view path, std::string_view owner,
                                         std::string_view mend);
// A file a visit replaces, keeping its mode, whose owner's bits do not let
// the user, its owner after the replace, read it.
std::string replaced_unreadable(std::string_view shown_as, std::string_view user,
                                std::string_view path, std::string_view mode,
                                std::string_view mend);
// The user as the access lines name it: its name, or "with uid N" for one
// the host's account list does not name.
std::string user_shown(const Account& account);
// Whom the access was judged for; for root, that a door run as another user
// needs that user named.
std::string access_judged_for(const Account& account);
std::string acls_not_read(const std::vector<std::string>& paths);
// Where a visit's log lines go, or that they go nowhere and what to set.
std::string log_destination(const LogDestination& log);
// A mode as chmod takes it: "0755".
std::string mode_text(std::uint32_t mode);
// A word as a shell takes it: as it is when it holds nothing the shell
// would act on, otherwise in single quotes.
std::string shell_word(std::string_view text);

// --- the words after CHECK -------------------------------------------------------
// Each ends with the check's usage.
std::string check_option_unknown(std::string_view word);
std::string check_option_needs_value(std::string_view word, std::string_view value);
std::string check_user_not_found(std::string_view user);
std::string check_user_not_root(std::string_view user, std::string_view running);

// --- the count at the end -----------------------------------------------------
std::string problems_found(std::size_t count);

}  // namespace vantorix
