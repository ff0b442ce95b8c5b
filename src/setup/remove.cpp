// REMOVE: takes VANTORIX's entry out of the host game's module list and
// empties the configuration file, which marks the program as not installed.
//
// The other files (wrapper batch, module list, node settings) stay, so a
// later install finds the operator's module list as it was left.
#include <string>
#include <string_view>

#include "console/failure_report.h"
#include "core/failure.h"
#include "core/files.h"
#include "setup/setup_commands.h"

namespace vantorix {
namespace {

constexpr int kMessageColour = 10;
constexpr int kFaceColour = 15;

constexpr std::string_view kNeverInstalled = "Vantorix was never installed!";
constexpr std::string_view kRemoved = "Vantorix Removed!";
constexpr std::string_view kSadFace = "  :~(";

void take_out_entry(FileSystem& files, const Configuration& configuration) {
  const std::string host_list = configuration.game_dir + std::string(kHostModuleListFile);
  write_lines(files, host_list,
              lines_without_entry(files.read_file(host_list), configuration.program_dir));
  // An empty configuration file, not a missing one: zero bytes.
  files.create(configuration.program_dir + std::string(kConfigurationFile))->commit();
}

void show_never_installed(Console& console) {
  console.clear_screen();
  console.set_colour(kMessageColour);
  console.show_line(kNeverInstalled);
}

}  // namespace

void run_remove(Console& console, FileSystem& files) {
  Configuration configuration;
  try {
    configuration = read_configuration(files, kConfigurationFile);
  } catch (const Failure& failure) {
    show_never_installed(console);
    show_configuration_hint(console, files, failure);
    return;
  }
  try {
    take_out_entry(files, configuration);
  } catch (const Failure& failure) {
    show_never_installed(console);
    show_drive_hint(console, files, failure.where());
    return;
  }
  console.clear_screen();
  console.set_colour(kMessageColour);
  console.show(kRemoved);
  console.set_colour(kFaceColour);
  console.show_line(kSadFace);
}

}  // namespace vantorix
