// CHECK: shows the menu's pages as a player sees them, whom access was judged
// for and where the log goes, then each problem on one line, file and line
// first ("4THPARTY.DAT line 7: no menu text after this command line: ...").
// Its exit code says whether anything was found, for a script after each
// edit; it writes nothing and waits for no key.
//
// This file checks the installation's files (configuration, wrapper batch,
// game's module list, leftovers, case twins, who may write the board);
// check_module_list.cpp the module list and pages, check_access.cpp a user's
// reach, check_messages.cpp every line shown.
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "core/dos_names.h"
#include "core/failure.h"
#include "core/files.h"
#include "core/text_conventions.h"
#include "setup/check_messages.h"
#include "setup/check_parts.h"
#include "setup/setup_commands.h"

namespace vantorix {
namespace {

// How the report names temporary files left in the board's directories.
constexpr std::string_view kLeftoverShownAs = "TEMPORARY FILE";

// A directory text is joined to file names as it stands: edited by hand
// without its closing "\", it runs into every name.
void check_directory_end(std::string_view directory, std::string_view example, int line,
                         FileProblems& problems) {
  if (directory.empty() || directory.back() == '\\') return;
  problems.add(line, directory_without_backslash(directory, example));
}

std::optional<Configuration> check_configuration(FileReader& files, FileProblems& problems) {
  const FileRead<Configuration> read = read_configuration(files, kConfigurationFile);
  if (const Failure* failure = read.failure()) {
    if (failure->kind() == FailureKind::file_not_found) {
      problems.add(0, configuration_not_found(files.current_directory()));
    } else if (failure->kind() == FailureKind::input_past_end) {
      problems.add(0, configuration_too_short());
    } else {
      problems.add(0, cannot_be_read(*failure));
    }
    return std::nullopt;
  }
  const Configuration& configuration = *read.content();
  unmapped(files, problems, 1, configuration.program_dir);
  unmapped(files, problems, 2, configuration.game_dir);
  check_directory_end(configuration.program_dir, kModuleListFile, 1, problems);
  check_directory_end(configuration.game_dir, kHostModuleListFile, 2, problems);
  return configuration;
}

void check_wrapper_batch(FileReader& files, const Configuration& configuration,
                         FileProblems& problems) {
  try {
    files.probe(joined(configuration.program_dir, kWrapperBatchFile));
  } catch (const Failure& failure) {
    // Only a batch that is not there is missing; one the host refuses to
    // open is there, and the operator must fix its rights instead.
    const bool missing = failure.kind() == FailureKind::file_not_found ||
                         failure.kind() == FailureKind::path_not_found;
    problems.add(0, missing ? wrapper_not_found() : cannot_be_read(failure));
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
    return;  // a batch that cannot be opened is told by check_wrapper_batch
  }
  if (!content || launch_batch_kind(*content) != LaunchBatchKind::shared) return;
  const std::string shared = upper_case(kSharedLaunchBatchFile);
  LineReader reader(std::move(*content));
  for (int number = 1; !reader.at_end(); ++number) {
    if (upper_case(reader.read_line()).find(shared) != std::string::npos) {
      problems.add(number, wrapper_runs_shared_launch_batch(shared));
      return;
    }
  }
}

// The entry pair more than once: the game's menu shows it each time.
void check_entry_once(const std::vector<int>& entry_lines, FileProblems& problems) {
  for (std::size_t i = 1; i < entry_lines.size(); ++i) {
    problems.add(entry_lines[i], entry_pair_again(entry_lines[0]));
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
    problems.add(at.command_line_at[static_cast<std::size_t>(pair)], entry_pair_past_room(pair));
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
    problems.add(0, entry_pair_missing(entry_text(configuration.program_dir)));
    return;
  }
  check_entry_once(entry_lines, problems);
  check_entry_within_room(content, entry_text(configuration.program_dir), problems);
}

// Temporary files of runs that were killed between writing and putting the
// file in place: they do no harm, but the operator sees them in the
// directory and may wonder.
void check_leftovers(FileReader& files, std::string_view directory, FileProblems& problems) {
  std::vector<std::string> leftovers;
  try {
    leftovers = files.stale_temporary_files(directory);
  } catch (const Failure&) {
    // A directory that cannot be reached: the read of the module list in it
    // has told why.
    return;
  }
  for (const std::string& name : leftovers) {
    problems.add(0, temporary_file_left(joined(directory, name)));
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
      problems.push_back(case_twins_found(opened, where, listed_names(group), wrapper));
    }
  }
}

// The host's entry of a file or directory of the board; nothing for one the
// host cannot reach, as the board's reads tell why.
std::optional<FileReader::HostEntry> reached_entry(FileReader& files, std::string_view name) {
  try {
    return files.host_entry(name);
  } catch (const Failure&) {
    return std::nullopt;
  }
}

// Who besides its owner may write a file or directory; a group counts only
// where `group_counts`.
void check_write_access(FileReader& files, std::string_view name, const std::string& shown_as,
                        bool group_counts, WriteRisk risk, std::vector<std::string>& problems) {
  const std::optional<FileReader::HostEntry> entry = reached_entry(files, name);
  if (!entry) return;
  const std::string who =
      other_writers(entry->group, group_counts && entry->group_writable, entry->others_writable);
  if (who.empty()) return;
  problems.push_back(
      written_by_others(shown_as, entry->path, who, entry->owner, risk, group_counts));
}

// As a login daemon refuses keys that other users could have changed: the
// program directory and the files that decide what the door runs must be
// writable by their owner alone, or any user who may write them runs a
// command of theirs as the door's user. A game directory shared with a
// group on purpose is no problem; one that every user may write is.
void check_board_write_access(FileReader& files, const Configuration& configuration,
                              std::vector<std::string>& problems) {
  const std::string& program_dir = configuration.program_dir;
  check_write_access(files, program_dir, program_dir, true, WriteRisk::program_directory, problems);
  const std::optional<FileReader::HostEntry> program = reached_entry(files, program_dir);
  const std::optional<FileReader::HostEntry> game = reached_entry(files, configuration.game_dir);
  if (!program || !game || program->path != game->path) {
    check_write_access(files, configuration.game_dir, configuration.game_dir, false,
                       WriteRisk::game_directory, problems);
  }
  const std::string program_files[] = {
      joined(program_dir, kProgramFile), joined(program_dir, kWrapperBatchFile),
      joined(program_dir, kModuleListFile), std::string(kConfigurationFile)};
  for (const std::string& name : program_files) {
    check_write_access(files, name, name_on_disk(files, name, name), true, WriteRisk::program_file,
                       problems);
  }
}

// The console as the report draws on it where no colours are wanted: every
// colour set is dropped, everything else goes through.
class WithoutColours final : public Console {
 public:
  explicit WithoutColours(Console& console) : console_(console) {}
  void clear_screen() override { console_.clear_screen(); }
  void set_colour(int) override {}
  void show(std::string_view text) override { console_.show(text); }
  void show_line(std::string_view text) override { console_.show_line(text); }
  void beep() override { console_.beep(); }
  std::string poll_key() override { return console_.poll_key(); }
  char wait_key() override { return console_.wait_key(); }
  std::string read_typed_line() override { return console_.read_typed_line(); }
  void discard_pending_keys() override { console_.discard_pending_keys(); }
  void flush_screen() override { console_.flush_screen(); }

