// Directories of vantorix.cfg written from the root, without a drive
// ("\LORD\"): a visit, config and remove take them on the drive the program
// runs on, as DOS does, and never as a place at the host's own root. The
// place outside the board is a directory of its own, which a directory text
// spelling its host path would reach if rooted names went to the host's
// root.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "support/board.h"
#include "support/child_process.h"
#include "testing/drop_file.h"

namespace vantorix {
namespace {

using namespace std::chrono_literals;
using e2e::Child;
using e2e::ChildOptions;
using e2e::program_path;
using e2e::TempDir;

// The host path of a directory in DOS spelling, ending with "\".
std::string rooted_spelling(const std::string& host_path) {
  std::string name = host_path + "/";
  std::replace(name.begin(), name.end(), '/', '\\');
  return name;
}

std::string real_path(const std::string& path) {
  char resolved[PATH_MAX];
  return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
}

// A file's content, "<none>" when it is not there.
template <typename Directory>
std::string content(const Directory& directory, const std::string& relative) {
  return directory.exists(relative) ? directory.read(relative) : "<none>";
}

testing::DropFile local_drop() {
  testing::DropFile drop;
  drop.port = "0";
  drop.graphics = "0";
  return drop;
}

struct Command {
  std::vector<std::string> arguments;
  std::string keys;
};

TEST(RootedNames, AreOnTheProgramsDriveAndNeverAtTheHostsRoot) {
  // config: node 1, Y, then IRQ 4, 8 bits, no parity, 1 stop bit, no handshake.
  const Command visit{{"1"}, "Q"};
  const Command config{{"config"}, "1\nY4\n8\n0\n1\n0\n"};
  const Command remove{{"remove"}, ""};
  struct Case {
    const char* what;
    Command command;
    bool program_dir_rooted;  // else the game directory
    bool at_outside;          // the rooted name spells the outside directory's host path
    const char* shown;        // on the local screen
    int status;
    // What the run wrote on the board, when the name is on drive C:.
    std::function<void(const e2e::Board&)> check;
  };
  const Case cases[] = {
      {"visit, game directory \\LORD\\", visit, false, false, "Whats your pleasure?", 0,
       [](const e2e::Board& board) { EXPECT_EQ(board.drop("1"), local_drop().rewritten("30")); }},
      {"visit, game directory at the outside's host path", visit, false, true, "INFO.1 not found!",
       0, [](const e2e::Board& board) { EXPECT_EQ(board.drop("1"), local_drop().text()); }},
      {"config, program directory \\DOORS\\MENU\\", config, true, false,
       "Node 001 configuration file complete!", 0,
       [](const e2e::Board& board) {
         EXPECT_EQ(content(board, "DOORS/MENU/vantorix.001"), "4\r\n8\r\n0\r\n1\r\n0\r\n");
       }},
      {"config, program directory at the outside's host path", config, true, true,
       "Vantorix was never installed!", 1,
       [](const e2e::Board& board) { EXPECT_FALSE(board.exists("DOORS/MENU/vantorix.001")); }},
      {"remove, program directory \\DOORS\\MENU\\", remove, true, false, "Vantorix Removed!", 0,
       [](const e2e::Board& board) {
         EXPECT_EQ(content(board, "DOORS/MENU/vantorix.cfg"), "");
         EXPECT_EQ(board.read("LORD/3RDPARTY.DAT"), "");
       }},
      {"remove, program directory at the outside's host path", remove, true, true,
       "Vantorix was never installed!", 1,
       [](const e2e::Board& board) { EXPECT_NE(board.read("LORD/3RDPARTY.DAT"), ""); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    e2e::Board board("C:\\LORD\\GARDEN.EXE *\r\nThe Garden\r\n");
    TempDir outside;
    const std::string outside_dir = real_path(outside.path());
    const std::string outside_name = rooted_spelling(outside_dir);
    const std::string program_dir = c.program_dir_rooted
                                        ? (c.at_outside ? outside_name : "\\DOORS\\MENU\\")
                                        : "C:\\DOORS\\MENU\\";
    const std::string game_dir =
        c.program_dir_rooted ? "C:\\LORD\\" : (c.at_outside ? outside_name : "\\LORD\\");
    board.write("DOORS/MENU/vantorix.cfg", program_dir + "\r\n" + game_dir + "\r\n");
    board.write_drop("1", local_drop());
    board.write("LORD/3RDPARTY.DAT",
                "CALL " + program_dir + "VANTORIX.BAT *\r\n`%More Other Places\r\n");
    // What the outside holds, as the board's directories would.
    outside.write("INFO.1", local_drop().text());
    outside.write("4thparty.dat", "C:\\LORD\\GARDEN.EXE *\r\nThe Garden\r\n");
    outside.write("vantorix.cfg", "outside\r\n");

    ChildOptions options = board.visit("1");
    options.argv = {program_path("vantorix")};
    options.argv.insert(options.argv.end(), c.command.arguments.begin(), c.command.arguments.end());
    Child child = Child::spawn_piped(options, c.command.keys);
    EXPECT_EQ(child.wait(30s), c.status);
    EXPECT_NE(child.output().find(c.shown), std::string::npos) << child.output();
    if (c.at_outside) {
      EXPECT_EQ(content(outside, "INFO.1"), local_drop().text());
      EXPECT_EQ(content(outside, "vantorix.cfg"), "outside\r\n");
      EXPECT_FALSE(outside.exists("vantorix.001"));
    }
    c.check(board);
  }
}

}  // namespace
}  // namespace vantorix
