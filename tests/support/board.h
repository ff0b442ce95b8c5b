// The board the end-to-end tests run the built program in: a temporary
// directory that stands for drive C: (VANTORIX_DRIVE_C), with the program
// directory C:\DOORS\MENU and the game directory C:\LORD. Paths given to it
// are relative to the drive, with "/" between names.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "testing/drop_file.h"

namespace vantorix::e2e {

inline constexpr const char* kProgramFolder = "DOORS/MENU";
inline constexpr const char* kGameFolder = "LORD";
// The same two directories made in lower case, as a sysop on Linux may make
// them, and the answers to Install's questions that name them so: the
// program must find them whatever the case.
inline constexpr const char* kLowerProgramFolder = "doors/menu";
inline constexpr const char* kLowerGameFolder = "lord";
inline constexpr const char* kLowerCaseAnswers = "c:\\doors\\menu\nc:\\lord\n";
// The batch a visit that ends without a pick leaves for the wrapper to run.
inline constexpr const char* kQuitBatch = "CD C:\\DOORS\\MENU\\.\r\n";

// `count` entries "C:\LORD\IGM\MOD<i>.EXE *" named "Module <i>", CR LF ended.
std::string igm_modules(int count);

class Board {
 public:
  // The two directories, empty: nothing installed yet.
  Board();
  // The door installed, with `modules` as its module list (see install).
  explicit Board(const std::string& modules);
  Board(const Board&) = delete;
  Board& operator=(const Board&) = delete;

  // The directory standing for drive C:, with symbolic links resolved, so
  // that it is the path the program finds for its current directory.
  const std::string& drive() const { return drive_; }
  std::string file(const std::string& relative) const { return drive_ + "/" + relative; }
  std::string program_dir() const { return file(kProgramFolder); }
  void write(const std::string& relative, const std::string& content) const;
  std::string read(const std::string& relative) const;
  bool exists(const std::string& relative) const;

  // The door set up by hand as Install leaves it: the configuration file
  // naming C:\DOORS\MENU\ and C:\LORD\, and `modules` as the module list.
  void install(const std::string& modules) const;
  // The drop file the game leaves for a node, and what it holds now.
  static std::string drop_name(const std::string& node);
  void write_drop(const std::string& node, const testing::DropFile& drop) const;
  std::string drop(const std::string& node) const;
  // The node's own launch batch, "<none>" when there is none.
  std::string batch(const std::string& node) const;
  // The launch batch in the program directory whatever its name, "<none>"
  // when there is none.
  std::string any_launch_batch() const;

  // Every file below the drive with its content, to show what a run wrote.
  std::map<std::string, std::string> files() const;

  // What the program needs of its environment: the drive, and UTC.
  std::map<std::string, std::string> environment() const;
  // The door's run for the node in the program directory, the player's line
  // on `com1` (a device path, "stdio", "fd:K"; empty: no mapping) and no
  // other port mapped.
  ChildOptions visit(const std::string& node, const std::string& com1 = "") const;

 private:
  TempDir dir_;
  std::string drive_;
};

}  // namespace vantorix::e2e
