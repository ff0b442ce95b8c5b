// A game directory the program cannot write in: the drop file is replaced by
// a rename there, so the visit ends telling that the drop file cannot be
// written and why, and one more line tells the operator which directory must
// be writable, and for whom. The directory is a small file system mounted
// read-only, which refuses even root.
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
#include "support/child_process.h"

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

}  // namespace
}  // namespace vantorix
