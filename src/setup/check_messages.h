// Every line CHECK reports, each built whole in check_messages.cpp from one
// text with named holes, so that a line seen on the screen is found there by
// its words. The report puts the file and line before each.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/failure.h"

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

// --- the count at the end -----------------------------------------------------
std::string problems_found(std::size_t count);

}  // namespace vantorix
