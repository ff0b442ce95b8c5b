// INSTALL: asks for the program and game directories, checks that both
// programs are there, and hooks VANTORIX into the host game's module menu.
//
// Nothing is written until both directories are known good and no earlier
// install stands. The configuration file is written last: it is the mark of
// a finished install, so a run cut short by a write failure does not count.
#include <memory>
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

constexpr std::string_view kProgramPathPrompt = "VANTORIX Program Path: ";
constexpr std::string_view kGamePathPrompt = "Legend of the Red Dragon Path: ";
constexpr std::string_view kGameFile = "LORD.EXE";
constexpr std::string_view kNotFound = " not found!";
constexpr std::string_view kAlreadyInstalled = "VANTORIX already Installed!";
constexpr std::string_view kInstalled = "Vantorix Installed!";
constexpr std::string_view kSmile = "  :)";

constexpr ScreenPiece kInstalledScreen[] = {
    {kLightGreen, kInstalled},
    {kWhite, kSmile, 1},
};

std::string joined(std::string_view first, std::string_view second) {
  std::string text(first);
  text += second;
  return text;
}

// Upper case, ending with "\". Blanks stay: the operator may really mean them.
std::string directory_from_answer(std::string_view answer) {
  std::string directory = upper_case(answer);
  if (directory.empty() || directory.back() != '\\') directory += '\\';
  return directory;
}

std::string ask_directory(Console& console, std::string_view prompt) {
  const ScreenPiece question[] = {{kGreen, prompt}, {kLightGreen, ""}};
  draw_local(console, question);
  return directory_from_answer(console.read_typed_line());
}

// Whatever keeps a file from opening (missing, no such directory, a name the
// host cannot take) means it is not there.
bool can_open(FileReader& files, std::string_view name, Log& log) {
  try {
    files.probe(name);
    return true;
  } catch (const Failure& failure) {
    log.error("install: " + spelt_on_disk(files, name) +
              " cannot be opened: " + failure_account(failure));
    return false;
  }
}

// A file that is simply absent may be created; one that is there but cannot
// be read is the operator's and is never replaced by an empty one.
bool is_missing(FileReader& files, std::string_view name) {
  try {
    files.probe(name);
    return false;
  } catch (const Failure& failure) {
    return failure.kind() == FailureKind::file_not_found ||
           failure.kind() == FailureKind::path_not_found;
  }
}

// Whether the game's list still holds the entry of the install a filled
// configuration file records. A list that is not there holds none; one that
// cannot be read cannot tell, and the install is taken to stand.
bool entry_still_listed(FileReader& files, std::string_view configuration_name,
                        const Configuration& recorded, Log& log) {
  const std::string host_list = recorded.game_dir + std::string(kHostModuleListFile);
  std::string content;
  try {
    content = files.read_file(host_list);
  } catch (const Failure& failure) {
    if (failure.kind() != FailureKind::file_not_found) return true;
  }
  if (!entry_text_lines(content, recorded.program_dir).empty()) return true;
  log.warning("install: " + spelt_on_disk(files, configuration_name) + " shows an install, but " +
              spelt_on_disk(files, host_list) +
              " does not list its entry (a remove cut short): installed again");
  return false;
}

// An install stands when the configuration file's first line is filled and
// the game still lists its entry. Without the entry, the configuration is
// what a remove stopped between its two changes left: the game no longer
// offers the menu, and this install goes on to put it back.
bool already_installed(FileReader& files, std::string_view program_dir, Log& log) {
  const std::string name = joined(program_dir, in_capitals<kConfigurationFile>);
  std::string content;
  try {
    content = files.read_file(name);
  } catch (const Failure& failure) {
    // One that is there but cannot be read counts as no install, as an
    // absent one does; the sysop learns why.
    if (failure.kind() != FailureKind::file_not_found &&
        failure.kind() != FailureKind::path_not_found) {
      log.warning("install: " + spelt_on_disk(files, name) +
                  " unreadable, taken as no install: " + failure_account(failure));
    }
    return false;
  }
  LineReader configuration(std::move(content));
  if (configuration.at_end()) return false;
  Configuration recorded;
  recorded.program_dir = configuration.read_line();
  if (recorded.program_dir.empty()) return false;
  // A first line alone names no game list to look in.
  if (configuration.at_end()) return true;
  recorded.game_dir = configuration.read_line();
  return entry_still_listed(files, name, recorded, log);
}

