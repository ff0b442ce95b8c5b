// CHECK run through the built program on a board of temporary directories
// mapped as drive C:, its output piped: the whole report on a good board and
// on a broken one, the exit code, and no key waited for; the access of the
// door's user, with the commands that mend it; the pages in the player's
// colours; where the log goes. Also one hint line of a setup command, end to
// end.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "testing/drop_file.h"

namespace vantorix {
namespace {

using e2e::Child;
using e2e::ChildOptions;
using e2e::program_path;
using e2e::TempDir;

constexpr const char* kRule = "-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-";

// A datagram socket bound at a path, as a system log listens on one.
class ListeningLog {
 public:
  explicit ListeningLog(std::string path) : path_(std::move(path)) {
    socket_ = ::socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
    bound_ = ::bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  }
  ~ListeningLog() {
    ::close(socket_);
    ::unlink(path_.c_str());
  }
  ListeningLog(const ListeningLog&) = delete;
  ListeningLog& operator=(const ListeningLog&) = delete;
  bool bound() const { return bound_; }

 private:
  std::string path_;
  int socket_ = -1;
  bool bound_ = false;
};

// Whether a log listens on /dev/log here, as the program finds out.
bool system_log_listens() {
  const int probe = ::socket(AF_UNIX, SOCK_DGRAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, "/dev/log", sizeof address.sun_path - 1);
  bool listening =
      ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  if (!listening && errno == EPROTOTYPE) {
    const int stream = ::socket(AF_UNIX, SOCK_STREAM, 0);
    listening = ::connect(stream, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(stream);
  }
  ::close(probe);
  return listening;
}

// The line that says whose access was judged when the test's own user runs
// the check.
std::string judged_for_the_test_user() {
  if (::geteuid() == 0) {
    return "Access judged for root, who may read and write every file: for a door that the BBS "
           "runs as another user, run vantorix check --user NAME.\n";
  }
  std::vector<gid_t> ids = {::getegid()};
  std::vector<gid_t> more(static_cast<std::size_t>(::getgroups(0, nullptr)));
  ::getgroups(static_cast<int>(more.size()), more.data());
  for (const gid_t id : more) {
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  }
  std::string groups;
  for (const gid_t id : ids) {
    const group* found = ::getgrgid(id);
    groups +=
        (groups.empty() ? "" : ", ") + (found ? std::string(found->gr_name) : std::to_string(id));
  }
  const passwd* user = ::getpwuid(::geteuid());
  return "Access judged for the user " + std::string(user ? user->pw_name : "?") + " (uid " +
         std::to_string(::geteuid()) + "; groups " + groups + ") by owner, group and mode bits.\n";
}

class CheckBoard : public ::testing::Test {
 protected:
  void SetUp() override {
    board.write("doors/menu/vantorix", "stand-in for the program\n");
    ::chmod(board.file("doors/menu/vantorix").c_str(), 0755);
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
    std::string errors;
  };
  // Standard input stays open: a run that waited for a key would time out.
  Result run(const std::vector<std::string>& arguments, const std::string& keys = "",
             bool keep_input_open = true) const {
    ChildOptions options;
    options.argv = {program_path("vantorix")};
    options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
    options.env = {{"VANTORIX_DRIVE_C", board.path()}, {"VANTORIX_LOG_SOCKET", log_socket()}};
    options.unset_env = {"VANTORIX_DRIVE_D"};
    options.cwd = board.file("doors/menu");
    Child child = Child::spawn_piped(options, keys, keep_input_open);
    const int status = child.wait(std::chrono::seconds(20));
    return {status, child.output(), child.error_output()};
  }

  // Where the check is told the log listens: nothing does, unless a test
  // binds a socket there.
  std::string log_socket() const { return board.file("log"); }

  // The lines after the pages when the test's user runs the check.
  std::string notes() const {
    return judged_for_the_test_user() + "Log: nothing listens on " + log_socket() +
           ", the socket VANTORIX_LOG_SOCKET names, so a visit's lines go nowhere; set "
           "VANTORIX_LOG_SOCKET to the socket a system log listens on, or unset it for "
           "/dev/log.\n";
  }

  TempDir board;
};

TEST_F(CheckBoard, AGoodBoardShowsItsPageAndExitsZero) {
  board.write("doors/menu/4thparty.dat",
              ";modules\r\nCALL C:\\LORD\\4TH\\INN.EXE *\r\n`9The `%Inn\r\n");
  const Result check = run({"check"});
  EXPECT_EQ(check.status, 0);
  EXPECT_EQ(check.output, std::string("Page 1 of 1\n  Other Options\n") + kRule +
                              "\n  (1) The Inn\n\n  Whats your pleasure? : [Q] :\n\n" + notes() +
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
                "  Whats your pleasure? : [Q] :\n\n" +
                notes() +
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
            std::string("Page 1 of 1\n  Other Options\n") + kRule + "\n\n" + notes() +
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
                "\n  (Currently Undeveloped Land)\n\n  Whats your pleasure? : [Q] :\n\n" + notes() +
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

// A BBS runs its doors as a user of its own; on a board laid out by root,
// as this one is, every pick of that user's visits ends with "Vantorix was
// never installed!", which the check for root alone does not see. Judged
// for that user (nobody here), each right missing is told with the one
// command that mends it; run as they stand, those commands make a board on
// which the check finds nothing and that user's visit does its work.
TEST_F(CheckBoard, ForTheDoorsUserEachMissingRightIsToldWithTheCommandThatMendsIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "judging another user and mending the board needs root";
  const passwd* nobody = ::getpwnam("nobody");
  if (nobody == nullptr) GTEST_SKIP() << "no user nobody";
  const group* nobodys_group = ::getgrgid(nobody->pw_gid);
  ASSERT_NE(nobodys_group, nullptr);
  const std::string its_group = nobodys_group->gr_name;
  board.write("doors/menu/4thparty.dat", "CALL C:\\LORD\\4TH\\INN.EXE *\r\n`9The `%Inn\r\n");
  testing::DropFile drop;
  drop.port = "0";
  board.write("lord/INFO.1", drop.text());
  ASSERT_EQ(::chmod(board.path().c_str(), 0700), 0);
  ASSERT_EQ(::chmod(board.file("lord/INFO.1").c_str(), 0600), 0);
  const std::string b = board.path();
  const std::string page = std::string("Page 1 of 1\n  Other Options\n") + kRule +
                           "\n  (1) The Inn\n\n  Whats your pleasure? : [Q] :\n\n";
  const std::string judged = "Access judged for the user nobody (uid " +
                             std::to_string(nobody->pw_uid) + "; groups " + its_group +
                             ") by owner, group and mode bits.\n";
  const std::string log_line = notes().substr(judged_for_the_test_user().size());

  const Result before = run({"check", "--user", "nobody"});
  EXPECT_EQ(before.status, 1);
  EXPECT_EQ(
      before.output,
      page + judged + log_line + b + ": the user nobody may not search or read " + b +
          " (owner root, group root, mode 0700): the game cannot run the wrapper batch in "
          "the program directory, nor a visit read its files there, and the board spells "
          "doors in other capitals, found only by reading the directory's names; chmod o+rx " +
          b + "\nC:\\DOORS\\MENU\\: the user nobody may not write " + b +
          "/doors/menu (owner root, group root, mode 0755): a visit cannot write the node's "
          "launch batch there (a temporary file renamed over the old one), so every pick "
          "ends with \"Vantorix was never installed!\"; chown nobody " +
          b + "/doors/menu\nC:\\LORD\\: the user nobody may not write " + b +
          "/lord (owner root, group root, mode 0755): a visit cannot write the drop file "
          "back there (a temporary file renamed over the old one), so every visit ends with "
          "\"Vantorix was never installed!\" and the minutes the player spent are not "
          "written back; chgrp " +
          its_group + " " + b + "/lord && chmod g+w " + b +
          "/lord\nINFO.1: the user nobody may not read " + b +
          "/lord/INFO.1 (owner root, group root, mode 0600): a visit on its node ends at "
          "once, the drop file not found; chgrp " +
          its_group + " " + b + "/lord/INFO.1 && chmod g+r " + b +
          "/lord/INFO.1\n4 problems found.\n");

  // The visit as nobody, where nobody may run this build's program.
  ChildOptions visit;
  visit.argv = {"/usr/bin/setpriv",
                "--reuid=" + std::to_string(nobody->pw_uid),
                "--regid=" + std::to_string(nobody->pw_gid),
                "--clear-groups",
                program_path("vantorix"),
                "1"};
  visit.env = {{"VANTORIX_DRIVE_C", b}, {"TZ", "UTC"}};
  visit.unset_env = {"VANTORIX_COM1", "VANTORIX_LOG_SOCKET"};
  visit.cwd = board.file("doors/menu");
  // Run, not only looked at: under an emulator the program named is a script
  // whose foreign program must be in nobody's reach too.
  const std::string program_reached = "/usr/bin/setpriv --reuid=" + std::to_string(nobody->pw_uid) +
                                      " --regid=" + std::to_string(nobody->pw_gid) +
                                      " --clear-groups '" + program_path("vantorix") +
                                      "' --version >/dev/null 2>&1";
  const bool nobody_runs_the_program = std::system(program_reached.c_str()) == 0;
  const auto pick = [&] {
    Child child = Child::spawn_piped(visit, "1");
    EXPECT_EQ(child.wait(std::chrono::seconds(20)), 0);
    return child.output();
  };
  if (nobody_runs_the_program) {
    pick();
    EXPECT_FALSE(board.exists("doors/menu/!IGM1.BAT"));
    EXPECT_EQ(board.read("lord/INFO.1"), drop.text());
  }

  // Each problem's command, the end of its line, as a sysop pastes it.
  int mended = 0;
  for (std::size_t at = 0, end = 0; at < before.output.size(); at = end + 1) {
    end = before.output.find('\n', at);
    const std::string line = before.output.substr(at, end - at);
    if (line.find(": the user nobody may not ") == std::string::npos) continue;
    const std::string command = line.substr(line.rfind("; ") + 2);
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    ++mended;
  }
  EXPECT_EQ(mended, 4);

  const Result after = run({"check", "--user", "nobody"});
  EXPECT_EQ(after.status, 0);
  EXPECT_EQ(after.output, page + judged + log_line + "No problems found.\n");
  if (nobody_runs_the_program) {
    pick();
    EXPECT_EQ(board.read("doors/menu/!IGM1.BAT"),
              "@ECHO OFF\r\nCD C:\\LORD\\.\r\nCALL CALL C:\\LORD\\4TH\\INN.EXE 1\r\nCD "
              "C:\\DOORS\\MENU\\.\r\n");
    EXPECT_EQ(board.read("lord/INFO.1"), drop.rewritten("30"));
  } else {
    std::cout << "[ skipped  ] the visits as nobody: nobody cannot run " << program_path("vantorix")
              << "\n";
  }
}

// Colours as ls gives them: asked for, the page comes in the player's
// colours as the local screen shows them, into a pipe too; never, or auto
// into a pipe, it is plain; auto on a terminal, coloured.
TEST_F(CheckBoard, ThePagesComeInThePlayersColoursWhereColoursAreWanted) {
  board.write(
      "doors/menu/4thparty.dat",
      "CALL C:\\LORD\\4TH\\INN.EXE *\r\n`9The `%Inn`q\r\nCALL C:\\LORD\\4TH\\INN.EXE\r\nBar\r\n");
  const std::string plain = std::string("Page 1 of 1\n  Other Options\n") + kRule +
                            "\n  (1) The Inn\n  (2) Bar\n\n  Whats your pleasure? : [Q] :\n\n" +
                            notes() +
                            "4thparty.dat line 2: unknown colour code `q`\n1 problem found.\n";
  const std::string coloured =
      std::string("\x1b[0;37mPage 1 of 1\n\x1b[0;97m  Other Options\n\x1b[0;32m") + kRule +
      "\n  (\x1b[0;92m1\x1b[0;32m) \x1b[0;94mThe \x1b[0;97mInn"
      "\n\x1b[0;32m  (\x1b[0;92m2\x1b[0;32m) Bar"
      "\n\n  Whats your pleasure? : [\x1b[0;92mQ\x1b[0;32m] :\n\n\x1b[0;37m" +
      notes() + "4thparty.dat line 2: unknown colour code `q`\n1 problem found.\n\x1b[0m";
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"check", "--colour=always"}, coloured},
      {{"check", "--color"}, coloured},
      {{"check", "--colour=never"}, plain},
      {{"check", "--colour=auto"}, plain},
      {{"check"}, plain},
  };
  for (const auto& [arguments, output] : cases) {
    SCOPED_TRACE(::testing::PrintToString(arguments));
    const Result check = run(arguments);
    EXPECT_EQ(check.status, 1);
    EXPECT_EQ(check.output, output);
  }

  for (const char* colour : {"--colour=auto", "--colour=never"}) {
    SCOPED_TRACE(colour);
    ChildOptions options;
    options.argv = {program_path("vantorix"), "check", colour};
    options.env = {{"VANTORIX_DRIVE_C", board.path()}, {"VANTORIX_LOG_SOCKET", log_socket()}};
    options.cwd = board.file("doors/menu");
    Child child = Child::spawn_on_pty(options);
    EXPECT_EQ(child.wait(std::chrono::seconds(20)), 1);
    const bool coloured_on_the_terminal =
        child.output().find("\x1b[0;94mThe \x1b[0;97mInn") != std::string::npos;
    EXPECT_EQ(coloured_on_the_terminal, std::string(colour) == "--colour=auto") << child.output();
    EXPECT_NE(child.output().find("1 problem found."), std::string::npos) << child.output();
  }
}

// A word the check cannot take, or a user the host does not know, is told on
// standard error with the usage, and nothing is checked.
TEST_F(CheckBoard, WordsItCannotTakeAreToldOnStandardError) {
  const std::string usage = "usage: vantorix check [--user NAME] [--colour=auto|always|never]\n";
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"check", "--frob"}, "vantorix check: unknown option --frob\n" + usage},
      {{"check", "--colour=pink"},
       "vantorix check: --colour=pink needs auto, always or never\n" + usage},
      {{"check", "--user", "no-such-user-here"},
       "vantorix check: no user no-such-user-here in /etc/passwd\n" + usage},
  };
  for (const auto& [arguments, errors] : cases) {
    SCOPED_TRACE(errors);
    const Result check = run(arguments);
    EXPECT_EQ(check.status, 1);
    EXPECT_EQ(check.output, "");
    EXPECT_EQ(check.errors, errors);
  }
}