 private:
  Console& console_;
};

}  // namespace

int run_check(Console& screen, FileReader& files, const CheckOptions& options) {
  WithoutColours plain(screen);
  Console& console = options.colours ? screen : static_cast<Console&>(plain);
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
  std::vector<ShownPage> pages;
  if (configuration) {
    check_module_list(files, *configuration, pages, module_list_problems);
    check_wrapper_batch(files, *configuration, wrapper_problems);
    check_wrapper_launch_batch(files, *configuration, wrapper_problems);
    check_host_list(files, *configuration, host_list_problems);
    check_leftovers(files, configuration->program_dir, leftover_problems);
    check_leftovers(files, configuration->game_dir, leftover_problems);
  }

  for (const FileProblems* problems :
       {&configuration_problems, &wrapper_problems, &host_list_problems, &module_list_problems,
        &leftover_problems}) {
    problems->append_to(lines);
  }
  check_case_twins(files, configuration, lines);
  std::vector<std::string> notes;
  if (configuration) {
    check_board_write_access(files, *configuration, lines);
    if (options.account) {
      check_access(files, *configuration, *options.account, options.log, lines, notes);
    }
  }
  if (options.log) notes.push_back(log_destination(*options.log));
  const std::size_t problem_count = lines.size();

  draw_pages(console, pages);
  console.set_colour(kReportColour);
  for (const std::string& line : notes) console.show_line(line);
  for (const std::string& line : lines) console.show_line(line);
  console.show_line(problems_found(problem_count));
  return problem_count == 0 ? 0 : 1;
}

}  // namespace vantorix
