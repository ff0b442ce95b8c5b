// CHECK run through the built program on a board of temporary directories
// mapped as drive C:, its output piped: the whole report on a good board and
// on a broken one, the exit code, and no key waited for. Also one hint line
// of a setup command, end to end.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "support/child_process.h"

namespace vantorix {
namespace {

using e2e::Child;
using e2e::ChildOptions;
using e2e::program_path;
using e2e::TempDir;

constexpr const char* kRule = "-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-";

class CheckBoard : public ::testing::Test {
 protected:
  void SetUp() override {
    board.write("doors/menu/vantorix", "stand-in for the program\n");
    board.write("doors/menu/vantorix.cfg", "C:\\DOORS\\MENU\\\r\nC:\\LORD\\\r\n");
    board.write("doors/menu/vantorix.bat", "wrapper\r\n");
    board.write("lord/lord", "stand-in for the game\n");
    board.write("lord/4th/inn", "a module, found as INN.EXE\n");
    board.write("lord/3rdparty.dat",
                "CALL C:\\DOORS\\MENU\\VANTORIX.BAT *\r\n`%More Other Places\r\n");
  }

  struct Result {
    int status;
    std::string output;
  };
  // Standard input stays open: a run that waited for a key would time out.
  Result run(const std::vector<std::string>& arguments, const std::string& keys = "",
             bool keep_input_open = true) const {
    ChildOptions options;
    options.argv = {program_path("vantorix")};
    options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
    options.env = {{"VANTORIX_DRIVE_C", board.path()}};
    options.unset_env = {"VANTORIX_DRIVE_D"};
    options.cwd = board.file("doors/menu");
    Child child = Child::spawn_piped(options, keys, keep_input_open);
    const int status = child.wait(std::chrono::seconds(20));
    return {status, child.output()};
  }