// Where a visit's log lines go: the socket VANTORIX_LOG_SOCKET names where a
// log listens there, otherwise the system log's own, or the word that
// nothing listens and what to set.
TEST_F(CheckBoard, SaysWhereTheLogGoes) {
  board.write("doors/menu/4thparty.dat", "CALL C:\\LORD\\4TH\\INN.EXE *\r\nInn\r\n");
  const auto log_line = [](const std::string& output) {
    const std::size_t start = output.find("\nLog: ");
    return start == std::string::npos
               ? std::string()
               : output.substr(start + 1, output.find('\n', start + 1) - start);
  };
  {
    const ListeningLog listening(log_socket());
    ASSERT_TRUE(listening.bound());
    EXPECT_EQ(log_line(run({"check"}).output), "Log: a visit's lines go to " + log_socket() +
                                                   ", the socket VANTORIX_LOG_SOCKET names.\n");
  }
  EXPECT_EQ(log_line(run({"check"}).output), notes().substr(judged_for_the_test_user().size()));

  ChildOptions options;
  options.argv = {program_path("vantorix"), "check"};
  options.env = {{"VANTORIX_DRIVE_C", board.path()}};
  options.unset_env = {"VANTORIX_LOG_SOCKET"};
  options.cwd = board.file("doors/menu");
  Child child = Child::spawn_piped(options, "", true);
  EXPECT_EQ(child.wait(std::chrono::seconds(20)), 0);
  EXPECT_EQ(
      log_line(child.output()),
      system_log_listens()
          ? std::string("Log: a visit's lines go to the system log at /dev/log.\n")
          : std::string("Log: nothing listens on /dev/log, so a visit's lines go nowhere; set "
                        "VANTORIX_LOG_SOCKET to the socket a system log listens on.\n"));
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
