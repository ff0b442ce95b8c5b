/*
 * Lays out a temporary directory as the drive a door sees and describes a run of the program
 * against it. The constructor makes the folders, then install and write_drop put files in them
 * through the TempDir. visit starts nothing itself: it returns ChildOptions for the caller to
 * spawn, and once that child has ended, drop, batch and files show what it left on disk.
 */
#include "support/board.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <cctype>
#include <climits>
#include <stdexcept>

#include "core/files.h"
#include "support/board_files.h"

namespace vantorix::e2e {

// Two lines per module, numbered from 1, so a count of 2 gives four lines; 0 or less gives an
// empty string.
std::string igm_modules(int count) {
  std::vector<std::string> lines;
  for (int entry = 1; entry <= count; ++entry) {
    lines.push_back("C:\\LORD\\IGM\\MOD" + std::to_string(entry) + ".EXE *");
    lines.push_back("Module " + std::to_string(entry));
  }
  return crlf_joined(lines);
}

Board::Board() {
  char resolved[PATH_MAX];
  if (::realpath(dir_.path().c_str(), resolved) == nullptr) throw std::runtime_error("realpath");
  drive_ = resolved;
  // Parents come first, since mkdir makes one level at a time: DOORS must exist before DOORS/MENU.
  for (const std::string directory : {"DOORS", kProgramFolder, kGameFolder}) {
    if (::mkdir(file(directory).c_str(), 0777) != 0) {
      throw std::runtime_error("mkdir " + directory);
    }
  }
}

Board::Board(const std::string& modules) : Board() {
  install(modules);
}

void Board::write(const std::string& relative, const std::string& content) const {
  dir_.write(relative, content);
}
std::string Board::read(const std::string& relative) const {
  return dir_.read(relative);
}
bool Board::exists(const std::string& relative) const {
  return dir_.exists(relative);
}

void Board::install(const std::string& modules) const {
  write(std::string(kProgramFolder) + "/vantorix.cfg", "C:\\DOORS\\MENU\\\r\nC:\\LORD\\\r\n");
  write(std::string(kProgramFolder) + "/4THPARTY.DAT", modules);
}

std::string Board::drop_name(const std::string& node) {
  return std::string(kGameFolder) + "/INFO." + node;
}
void Board::write_drop(const std::string& node, const testing::DropFile& drop) const {
  write(drop_name(node), drop.text());
}
std::string Board::drop(const std::string& node) const {
  return read(drop_name(node));
}

std::string Board::batch(const std::string& node) const {
  const std::string name = std::string(kProgramFolder) + "/" + node_launch_batch_file(node);
  // read throws for a missing file, so exists is asked first.
  return exists(name) ? read(name) : "<none>";
}

// Searches subfolders too; of several matches, the first in the map's path order is returned.
std::string Board::any_launch_batch() const {
  for (const auto& [path, content] : tree(program_dir())) {
    std::string upper = path;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (upper.ends_with(".BAT")) return content;
  }
  return "<none>";
}

std::map<std::string, std::string> Board::files() const {
  return tree(drive_);
}

std::map<std::string, std::string> Board::environment() const {
  return {{"VANTORIX_DRIVE_C", drive_}, {"TZ", "UTC"}};
}

ChildOptions Board::visit(const std::string& node, const std::string& com1) const {
  ChildOptions options;
  options.argv = {program_path("vantorix"), node};
  options.env = environment();
  // The child inherits the test's own environment, so port mappings set there must be removed by
  // name or they would reach the program.
  options.unset_env = {"VANTORIX_COM2", "VANTORIX_COM3", "VANTORIX_COM4"};
  if (com1.empty()) {
    options.unset_env.push_back("VANTORIX_COM1");
  } else {
    options.env["VANTORIX_COM1"] = com1;
  }
  options.cwd = program_dir();
  return options;
}

}  // namespace vantorix::e2e
