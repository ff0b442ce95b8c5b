// CHECK's judge of a visit's access, on an in-memory board whose owners and
// modes each case sets: the exact problem line and its mend for each way a
// user may be kept out, none for a user who may do all a visit does, and
// the lines that say whom it judged for.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/account.h"
#include "setup/setup_commands.h"
#include "testing/memory_file_system.h"
#include "testing/recorded_console.h"

namespace vantorix {
namespace {

// The game's own module list, holding one pair whose first line is the entry text for the program
// directory used here. Were it to differ, check_host_list would add an entry problem to every
// report below.
const std::string kEntryPair = "CALL C:\\DOORS\\MENU\\VANTORIX.BAT *\r\n`%More Other Places\r\n";
// Drawn from the single pair "One" in the module list. It starts each expected report because
// run_check draws the pages before any note or problem.
const std::string kPage =
    "Page 1 of 1\n  Other Options\n-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-\n"
    "  (1) One\n\n  Whats your pleasure? : [Q] :\n\n";

// The door's user: in its own group and in dialout, not in the board's
// group bbs (100) unless a case says so.
Account door_user() {
  // Name, uid, primary group, then all groups. The primary group is the one a chgrp mend hands a
  // node to; the full list decides whether the group's bits apply.
  return Account{"door", 2000, {2000, "door"}, {{2000, "door"}, {20, "dialout"}}};
}

// A note rather than a problem: it is printed ahead of the problem lines and does not count
// towards the total or the exit code.
const std::string kJudgedForDoor =
    "Access judged for the user door (uid 2000; groups door, dialout) by owner, group and mode "
    "bits.\n";

// A board the user door may use in full: its two directories are the
// door's, everything else the sysop's, readable by all.
void lay_out(testing::MemoryFileSystem& board) {
  // The check reads its configuration from the current directory, so this copy gives it the two
  // directories. The copy in the program directory below is the one judged for a visit.
  board.put("vantorix.cfg", "C:\\DOORS\\MENU\\\r\nC:\\LORD\\\r\n");
  board.put("C:\\DOORS\\MENU\\vantorix.cfg", "C:\\DOORS\\MENU\\\r\nC:\\LORD\\\r\n");
  board.put("C:\\DOORS\\MENU\\vantorix", "the program");
  board.put("C:\\DOORS\\MENU\\vantorix.bat", "batch");
  board.put("C:\\DOORS\\MENU\\4thparty.dat", "C:\\LORD\\GOOD.EXE *\r\nOne\r\n");
  board.put("C:\\LORD\\3rdparty.dat", kEntryPair);
  board.put("C:\\LORD\\GOOD.EXE", "module");
  // The user door is neither the owner nor in bbs, so the others' bits apply: 0755 leaves it 5,
  // read and run, and the program needs the run bit.
  board.set_mode("C:\\DOORS\\MENU\\vantorix", 0755);
  // As owner the user door gets the first digit of the directories' mode 0755, which is 7, so it
  // may search, list and write them.
  for (const char* directory : {"C:\\DOORS\\MENU\\", "C:\\LORD\\"}) {
    board.set_owners(directory, 2000, "door", 2000, "door");
  }
}

// The whole report for the account, on the board as `arrange` leaves it.
std::string report(const Account& account, int exit_code,
                   const std::function<void(testing::MemoryFileSystem&)>& arrange = {}) {
  testing::MemoryFileSystem board;
  lay_out(board);
  // Runs after lay_out so that a case can override its owners and modes. The default argument is
  // an empty std::function, which would throw if called.
  if (arrange) arrange(board);
  testing::RecordedConsole screen;
  CheckOptions options;
  options.account = account;
  // EXPECT, not ASSERT: a fatal assertion cannot be used in a function that returns a value, and
  // the caller still gets the report to compare when the exit code is wrong.
  EXPECT_EQ(run_check(screen, board, options), exit_code);
  return screen.coloured_transcript();
}

// The tail of a report: the problems in the order given, then the closing count, which has its own
// wording for none and for one.
std::string counted(const std::vector<std::string>& problems) {
  std::string text;
  for (const std::string& problem : problems) text += problem + "\n";
  if (problems.empty()) return text + "No problems found.\n";
  if (problems.size() == 1) return text + "1 problem found.\n";
  return text + std::to_string(problems.size()) + " problems found.\n";
}

TEST(BoardAccess, AUserWhoMayDoAllAVisitDoesHasNoProblem) {
  EXPECT_EQ(report(door_user(), 0), kPage + kJudgedForDoor + counted({}));
}

// The trap of a board set up as root: the program directory is root's, so
// every pick ends with "Vantorix was never installed!"; the game directory
// likewise loses the minutes. Each line names the rights missing, the
// owner, group and mode, what fails, and one command that mends it.
TEST(BoardAccess, EachWayAUserIsKeptOutIsToldWithItsMend) {
  // The reason given for lacking write on the program directory; cases below put it between the
  // rights they expect and the mend.
  const std::string write_program =
      "a visit cannot write the node's launch batch there (a temporary file renamed over the old "
      "one), so every pick ends with \"Vantorix was never installed!\"";
  const std::string write_game =
      "a visit cannot write the drop file back there (a temporary file renamed over the old "
      "one), so every visit ends with \"Vantorix was never installed!\" and the minutes the "
      "player spent are not written back";
  // The problems stand in the order the judge first met each node: directories above the board,
  // the program directory, its files, then the game directory and its files.
  struct Case {
    const char* name;
    std::function<void(testing::MemoryFileSystem&)> arrange;
    std::vector<std::string> problems;
  };
  const std::vector<Case> cases = {
      {"directories of root's, as a board set up as root has them",
       [](testing::MemoryFileSystem& b) {
         // With root's 0755 the user door falls to the others' bits, 5, and lacks only write. The
         // program directory must be written by its owner alone, so it is given away by chown, and
         // the owner's 7 needs no chmod. The game directory goes to the door's group, whose 5
         // lacks write, hence g+w. Joining the group is not offered because the group is root's.
         for (const char* directory : {"C:\\DOORS\\MENU\\", "C:\\LORD\\"}) {
           b.set_owners(directory, 0, "root", 0, "root");
         }
       },
       {"C:\\DOORS\\MENU\\: the user door may not write /C/DOORS/MENU (owner root, group root, "
        "mode 0755): " +
            write_program + "; chown door /C/DOORS/MENU",
        "C:\\LORD\\: the user door may not write /C/LORD (owner root, group root, mode 0755): " +
            write_game + "; chgrp door /C/LORD && chmod g+w /C/LORD"}},
      {"the program directory the door's own but closed to it, the game's shared with a group",
       [](testing::MemoryFileSystem& b) {
         // The owner's bits alone count for an owner: 0500 gives 5, so write is lacking and u+w is
         // enough.
         b.set_mode("C:\\DOORS\\MENU\\", 0500);
         // The user door is in dialout, so the group's 5 applies and the mend is g+w, with no
         // change of owner or group.
         b.set_owners("C:\\LORD\\", 1000, "sysop", 20, "dialout");
       },
       {"C:\\DOORS\\MENU\\: the user door may not write /C/DOORS/MENU (owner door, group door, "
        "mode 0500): " +
            write_program + "; chmod u+w /C/DOORS/MENU",
        "C:\\LORD\\: the user door may not write /C/LORD (owner sysop, group dialout, mode "
        "0755): " +
            write_game + "; chmod g+w /C/LORD"}},
      {"a program directory closed to all but its owner",
       [](testing::MemoryFileSystem& b) {
         // Others get 0 of 0700, so all three rights are lacking, each with its own reason. Read
         // is needed only because the entry names the batch in capitals and the disk does not. The
         // owner's 7 already covers everything, so chown alone mends it.
         b.set_owners("C:\\DOORS\\MENU\\", 0, "root", 0, "root");
         b.set_mode("C:\\DOORS\\MENU\\", 0700);
       },
       {"C:\\DOORS\\MENU\\: the user door may not search, read or write /C/DOORS/MENU (owner "
        "root, group root, mode 0700): the game cannot run the wrapper batch in the program "
        "directory, nor a visit read its files there, and the board spells vantorix.bat in "
        "other capitals, found only by reading the directory's names, and " +
        write_program + "; chown door /C/DOORS/MENU"}},
      {"the game directory writable by a group the user is not in",
       [](testing::MemoryFileSystem& b) {
         // Others get 5 and lack write, while the group's 7 covers all that is needed, so the user
         // joins bbs and the directory stays as it is.
         b.set_owners("C:\\LORD\\", 1000, "sysop", 100, "bbs");
         b.set_mode("C:\\LORD\\", 0775);
       },
       {"C:\\LORD\\: the user door may not write /C/LORD (owner sysop, group bbs, mode 0775): " +
        write_game + "; usermod -a -G bbs door"}},
      {"a directory above the board closed to others",
       [](testing::MemoryFileSystem& b) {
         // Both board directories lie below /C, yet one line is expected: a node is judged once
         // and keeps the first reason for each right, here the program directory's. Being above
         // the board, it is opened to others instead of given to the door's group.
         b.set_owners("C:\\", 0, "root", 0, "root");
         b.set_mode("C:\\", 0750);
       },
       {"/C: the user door may not search /C (owner root, group root, mode 0750): the game cannot "
        "run the wrapper batch in the program directory, nor a visit read its files there; "
        "chmod o+x /C"}},
      {"the files a visit reads, closed to others",
       [](testing::MemoryFileSystem& b) {
         // At 0600 the group's bits are 0 too, so joining bbs would not help: each file goes to
         // the door's group and then gets g+r. The lines follow the order of kProgramFiles, not of
         // this loop.
         for (const char* file : {"C:\\DOORS\\MENU\\vantorix.bat", "C:\\DOORS\\MENU\\vantorix.cfg",
                                  "C:\\DOORS\\MENU\\4thparty.dat"}) {
           b.set_mode(file, 0600);
         }
         // The program is only run, so of the rights 0700 withholds just the run bit is reported
         // and mended.
         b.set_mode("C:\\DOORS\\MENU\\vantorix", 0700);
       },
       {"vantorix.bat: the user door may not read /C/DOORS/MENU/vantorix.bat (owner sysop, group "
        "bbs, mode 0600): the game cannot run it, so no visit starts; chgrp door "
        "/C/DOORS/MENU/vantorix.bat && chmod g+r /C/DOORS/MENU/vantorix.bat",
        "vantorix: the user door may not run /C/DOORS/MENU/vantorix (owner sysop, group bbs, mode "
        "0700): the wrapper batch cannot start it, so no visit starts; chgrp door "
        "/C/DOORS/MENU/vantorix && chmod g+x /C/DOORS/MENU/vantorix",
        "vantorix.cfg: the user door may not read /C/DOORS/MENU/vantorix.cfg (owner sysop, group "
        "bbs, mode 0600): every visit ends at once with \"Vantorix was never installed!\"; chgrp "
        "door /C/DOORS/MENU/vantorix.cfg && chmod g+r /C/DOORS/MENU/vantorix.cfg",
        "4thparty.dat: the user door may not read /C/DOORS/MENU/4thparty.dat (owner sysop, group "
        "bbs, mode 0600): every visit ends after the menu's header with \"Vantorix was never "
        "installed!\"; chgrp door /C/DOORS/MENU/4thparty.dat && chmod g+r "
        "/C/DOORS/MENU/4thparty.dat"}},
      {"each node's files, closed to others",
       [](testing::MemoryFileSystem& b) {
         // Taken for node settings because its three-character ending holds a digit, which "bat"
         // and "cfg" do not.
         b.put("C:\\DOORS\\MENU\\vantorix.001", "5\r\n8\r\n0\r\n1\r\n0\r\n");
         b.put("C:\\DOORS\\MENU\\!igm1.bat", "CD C:\\DOORS\\MENU\\.\r\n");
         b.put("C:\\LORD\\INFO.1", "drop file");
         // Left readable by others, so it must bring no line: each node's file is judged by
         // itself.
         b.put("C:\\LORD\\INFO.2", "drop file");
         for (const char* file :
              {"C:\\DOORS\\MENU\\vantorix.001", "C:\\DOORS\\MENU\\!igm1.bat", "C:\\LORD\\INFO.1"}) {
           // Others get 0 of 0640 but the group's 4 covers reading, so the mend is to join bbs. It
           // is repeated on each line because every node is mended on its own. The owner may read,
           // so no second line comes for the files that are replaced.
           b.set_mode(file, 0640);
         }
       },
       {"vantorix.001: the user door may not read /C/DOORS/MENU/vantorix.001 (owner sysop, group "
        "bbs, mode 0640): a visit on its node keeps the default serial settings; usermod -a -G "
        "bbs door",
        "!igm1.bat: the user door may not read /C/DOORS/MENU/!igm1.bat (owner sysop, group bbs, "
        "mode 0640): the wrapper batch cannot run it after a visit on its node; usermod -a -G bbs "
        "door",
        "INFO.1: the user door may not read /C/LORD/INFO.1 (owner sysop, group bbs, mode 0640): a "
        "visit on its node ends at once, the drop file not found; usermod -a -G bbs door"}},
      {"a drop file in a sticky game directory",
       [](testing::MemoryFileSystem& b) {
         b.put("C:\\LORD\\INFO.1", "drop file");
         b.set_owners("C:\\LORD\\", 0, "root", 0, "root");
         // 01777 lets everyone write here, so no right is lacking. The sticky bit still reserves
         // renaming over a file to the file's or directory's owner, and the user door is neither.
         b.set_mode("C:\\LORD\\", 01777);
       },
       {"INFO.1: /C/LORD/INFO.1 is the user sysop's in a sticky directory, where the user door "
        "may not replace it, so a visit cannot write it; chown door /C/LORD/INFO.1"}},
      {"a drop file whose kept mode would shut its new owner out",
       [](testing::MemoryFileSystem& b) {
         b.put("C:\\LORD\\INFO.1", "drop file");
         // The user door can read the file now through the others' 4. Once a visit has replaced
         // it, the same 0044 is judged by the owner's digit, 0, so the trouble shows only at the
         // next visit.
         b.set_mode("C:\\LORD\\INFO.1", 0044);
       },
       {"INFO.1: a visit replaces /C/LORD/INFO.1 by a file of its own with the same mode 0044, "
        "which does not let the user door, then its owner, read it: the next visit cannot; chmod "
        "u+r /C/LORD/INFO.1"}},
  };
  for (const Case& c : cases) {
    // Names the case in any failure, since all of them share the one comparison below.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(report(door_user(), 1, c.arrange), kPage + kJudgedForDoor + counted(c.problems));
  }
}

// The board's names spell a directory in capitals the disk does not: a
// visit finds it only by reading the names of the directory above, which
// it must then read as well as search.
TEST(BoardAccessSpelling, ADirectoryFoundByListingMustBeReadable) {
  testing::MemoryFileSystem board;
  board.put("vantorix.cfg", "C:\\DOORS\\MENU\\\r\nC:\\LORD\\\r\n");
  // Host paths fix the lower-case spelling on disk, while the configuration above keeps its
  // capitals.
  board.put_host_file("/C/doors/menu/vantorix", "the program");
  board.put_host_file("/C/doors/menu/vantorix.bat", "batch");
  board.put_host_file("/C/doors/menu/vantorix.cfg", "C:\\DOORS\\MENU\\\r\nC:\\LORD\\\r\n");
  board.put_host_file("/C/doors/menu/4thparty.dat", "C:\\LORD\\GOOD.EXE *\r\nOne\r\n");
  board.put("C:\\LORD\\3rdparty.dat", kEntryPair);
  board.put("C:\\LORD\\GOOD.EXE", "module");
  board.set_mode("C:\\DOORS\\MENU\\vantorix", 0755);
  for (const char* directory : {"C:\\DOORS\\MENU\\", "C:\\LORD\\"}) {
    board.set_owners(directory, 2000, "door", 2000, "door");
  }
  board.set_owners("C:\\", 0, "root", 0, "root");
  // Others get 1 of 0711: /C may be searched but not listed. Finding "doors" for DOORS needs the
  // listing, so read is reported, and o+r mends it as for any directory above the board.
  board.set_mode("C:\\", 0711);
  testing::RecordedConsole screen;
  CheckOptions options;
  options.account = door_user();
  EXPECT_EQ(run_check(screen, board, options), 1);
  EXPECT_EQ(screen.transcript(),
            kPage + kJudgedForDoor +
                "/C: the user door may not read /C (owner root, group root, mode 0711): the board "
                "spells doors in other capitals, found only by reading the directory's names; "
                "chmod o+r /C\n1 problem found.\n");
}

// Root is granted read and write whatever the mode says, so the report holds a note and no
// problem, and the exit code stays 0.
TEST(BoardAccess, RootMayDoAllButIsToldToNameTheDoorsUser) {
  const auto closed = [](testing::MemoryFileSystem& board) {
    for (const char* directory : {"C:\\DOORS\\MENU\\", "C:\\LORD\\"}) {
      board.set_owners(directory, 1000, "sysop", 100, "bbs");
      board.set_mode(directory, 0700);
    }
    // Not even a mode without any bits keeps root from reading. The program itself keeps 0755,
    // since running it does take a run bit from some class.
    board.set_mode("C:\\DOORS\\MENU\\vantorix.cfg", 0);
  };
  EXPECT_EQ(report(Account{"root", 0, {0, "root"}, {{0, "root"}}}, 0, closed),
            kPage +
                "Access judged for root, who may read and write every file: for a door that the "
                "BBS runs as another user, run vantorix check --user NAME.\n" +
                counted({}));
}

// The log's socket, where a log listens, takes a visit's lines only from a
// user who may write it; it is the system's, so it is opened to every user.
TEST(BoardAccess, TheLogsSocketMustBeWritable) {
  testing::MemoryFileSystem board;
  lay_out(board);
  board.put_host_file("/run/log", "");
  board.set_owners("/run/log", 0, "root", 0, "root");
  // Others get read and run but not write, the one right a visit needs of the socket.
  board.set_mode("/run/log", 0755);
  testing::RecordedConsole screen;
  CheckOptions options;
  options.account = door_user();
  // The socket is judged only when the log is listening. Its destination is a note, printed after
  // the one on whom access was judged for and before the problem.
  options.log = LogDestination{"/run/log", true, true};
  EXPECT_EQ(run_check(screen, board, options), 1);
  EXPECT_EQ(screen.transcript(),
            kPage + kJudgedForDoor +
                "Log: a visit's lines go to /run/log, the socket VANTORIX_LOG_SOCKET names.\n"
                "/run/log: the user door may not write /run/log (owner root, group root, mode "
                "0755): a visit cannot send its log lines there, and they are lost; chmod o+w "
                "/run/log\n1 problem found.\n");
}

// An ACL is only noted: the directory is still judged by its mode, so the count and the exit code
// stay at none and 0.
TEST(BoardAccess, AnAclBesideTheModeIsNamedAsNotRead) {
  const auto acl = [](testing::MemoryFileSystem& board) { board.set_access_acl("C:\\LORD\\"); };
  EXPECT_EQ(report(door_user(), 0, acl),
            kPage + kJudgedForDoor +
                "ACLs not read: /C/LORD has one, judged by the mode bits alone.\n" + counted({}));
}

}  // namespace
}  // namespace vantorix
