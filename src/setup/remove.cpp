// REMOVE: takes VANTORIX's entry out of the host game's module list and
// empties the configuration file, which marks the program as not installed.
//
// The other files (wrapper batch, module list, node settings) stay, so a
// later install finds the operator's module list as it was left.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "console/failure_report.h"
#include "console/screen_pieces.h"
#include "core/failure.h"
#include "core/files.h"
#include "core/log.h"
#include "core/text_conventions.h"
#include "setup/setup_commands.h"

namespace vantorix {
namespace {

constexpr std::string_view kRemoved = "Vantorix Removed!";
constexpr std::string_view kSadFace = "  :~(";

constexpr ScreenPiece kRemovedScreen[] = {
    {kLightGreen, kRemoved},
    {kWhite, kSadFace, 1},
};

void take_out_entry(FileSystem& files, const Configuration& configuration) {
  const std::string host_list = configuration.game_dir + std::string(kHostModuleListFile);
  // An install or remove of another program directory may change the list
  // at the same time; each has it alone from its read to its write.
  const std::unique_ptr<FileLock> host_list_lock = files.lock(host_list);
  const std::unique_ptr<FileWriter> list = prepared_lines(
      files, host_list, lines_without_entry(files.read_file(host_list), configuration.program_dir));
  // An empty configuration file, not a missing one: zero bytes.
  const std::unique_ptr<FileWriter> emptied =
      files.create(configuration.program_dir + std::string(kConfigurationFile));
  // One change: a list without the entry beside a configuration that still
  // says installed would make the next install refuse.
  files.commit_together(*list, *emptied);
}

// An install stopped between its two changes leaves the game's entry with no
// configuration to show a menu by. The wrapper batch, written before both,
// names that install's directories; where the game lists the entry and that
// program directory shows no install either, this remove finishes the board.
std::optional<Configuration> install_cut_short(FileReader& files, Log& log) {
  try {
    const std::optional<std::string> wrapper = files.read_file_if_present(kWrapperBatchFile);
    if (!wrapper) return std::nullopt;
    const std::optional<Configuration> directories = wrapper_batch_directories(*wrapper);
    if (!directories) return std::nullopt;
    const std::optional<std::string> recorded =
        files.read_file_if_present(directories->program_dir + std::string(kConfigurationFile));
    if (recorded) {
      LineReader configuration(*recorded);
      if (!configuration.at_end() && !configuration.read_line().empty() &&
          !configuration.at_end()) {
        return std::nullopt;  // an install that stands, not this directory's
      }
    }
    const std::string host_list = directories->game_dir + std::string(kHostModuleListFile);
    if (entry_text_lines(files.read_file(host_list), directories->program_dir).empty()) {
      return std::nullopt;
    }
    log.warning("remove: no install recorded, but " + spelt_on_disk(files, host_list) +
                " lists the entry of " + directories->program_dir +
                " (an install cut short): taking it out");
    return directories;
  } catch (const Failure&) {
    return std::nullopt;  // nothing to tell beyond what was not installed
  }
}

}  // namespace

bool run_remove(Console& console, FileSystem& files, Log& log) {
  const FileRead<Configuration> read = read_configuration(files, kConfigurationFile);
  Configuration configuration;
  if (const Failure* failure = read.failure()) {
    const std::optional<Configuration> cut_short = install_cut_short(files, log);
    if (!cut_short) {
      log.error("remove: not done: " + failure_account(*failure));
      show_local_message(console, kNeverInstalled);
      show_configuration_hint(console, files, *failure);
      return false;
    }
    configuration = *cut_short;
  } else {
    configuration = *read.content();
  }
  try {
    take_out_entry(files, configuration);
  } catch (const Failure& failure) {
    log.error("remove: not done: " + failure_account(failure));
    show_local_message(console, kNeverInstalled);
    show_drive_hint(console, files, failure.where());
    show_lock_file_hint(console, failure);
    return false;
  }
  log.info("remove: done");
  console.clear_screen();
  draw_local(console, kRemovedScreen);
  return true;
}

}  // namespace vantorix