// The host list with the entry pair at its end, written and not yet in
// place; nothing when the list holds the pair already (an install cut
// short after this step, then run again): the game would show it twice.
std::unique_ptr<FileWriter> prepared_entry(FileSystem& files, const std::string& host_list,
                                           std::string_view program_dir, Log& log) {
  const std::string content = files.read_file(host_list);
  if (holds_entry_pair(content, program_dir)) {
    log.info("install: " + spelt_on_disk(files, host_list) +
             " holds the entry pair already; not added again");
    return nullptr;
  }
  auto writer = files.create(host_list);
  writer->write(append_entry_pair(content, program_dir));
  return writer;
}

void end_with_message(Console& console, std::string_view first, std::string_view second = {}) {
  show_local_message(console, joined(first, second));
}

}  // namespace

bool run_install(Console& console, FileSystem& files, Log& log) {
  console.clear_screen();
  const std::string program_dir = ask_directory(console, kProgramPathPrompt);
  if (!can_open(files, joined(program_dir, kProgramFile), log)) {
    end_with_message(console, spelt_on_disk(files, joined(program_dir, kProgramFile)), kNotFound);
    show_drive_hint(console, files, program_dir);
    return false;
  }

  console.show_line("");
  const std::string game_dir = ask_directory(console, kGamePathPrompt);
  if (!can_open(files, joined(game_dir, kGameFile), log)) {
    end_with_message(console, spelt_on_disk(files, joined(game_dir, kGameFile)), kNotFound);
    show_drive_hint(console, files, game_dir);
    return false;
  }

  if (already_installed(files, program_dir, log)) {
    log.warning("install: refused: " +
                spelt_on_disk(files, joined(program_dir, in_capitals<kConfigurationFile>)) +
                " shows an install that stands");
    end_with_message(console, kAlreadyInstalled);
    return false;
  }

  // From here on a failure to write is not ours to handle: it goes to the
  // failure report with the configuration file still unwritten.
  const std::string host_list_probe = joined(game_dir, in_capitals<kHostModuleListFile>);
  // Another install or remove may change the host list at the same time:
  // from the probe to the append, the list is ours alone.
  std::unique_ptr<FileLock> host_list_lock = files.lock(host_list_probe);
  if (is_missing(files, host_list_probe)) files.create(host_list_probe)->commit();

  write_lines(files, joined(program_dir, kWrapperBatchFile),
              wrapper_batch_lines(program_dir, game_dir));

  // An existing module list holds the operator's entries; the template is
  // only for a directory that has none yet.
  const std::string module_list = joined(program_dir, kModuleListFile);
  if (is_missing(files, module_list)) write_lines(files, module_list, module_list_template());

  // The entry and the configuration file are one change: a signal between
  // the two would leave the game showing an entry of an install that does
  // not count, so both go in place together.
  const std::unique_ptr<FileWriter> entry =
      prepared_entry(files, joined(game_dir, kHostModuleListFile), program_dir, log);
  const std::unique_ptr<FileWriter> configuration = prepared_lines(
      files, joined(program_dir, kConfigurationFile), configuration_lines({program_dir, game_dir}));
  if (entry) {
    files.commit_together(*entry, *configuration);
  } else {
    configuration->commit();
  }
  host_list_lock.reset();

  log.info("install: done: program directory " + program_dir + ", game directory " + game_dir);
  console.clear_screen();
  draw_local(console, kInstalledScreen);
  return true;
}

}  // namespace vantorix