  TempDir board;
};

TEST_F(CheckBoard, AGoodBoardShowsItsPageAndExitsZero) {
  board.write("doors/menu/4thparty.dat",
              ";modules\r\nCALL C:\\LORD\\4TH\\INN.EXE *\r\n`9The `%Inn\r\n");
  const Result check = run({"check"});
  EXPECT_EQ(check.status, 0);
  EXPECT_EQ(check.output, std::string("Page 1 of 1\n  Other Options\n") + kRule +
                              "\n  (1) The Inn\n\n  Whats your pleasure? : [Q] :\n\n"
                              "No problems found.\n");
}

TEST_F(CheckBoard, ABrokenBoardListsEveryProblemAndExitsOne) {
  board.write("doors/menu/4thparty.dat",
              "C:\\LORD\\4TH\\INN.EXE *\r\n"
              "C:\\LORD\\4TH\\INN.EXE *\r\n"
              "`9Lost\r\n"
              "D:\\GAMES\\FAR.EXE *\r\n"
              "`yFar\r\n");
  board.write("lord/3rdparty.dat", "CALL C:\\LORD\\OTHER.EXE *\r\n`2Other\r\n");
  const Result check = run({"check"});
  EXPECT_EQ(check.status, 1);
  EXPECT_EQ(check.output,
            std::string("Page 1 of 1\n  Other Options\n") + kRule +
                "\n  (1) C:\\LORD\\4TH\\INN.EXE *\n  (2) D:\\GAMES\\FAR.EXE *\n"
                "  (3) More Other Places\n\n"
                "  Whats your pleasure? : [Q] :\n\n"
                "3rdparty.dat: no line \"CALL C:\\DOORS\\MENU\\VANTORIX.BAT *\": the game does "
                "not offer this menu\n"
                "4thparty.dat line 2: looks like a command line where a menu text belongs: is a "
                "line missing above?\n"
                "4thparty.dat line 3: C:\\LORD\\`9Lost not found\n"
                "4thparty.dat line 4: looks like a command line where a menu text belongs: is a "
                "line missing above?\n"
                "4thparty.dat line 5: no menu text after this command line: players see \"More "
                "Other Places\"\n"
                "4thparty.dat line 5: C:\\LORD\\`yFar not found\n"
                "6 problems found.\n");
}

TEST_F(CheckBoard, AHugeModuleListAndAKilledRunsTemporaryFileAreTold) {
  board.write("doors/menu/4thparty.dat", "");
  ASSERT_EQ(::truncate(board.file("doors/menu/4thparty.dat").c_str(), off_t{1} << 31), 0);
  // A temporary file of a process that has ended: a child's, reaped.
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ::waitpid(ended, nullptr, 0);
  const std::string leftover = ".3rdparty.dat." + std::to_string(ended) + "-1234.0.tmp";
  board.write("lord/" + leftover, "half a list");

  const Result check = run({"check"});
  EXPECT_EQ(check.status, 1);
  EXPECT_EQ(check.output,
            std::string("Page 1 of 1\n  Other Options\n") + kRule +
                "\n\n"
                "4thparty.dat: cannot be read: Path/File access error: the file holds 2147483648 "
                "bytes, more than the 1048576 the program reads: visits end with \"Vantorix was "
                "never installed!\"\n"
                "TEMPORARY FILE: C:\\LORD\\" +
                leftover +
                ": left by a run that ended part way; the next write in that directory removes "
                "it\n2 problems found.\n");
  // The check itself writes nothing, so the leftover is still there.
  EXPECT_TRUE(board.exists("lord/" + leftover));
}

// The sysop's edit saved as 4THPARTY.DAT beside Install's template: the
// visits read the template, and the check says so instead of "No problems".
TEST_F(CheckBoard, AModuleListSavedBesideInstallsInOtherCaseIsNamed) {
  board.write("doors/menu/4thparty.dat", ";-=-=-=-= VANTORIX 4TH PARTY SOFTWARE OPTION =-=-=-\r\n");
  board.write("doors/menu/4THPARTY.DAT", "C:\\LORD\\4TH\\INN.EXE *\n`9The `%Inn\n");
  const Result check = run({"check"});
  EXPECT_EQ(check.status, 1);
  EXPECT_EQ(check.output,
            std::string("Page 1 of 1\n  Other Options\n") + kRule +
                "\n  (Currently Undeveloped Land)\n\n  Whats your pleasure? : [Q] :\n\n"
                "4thparty.dat: C:\\DOORS\\MENU\\ holds 4THPARTY.DAT and 4thparty.dat, one file "
                "to DOS: VANTORIX reads 4thparty.dat\n"
                "1 problem found.\n");
}

// On the host's file system: each problem is labelled with the file as the
// directory spells it, and a program directory that others may write is
// told with the owner and group the host names; the game directory shared
// with its group is left alone.
TEST_F(CheckBoard, ProblemsNameTheFileOnDiskAndOthersWriteAccessIsTold) {
  board.write("doors/menu/4thparty.dat", "C:\\LORD\\4TH\\INN.EXE *\r\n");
  board.write("doors/menu/4THPARTY.DAT", "C:\\LORD\\4TH\\INN.EXE *\n`9The `%Inn\n");
  const std::string program_dir = board.file("doors/menu");
  ASSERT_EQ(::chmod(program_dir.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(board.file("lord").c_str(), 0775), 0);
  struct stat status{};
  ASSERT_EQ(::stat(program_dir.c_str(), &status), 0);
  const passwd* owner = ::getpwuid(status.st_uid);
  const group* group = ::getgrgid(status.st_gid);
  ASSERT_TRUE(owner != nullptr && group != nullptr);

  const Result check = run({"check"});
  EXPECT_EQ(check.status, 1);
  const std::string& report = check.output;
  EXPECT_NE(report.find("\n4thparty.dat line 1: no menu text after this command line"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("\n4thparty.dat: C:\\DOORS\\MENU\\ holds 4THPARTY.DAT and 4thparty.dat, "
                        "one file to DOS: VANTORIX reads 4thparty.dat\n"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("\nC:\\DOORS\\MENU\\: " + program_dir + " may be written by the group " +
                        group->gr_name + " and every user, not only by its owner " +
                        owner->pw_name + ": "),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("; chmod go-w " + program_dir + "\n"), std::string::npos) << report;
  EXPECT_EQ(report.find("C:\\LORD\\:"), std::string::npos) << report;
  EXPECT_TRUE(report.ends_with("\n3 problems found.\n")) << report;
}

TEST_F(CheckBoard, InstallNamesTheVariableForAnUnmappedDrive) {
  const Result install = run({"install"}, "d:\\doors\\menu\n", false);
  EXPECT_EQ(install.status, 1);
  EXPECT_EQ(install.output,
            "\fVANTORIX Program Path: d:\\doors\\menu\n"
            "\fD:\\DOORS\\MENU\\VANTORIX.EXE not found!\n"
            "Drive D: is not mapped: set VANTORIX_DRIVE_D to its directory\n");
}

}  // namespace
}  // namespace vantorix
