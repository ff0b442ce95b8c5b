// A game directory the program cannot write in: the drop file is replaced by
// a rename there, so the visit ends telling that the drop file cannot be
// written and why, and one more line tells the operator which directory must
// be writable, and for whom. The directory is a small file system mounted
// read-only, which refuses even root. Run as root, a directory on the way
// that is another user's link to root's directory is not written through,
// and the line says so.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/files.h"
#include "support/board.h"
#include "support/child_process.h"
#include "testing/drop_file.h"

namespace vantorix {
namespace {

using e2e::Child;
using e2e::ChildOptions;
using e2e::program_path;
using e2e::TempDir;

class ReadOnlyGameDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    board.write("c/DOORS/MENU/vantorix.cfg", "C:\\DOORS\\MENU\\\r\nC:\\LORD\\\r\n");
    board.write("c/DOORS/MENU/4thparty.dat", "C:\\LORD\\GARDEN.EXE *\r\nThe Garden\r\n");
    std::filesystem::create_directories(board.file("c/LORD"));
    game_dir_ = board.file("c/LORD");
    if (::mount("tmpfs", game_dir_.c_str(), "tmpfs", 0, "size=64k") != 0) {
      GTEST_SKIP() << "cannot mount a tmpfs here (errno " << errno << ")";
    }
    mounted_ = true;
    std::string drop;
    for (int line = 1; line <= kDropLinesRead; ++line) {
      drop += (line == kDropMinutesLine ? "30" : "0") + std::string("\r\n");
    }
    board.write("c/LORD/INFO.7", drop);
    ASSERT_EQ(::mount("tmpfs", game_dir_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr), 0)
        << "errno " << errno;
  }

  void TearDown() override {
    if (mounted_ && ::umount(game_dir_.c_str()) != 0) ::umount2(game_dir_.c_str(), MNT_DETACH);
  }

  TempDir board;
  std::string game_dir_;
  bool mounted_ = false;
};

TEST_F(ReadOnlyGameDirectory, TheMessageIsFollowedByTheDirectoryAndTheUser) {
  ChildOptions options;
  options.argv = {program_path("vantorix"), "7"};
  options.env = {{"VANTORIX_DRIVE_C", board.file("c")}};
  options.unset_env = {"VANTORIX_COM1"};
  options.cwd = board.file("c/DOORS/MENU");
  Child visit = Child::spawn_piped(options, "Q");
  EXPECT_EQ(visit.wait(), 0);

  char real[PATH_MAX];
  ASSERT_NE(::realpath(game_dir_.c_str(), real), nullptr);
  const passwd* user = ::getpwuid(::geteuid());
  ASSERT_NE(user, nullptr);
  const std::string output = visit.output();
  const std::size_t message = output.rfind('\f');
  ASSERT_NE(message, std::string::npos) << output;
  EXPECT_EQ(output.substr(message),
            "\fC:\\LORD\\INFO.7 cannot be written: Permission denied\nMake " + std::string(real) +
                " writable for user " + user->pw_name +
                ": files there are replaced by a new file renamed over the old\n");
  // The game's drop file stands as it was.
  EXPECT_EQ(board.read("c/LORD/INFO.7").substr(0, 8), "0\r\n0\r\n0\r");
}

// Links of user nobody into root's directory: C:\LORD2 as the game directory,
// C:\DOORS\MENU as the program directory, or the drop file itself. The drop
// file (or the launch batch) there is not written, and the line after the
// message names the link, why it is not followed and what to do.
TEST(ForeignLinkOnTheWay, AsRootIsNotWrittenThroughAndTheScreenSaysWhy) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to lay out a link of user nobody";
  const passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  enum class Link { game_directory, program_directory, drop_file };
  for (const Link where : {Link::game_directory, Link::program_directory, Link::drop_file}) {
    SCOPED_TRACE(where == Link::game_directory      ? "the game directory"
                 : where == Link::program_directory ? "the program directory"
                                                    : "the drop file");
    e2e::Board board;
    TempDir roots;
    char real[PATH_MAX];
    ASSERT_NE(::realpath(roots.path().c_str(), real), nullptr);
    std::string target = real;
    testing::DropFile drop;
    drop.port = "0";
    const std::string modules = "C:\\LORD\\GARDEN.EXE *\r\nThe Garden\r\n";
    std::string link;
    if (where == Link::program_directory) {
      std::filesystem::remove(board.file("DOORS/MENU"));
      roots.write("vantorix.cfg", "C:\\DOORS\\MENU\\\r\nC:\\LORD\\\r\n");
      roots.write("4THPARTY.DAT", modules);
      board.write_drop("7", drop);
      link = board.file("DOORS/MENU");
    } else {
      const bool own_directory = where == Link::game_directory;
      board.write("DOORS/MENU/vantorix.cfg", std::string("C:\\DOORS\\MENU\\\r\nC:\\") +
                                                 (own_directory ? "LORD2" : "LORD") + "\\\r\n");
      board.write("DOORS/MENU/4THPARTY.DAT", modules);
      roots.write("INFO.7", drop.text());
      link = board.file(own_directory ? "LORD2" : "LORD/INFO.7");
      if (!own_directory) target += "/INFO.7";
    }
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    ASSERT_EQ(::lchown(link.c_str(), nobody->pw_uid, static_cast<gid_t>(-1)), 0);

    Child visit = Child::spawn_piped(board.visit("7"), "Q");
    EXPECT_EQ(visit.wait(), 0);
    const std::string output = visit.output();
    const std::size_t message = output.rfind('\f');
    ASSERT_NE(message, std::string::npos) << output;
    const std::string what = where == Link::drop_file ? "file" : "directory";
    // A drop file not written is told by its name; the launch batch by the
    // fixed message.
    const std::string first = where == Link::program_directory ? "Vantorix was never installed!"
                              : where == Link::game_directory
                                  ? "C:\\LORD2\\INFO.7 cannot be written: Permission denied"
                                  : "C:\\LORD\\INFO.7 cannot be written: Permission denied";
    EXPECT_EQ(output.substr(message),
              "\f" + first + "\n" + link + " is a link of user nobody to a " + what +
                  " of user root, and run as root the door follows a link only when it is root's "
                  "or its target owner's: give it to root (chown -h root " +
                  link + ") or put the " + what + " itself in its place\n");
    // Nothing written in root's directory.
    if (where != Link::program_directory) {
      EXPECT_EQ(roots.read("INFO.7"), drop.text());
    }
    EXPECT_FALSE(roots.exists("!IGM7.BAT"));
  }
}

}  // namespace
}  // namespace vantorix
