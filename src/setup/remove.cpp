// REMOVE: takes VANTORIX's entry out of the host game's module list and
// empties the configuration file, which marks the program as not installed.
//
// The other files (wrapper batch, module list, node settings) stay, so a
// later install finds the operator's module list as it was left.
#include <memory>
#include <string>
#include <string_view>

#include "console/failure_report.h"
#include "console/screen_pieces.h"
#include "core/failure.h"
#include "core/files.h"
#include "core/log.h"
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

}  // namespace

bool run_remove(Console& console, FileSystem& files, Log& log) {
  Configuration configuration;
  try {
    configuration = read_configuration(files, kConfigurationFile);
  } catch (const Failure& failure) {
    log.error("remove: not done: " + failure_account(failure));
    show_local_message(console, kNeverInstalled);
    show_configuration_hint(console, files, failure);
    return false;
  }
  try {
    take_out_entry(files, configuration);
  } catch (const Failure& failure) {
    log.error("remove: not done: " + failure_account(failure));
    show_local_message(console, kNeverInstalled);
    show_drive_hint(console, files, failure.where());
    return false;
  }
  log.info("remove: done");
  console.clear_screen();
  draw_local(console, kRemovedScreen);
  return true;
}

}  // namespace vantorix
