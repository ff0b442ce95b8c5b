// The operator's commands run through the built program on a board of
// temporary directories mapped as drive C: answers piped in (a plain screen:
// clears as form feeds, no colours) or typed on a pseudo-terminal. Each test
// checks what the operator sees, the exact bytes of every file written, and
// that runs which must write nothing leave the whole board as it was.
#include <gtest/gtest.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/code_page_437.h"
#include "support/board.h"
#include "support/child_process.h"

namespace vantorix {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using e2e::Child;
using e2e::ChildOptions;
using e2e::program_path;
using e2e::TempDir;

constexpr const char* kConfiguration = "C:\\DOORS\\MENU\\\r\nC:\\LORD\\\r\n";
constexpr const char* kEntryPair =
    "CALL C:\\DOORS\\MENU\\VANTORIX.BAT *\r\n"
    "`%More Other Places\r\n";
constexpr const char* kWrapperBatch =
    ":START\r\n"
    "@ECHO OFF\r\n"
    "CD C:\\DOORS\\MENU\\.\r\n"
    "CALL VANTORIX.EXE %1\r\n"
    "IF EXIST C:\\DOORS\\MENU\\!IGM%1.BAT CALL C:\\DOORS\\MENU\\!IGM%1.BAT\r\n"
    "CD C:\\LORD\\.\r\n";
constexpr const char* kModuleListTemplate =
    ";-=-=-=-= VANTORIX 4TH PARTY SOFTWARE OPTION =-=-=-\r\n"
    ";Example of correct usage:\r\n"
    ";C:\\LORD\\4TH\\PROGRAM.EXE <PARMS>  (* = Node #)\r\n"
    ";`9Name `3As `3It `2Appears `%to `2Users\r\n"
    ";(Yes two lines are needed for each app)\r\n"
    ";An example pair, \"The\" light blue and \"Inn\" white (man vantorix: COLOUR CODES):\r\n"
    ";C:\\LORD\\4TH\\INN.EXE *\r\n"
    ";`9The `%Inn\r\n";

// The screen as it looks with piped answers: a form feed for the clear, then both questions with
// the answers echoed as typed. Tests append to it the screen the run should end on, which brings
// its own form feed.
constexpr const char* kInstallDialogue =
    "\fVANTORIX Program Path: c:\\doors\\menu\n"
    "\n"
    "Legend of the Red Dragon Path: c:\\lord\n";
constexpr const char* kInstalledScreen = "\fVantorix Installed!  :)\n";
constexpr const char* kAlreadyInstalledScreen = "\fVANTORIX already Installed!\n";
constexpr const char* kRemovedScreen = "\fVantorix Removed!  :~(\n";
constexpr const char* kNeverInstalledScreen = "\fVantorix was never installed!\n";
constexpr const char* kHitAnyKey = "Hit any key to return to system";

using Snapshot = std::map<std::string, std::string>;

// The exit status and what Child::output() gives. Text that Child keeps apart as error output is
// not in `screen`, so the exact comparisons do not cover it.
struct RunResult {
  int status;
  std::string screen;
};

// Gives each test a fresh board and the means to run the program on it and look at what it left.
// The usual order is to prepare files through board(), take a snapshot() if nothing may change,
// call run(), then compare the screen, the status and the files.
class SetupTest : public ::testing::Test {
 protected:
  void SetUp() override { new_board(); }

  // A board with only the two programs on it; a table case starts each run
  // on one of its own.
  void new_board() {
    // The old board is destroyed once the new one is in place. Paths and snapshots taken before
    // this call belong to the former board, so a table case must take its own after it.
    board_ = std::make_unique<TempDir>();
    // Install looks for a program and a game before it writes; these two files satisfy it under
    // their lower-case host names without ".EXE". They are not executed: the program run by the
    // tests is the built one from program_path().
    board().write(std::string(e2e::kLowerProgramFolder) + "/vantorix",
                  "stand-in for the program\n");
    board().write(std::string(e2e::kLowerGameFolder) + "/lord", "stand-in for the game\n");
  }

  // Drive C is mapped to the board through the environment, and the working directory is the
  // program directory on it. The latter matters to Remove and Config, which look for vantorix.cfg
  // where they are run.
  ChildOptions options(const std::vector<std::string>& arguments) const {
    ChildOptions result;
    result.argv = {program_path("vantorix")};
    result.argv.insert(result.argv.end(), arguments.begin(), arguments.end());
    result.env = {{"VANTORIX_DRIVE_C", board().path()}};
    result.cwd = board().file(e2e::kLowerProgramFolder);
    return result;
  }

  // The keys are handed over in full before the run, so a program that asks one question too many
  // meets the end of its input. The screen is read after wait(), when the run has ended.
  RunResult run(const std::vector<std::string>& arguments, const std::string& keys) const {
    Child child = Child::spawn_piped(options(arguments), keys);
    const int status = child.wait();
    return {status, child.output()};
  }

  // Every file of the board, by its path below the board, with its bytes.
  Snapshot snapshot() const {
    // Keys are relative to the board, so two snapshots of one board compare with a plain ==.
    // Regular files are recorded and directories skipped: an added empty directory would not make
    // a difference here.
    Snapshot files;
    for (const auto& entry : fs::recursive_directory_iterator(board().path())) {
      if (!entry.is_regular_file()) continue;
      files[fs::relative(entry.path(), board().path()).string()] =
          board().read(fs::relative(entry.path(), board().path()).string());
    }
    return files;
  }

  // The content of the one file in `directory` whose name matches `name`
  // without regard to case; nothing when there is none. Two spellings of the
  // same name side by side would be two files to the host but one to DOS.
  std::optional<std::string> file_in(const std::string& directory, const std::string& name) const {
    // An existing empty file gives "" and a missing one nothing. Tests of Remove rely on that
    // difference, because it empties vantorix.cfg instead of deleting it. A second spelling is
    // reported as a failure but the search goes on, and the last match is returned.
    std::optional<std::string> found;
    for (const auto& entry : fs::directory_iterator(board().file(directory))) {
      const std::string entry_name = entry.path().filename().string();
      if (strcasecmp(entry_name.c_str(), name.c_str()) != 0) continue;
      EXPECT_FALSE(found.has_value()) << "two spellings of " << name << " in " << directory;
      found = board().read(directory + "/" + entry_name);
    }
    return found;
  }

  std::optional<std::string> program_file(const std::string& name) const {
    return file_in(e2e::kLowerProgramFolder, name);
  }
  std::optional<std::string> game_file(const std::string& name) const {
    return file_in(e2e::kLowerGameFolder, name);
  }

  const TempDir& board() const { return *board_; }

  // What Remove and Config add when no configuration file is where they run.
  std::string looked_for() const {
    // The directory is resolved with canonical() because the program prints the real path; a
    // temporary directory reached through a symbolic link would otherwise give a different text.
    // The directory must exist, or canonical() throws.
    return "Looked for vantorix.cfg in " +
           fs::canonical(board().file(e2e::kLowerProgramFolder)).string() +
           ": run this in the program directory\n";
  }

 private:
  std::unique_ptr<TempDir> board_;
};

// ---- Install ---------------------------------------------------------------

using SetupInstall = SetupTest;

TEST_F(SetupInstall, FreshBoardGetsEveryFileAndTheExactScreen) {
  const RunResult install = run({"install"}, e2e::kLowerCaseAnswers);
  EXPECT_EQ(install.status, 0);
  EXPECT_EQ(install.screen, std::string(kInstallDialogue) + kInstalledScreen);

  EXPECT_EQ(program_file("vantorix.cfg"), kConfiguration);
  EXPECT_EQ(program_file("vantorix.bat"), kWrapperBatch);
  EXPECT_EQ(program_file("4thparty.dat"), kModuleListTemplate);
  EXPECT_EQ(game_file("3rdparty.dat"), kEntryPair);
  // Nothing else: no temporary file left behind, no second spelling.
  EXPECT_EQ(snapshot().size(), 6u);
}

// The entry pair goes after the list's text: over an end-of-file mark near
// the end, after a line end added to a last line that has none.
TEST_F(SetupInstall, EntryPairIsAppendedAfterTheHostListsText) {
  // Here 202 bytes follow the mark: 200 letters and the line end. So far from the end it is taken
  // as part of the text, and the pair goes after the whole content instead of over the mark.
  const std::string far_mark_list =
      "X\r\n\x1a" + std::string(200, 'y') + "\r\n";  // a mark more than 128 bytes from the end
  struct Case {
    const char* name;
    std::string before;
    std::string after;
  };
  // For "A\r\nB\r\n" and a mark, the pair starts at offset 6, where the mark stood. Lines already
  // in the list keep their own line ends, even bare LF ones; only the appended pair is sure to
  // have CR LF. Remove differs there, since it rewrites the kept lines.
  const std::vector<Case> cases = {
      {"plain list", "CALL C:\\LORD\\INN.EXE *\r\n`2Inn\r\n",
       std::string("CALL C:\\LORD\\INN.EXE *\r\n`2Inn\r\n") + kEntryPair},
      {"empty list", "", kEntryPair},
      {"end-of-file mark", "A\r\nB\r\n\x1a", std::string("A\r\nB\r\n") + kEntryPair},
      {"last line without line end", "A\r\nB", std::string("A\r\nB\r\n") + kEntryPair},
      {"mark far from the end", far_mark_list, far_mark_list + kEntryPair},
      {"list written on Linux", "CALL C:\\LORD\\INN.EXE *\n`2Inn\n",
       std::string("CALL C:\\LORD\\INN.EXE *\n`2Inn\n") + kEntryPair},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A board of its own is needed here: the configuration left by the previous case would make
    // this run end with "already Installed!".
    new_board();
    // The list is put there in capitals and looked up below in lower case. Install has to find and
    // extend this very file; a new lower-case one beside it would trip the check in file_in().
    board().write(std::string(e2e::kLowerGameFolder) + "/3RDPARTY.DAT", c.before);

    const RunResult install = run({"install"}, e2e::kLowerCaseAnswers);
    EXPECT_EQ(install.status, 0);
    EXPECT_EQ(install.screen, std::string(kInstallDialogue) + kInstalledScreen);
    EXPECT_EQ(game_file("3rdparty.dat"), c.after);
    EXPECT_EQ(program_file("vantorix.cfg"), kConfiguration);
  }
}

// The refusal comes after the dialogue, so the same answers are piped in again and the same
// questions are expected before the message. The status tells the two runs apart for a script: 0
// for the first, 1 for the second.
TEST_F(SetupInstall, SecondRunSaysSoAfterBothQuestionsAndChangesNothing) {
  ASSERT_EQ(run({"install"}, e2e::kLowerCaseAnswers).screen,
            std::string(kInstallDialogue) + kInstalledScreen);
  const Snapshot installed = snapshot();

  const RunResult again = run({"install"}, e2e::kLowerCaseAnswers);
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.screen, std::string(kInstallDialogue) + kAlreadyInstalledScreen);
  EXPECT_EQ(snapshot(), installed);
}

// Remove leaves an empty vantorix.cfg behind, and Install must treat that as not installed. The
// module list is the operator's own work, so neither command may replace it, whereas the entry
// pair has to return to the end of the game's list.
TEST_F(SetupInstall, AfterRemoveInstallsAgainAndKeepsTheOperatorsModuleList) {
  board().write(std::string(e2e::kLowerGameFolder) + "/3RDPARTY.DAT", "X\r\nY\r\n");
  ASSERT_EQ(run({"install"}, e2e::kLowerCaseAnswers).status, 0);
  const std::string modules = ";my modules\r\nCALL C:\\LORD\\4TH\\ONE.EXE *\r\n`2One\r\n";
  board().write(std::string(e2e::kLowerProgramFolder) + "/4thparty.dat", modules);

  // These checks stop the test if the removal did not go as expected, because the second
  // installation means nothing unless the configuration is empty and the entry gone.
  const RunResult removal = run({"remove"}, "");
  ASSERT_EQ(removal.screen, kRemovedScreen);
  ASSERT_EQ(program_file("vantorix.cfg"), "");
  ASSERT_EQ(game_file("3rdparty.dat"), "X\r\nY\r\n");

  const RunResult install = run({"install"}, e2e::kLowerCaseAnswers);
  EXPECT_EQ(install.status, 0);
  EXPECT_EQ(install.screen, std::string(kInstallDialogue) + kInstalledScreen);
  EXPECT_EQ(program_file("vantorix.cfg"), kConfiguration);
  EXPECT_EQ(game_file("3rdparty.dat"), std::string("X\r\nY\r\n") + kEntryPair);
  EXPECT_EQ(program_file("4thparty.dat"), modules);
  EXPECT_EQ(program_file("vantorix.bat"), kWrapperBatch);
}

TEST_F(SetupInstall, MissingProgramOrGameWritesNothing) {
  struct Case {
    const char* name;
    const char* remove;  // a file or directory taken off the board first
    const char* answers;
    std::string screen;
  };
  // The program is checked straight after its own question, so in the first case the second
  // question is not shown although its answer is waiting in the input. In the last case the blank
  // after "nolord" is kept and a backslash is added behind it, which gives "C:\NOLORD \LORD.EXE".
  const std::vector<Case> cases = {
      {"no program", "doors/menu/vantorix", e2e::kLowerCaseAnswers,
       "\fVANTORIX Program Path: c:\\doors\\menu\n"
       "\fC:\\DOORS\\MENU\\VANTORIX.EXE not found!\n"},
      {"no game", "lord/lord", e2e::kLowerCaseAnswers,
       std::string(kInstallDialogue) + "\fC:\\LORD\\LORD.EXE not found!\n"},
      {"no game directory", nullptr, "c:\\doors\\menu\\\nc:\\nolord \n",
       "\fVANTORIX Program Path: c:\\doors\\menu\\\n"
       "\n"
       "Legend of the Red Dragon Path: c:\\nolord \n"
       "\fC:\\NOLORD \\LORD.EXE not found!\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    new_board();
    // A null `remove` means the board stays complete. The snapshot is taken after this step, so
    // that the file taken away here is not counted as a change made by Install.
    if (c.remove != nullptr) fs::remove(board().file(c.remove));
    const Snapshot before = snapshot();

    const RunResult install = run({"install"}, c.answers);
    EXPECT_EQ(install.status, 1);
    EXPECT_EQ(install.screen, c.screen);
    EXPECT_EQ(snapshot(), before);
  }
}

// ---- Remove ----------------------------------------------------------------

// Two program directories hooked into one game by two runs at the same
// moment, or one unhooked while the other is hooked: each run has the game's
// list alone from its read to its write, so neither loses the other's
// change. Many rounds, since two runs meet only now and then.
TEST_F(SetupInstall, TwoRunsAtOnceOnOneHostListLoseNothing) {
  constexpr int kRounds = 50;
  const std::string kInn = "CALL C:\\LORD\\INN.EXE *\r\n`2Inn\r\n";
  // The entry of the second program directory. It differs from kEntryPair in the directory alone,
  // so the two can be counted separately in one list.
  const std::string kMorePair =
      "CALL C:\\DOORS\\MORE\\VANTORIX.BAT *\r\n"
      "`%More Other Places\r\n";
  // Counts whole pairs, as both callers pass the two lines together. A command line that lost its
  // title in a clash of the two runs would count as missing.
  const auto count = [](const std::string& text, const std::string& needle) {
    int found = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
      ++found;
    }
    return found;
  };
  for (const bool with_remove : {false, true}) {
    for (int round = 0; round < kRounds; ++round) {
      SCOPED_TRACE((with_remove ? "remove and install, round " : "two installs, round ") +
                   std::to_string(round));
      new_board();
      board().write("doors/more/vantorix", "stand-in for the program\n");
      board().write(std::string(e2e::kLowerGameFolder) + "/3RDPARTY.DAT", kInn);
      // Remove needs an installation to take out, so in this variant the first directory is hooked
      // in beforehand, outside the race.
      if (with_remove) {
        ASSERT_EQ(run({"install"}, e2e::kLowerCaseAnswers).status, 0);
      }
      ChildOptions first = options({with_remove ? "remove" : "install"});
      ChildOptions second = options({"install"});
      // Both runs share the drive but stand in different program directories, so each has a
      // vantorix.cfg of its own and the game's list is what they compete for.
      second.cwd = board().file("doors/more");
      // Both children are started before either is waited for; waiting for the first before
      // starting the second would leave nothing to race.
      Child one = Child::spawn_piped(first, with_remove ? "" : e2e::kLowerCaseAnswers);
      Child other = Child::spawn_piped(second, "c:\\doors\\more\nc:\\lord\n");
      EXPECT_EQ(one.wait(), 0);
      EXPECT_EQ(other.wait(), 0);

      const std::string list = game_file("3rdparty.dat").value_or("");
      EXPECT_TRUE(list.starts_with(kInn)) << list;
      EXPECT_EQ(count(list, kEntryPair), with_remove ? 0 : 1) << list;
      EXPECT_EQ(count(list, kMorePair), 1) << list;
      // With the start and the counts checked above, the exact length rules out stray bytes while
      // leaving the order of the two pairs open. The inn's entry has 31 bytes and each pair 56:
      // two installs give 31 + 56 + 56 = 143, remove and install 31 + 56 = 87.
      EXPECT_EQ(list.size(), kInn.size() + kMorePair.size() +
                                 (with_remove ? 0 : std::string(kEntryPair).size()));
      // Nothing beside the list: no temporary file, no lock file.
      std::vector<std::string> names;
      for (const auto& entry : fs::directory_iterator(board().file(e2e::kLowerGameFolder))) {
        names.push_back(entry.path().filename().string());
      }
      // A directory is listed in no particular order, so the names are sorted first. The digit 3
      // sorts before the letter l, which gives the order expected below.
      std::sort(names.begin(), names.end());
      EXPECT_EQ(names, (std::vector<std::string>{"3RDPARTY.DAT", "lord"}));
      // One bad round is enough to show the fault; without this the remaining ones, up to a
      // hundred over both variants, would go on and bury it in repeated messages.
      if (HasFailure()) return;
    }
  }
}

// Something under the game list's lock file name that is no plain file
// stops install and remove at once; the screen says which file it is and
// what is wrong with it, not only the list's name, which is fine.
TEST_F(SetupInstall, ALockFileThatIsNoPlainFileIsNamedOnTheScreen) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;
    const char* reason;
  };
  const Case cases[] = {
      {"a FIFO", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0); },
       "is a FIFO, not a plain file: remove it"},
      {"a directory", [](const std::string& path) { fs::create_directory(path); },
       "is a directory, not a plain file: remove it"},
      {"a link", [](const std::string& path) { fs::create_symlink("/nonexistent", path); },
       "is a symbolic link, which a lock file may not be: remove it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    new_board();
    const std::string lock =
        board().file(std::string(e2e::kLowerGameFolder) + "/.3RDPARTY.DAT.lock");
    const std::string hint = "The lock file " +
                             fs::canonical(board().file(e2e::kLowerGameFolder)).string() +
                             "/.3RDPARTY.DAT.lock " + c.reason + "\n";
    c.make(lock);
    const RunResult install = run({"install"}, e2e::kLowerCaseAnswers);
    EXPECT_EQ(install.status, 1);
    EXPECT_EQ(install.screen, std::string(kInstallDialogue) +
                                  "\nPath/File access error in C:\\LORD\\3RDPARTY.DAT\n" + hint +
                                  "\n" + kHitAnyKey + "\n");

    fs::remove(lock);
    ASSERT_EQ(run({"install"}, e2e::kLowerCaseAnswers).status, 0);
    c.make(lock);
    const Snapshot installed = snapshot();
    const RunResult remove = run({"remove"}, "");
    EXPECT_EQ(remove.status, 1);
    EXPECT_EQ(remove.screen, std::string(kNeverInstalledScreen) + hint);
    EXPECT_EQ(snapshot(), installed);
  }
}

using SetupRemove = SetupTest;

TEST_F(SetupRemove, TakesOutEveryExactEntryAndEmptiesTheConfiguration) {
  struct Case {
    const char* name;
    std::string before;
    std::string after;
  };
  // An entry is recognised by its command line, letter for letter, and the next line goes with it
  // whatever it says; the lower-case entry stays for that reason. Reading stops at an end-of-file
  // mark, and CR LF, a lone LF or a lone CR ends a line, so "C\rD\n" comes back as two lines. The
  // literal after \x1a is split because the "a" of "after" would otherwise be read as part of the
  // hex escape.
  const std::vector<Case> cases = {
      {"two entries, a hand-edited one kept",
       ";the host's places\r\n"
       "CALL C:\\LORD\\INN.EXE *\r\n"
       "`2Inn\r\n"
       "\r\n"
       "CALL C:\\DOORS\\MENU\\VANTORIX.BAT *\r\n"
       "`%More Other Places\r\n"
       "call c:\\doors\\menu\\vantorix.bat *\r\n"
       "`%More Other Places\r\n"
       "CALL X *\r\n"
       "`3X\r\n"
       "CALL C:\\DOORS\\MENU\\VANTORIX.BAT *\r\n"
       "whatever follows goes too\r\n",
       ";the host's places\r\n"
       "CALL C:\\LORD\\INN.EXE *\r\n"
       "`2Inn\r\n"
       "\r\n"
       "call c:\\doors\\menu\\vantorix.bat *\r\n"
       "`%More Other Places\r\n"
       "CALL X *\r\n"
       "`3X\r\n"},
      {"entry as the very last line", "A\r\nCALL C:\\DOORS\\MENU\\VANTORIX.BAT *", "A\r\n"},
      {"no entry: lines written back, each with CR LF",
       "A\r\n\r\nB\x1a"
       "after the mark",
       "A\r\n\r\nB\r\n"},
      {"list written on Linux, the kept lines get CR LF",
       "CALL C:\\LORD\\INN.EXE *\n`2Inn\nCALL C:\\DOORS\\MENU\\VANTORIX.BAT *\n"
       "`%More Other Places\n\nB\n",
       "CALL C:\\LORD\\INN.EXE *\r\n`2Inn\r\n\r\nB\r\n"},
      {"mixed line ends", std::string("A\nB\r\n") + kEntryPair + "C\rD\n", "A\r\nB\r\nC\r\nD\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one board. Remove has emptied the configuration in the case before, so both
    // files are written anew each time; without a filled configuration the run would say "never
    // installed".
    board().write(std::string(e2e::kLowerProgramFolder) + "/vantorix.cfg", kConfiguration);
    board().write(std::string(e2e::kLowerGameFolder) + "/3RDPARTY.DAT", c.before);

    const RunResult removal = run({"remove"}, "");
    EXPECT_EQ(removal.status, 0);
    EXPECT_EQ(removal.screen, kRemovedScreen);
    EXPECT_EQ(game_file("3rdparty.dat"), c.after);
    EXPECT_EQ(program_file("vantorix.cfg"), "");
  }
}

TEST_F(SetupRemove, WithoutAnInstallSaysSoAndChangesNothing) {
  // Installed and removed once: the second run finds the emptied file.
  ASSERT_EQ(run({"install"}, e2e::kLowerCaseAnswers).status, 0);
  ASSERT_EQ(run({"remove"}, "").screen, kRemovedScreen);
  const Snapshot removed = snapshot();
  const RunResult again = run({"remove"}, "");
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.screen, kNeverInstalledScreen);
  EXPECT_EQ(snapshot(), removed);

  struct Case {
    const char* name;
    std::optional<std::string> configuration;
    bool host_list;
  };
  const std::vector<Case> cases = {
      {"no configuration file", std::nullopt, true},
      {"one line only", std::string("C:\\DOORS\\MENU\\\r\n"), true},
      {"host list missing", std::string(kConfiguration), false},
  };
  // No wrapper batch either, as on a board never installed: one would name
  // an install cut short, whose entry remove takes out.
  fs::remove(board().file(std::string(e2e::kLowerProgramFolder) + "/vantorix.bat"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(board().file(std::string(e2e::kLowerProgramFolder) + "/vantorix.cfg"));
    if (c.configuration)
      board().write(std::string(e2e::kLowerProgramFolder) + "/vantorix.cfg", *c.configuration);
    fs::remove(board().file(std::string(e2e::kLowerGameFolder) + "/3RDPARTY.DAT"));
    if (c.host_list)
      board().write(std::string(e2e::kLowerGameFolder) + "/3RDPARTY.DAT", kEntryPair);
    const Snapshot before = snapshot();

    const RunResult removal = run({"remove"}, "");
    EXPECT_EQ(removal.status, 1);
    // Run where no configuration file is, Remove says where it looked.
    const std::string hint = c.configuration ? "" : looked_for();
    EXPECT_EQ(removal.screen, kNeverInstalledScreen + hint);
    EXPECT_EQ(snapshot(), before);
  }
}

// ---- Node serial settings --------------------------------------------------

using SetupNodeSettings = SetupTest;

// Y is taken as a single key without Enter, so the "0" right behind it is already the first answer
// to the IRQ question. 0, 16 and "abc" are refused there and " 5" accepted; "7 " is refused as a
// word length and 8 accepted. The questions about the node clear the screen when asked again, the
// later ones repeat on the next line.
TEST_F(SetupNodeSettings, RefusedAnswersAreAskedAgainAndTheAcceptedOnesStoredAsTyped) {
  // Config needs no more than a filled configuration, so it is written directly and no Install is
  // run first.
  board().write(std::string(e2e::kLowerProgramFolder) + "/vantorix.cfg", kConfiguration);
  const RunResult config = run({"config"}, "00\n7\nY0\n16\nabc\n 5\n7 \n8\n1\n2\n3\n");
  EXPECT_EQ(config.status, 0);
  EXPECT_EQ(config.screen,
            "\fWhich node would you like to configure? :00\n"
            "\fWhich node would you like to configure? :7\n"
            "\n"
            "Make a configuration file for node 007? :Y\n"
            "\n"
            "Which IRQ? [1-15] :0\n"
            "Which IRQ? [1-15] :16\n"
            "Which IRQ? [1-15] :abc\n"
            "Which IRQ? [1-15] : 5\n"
            "Which word legenth? [7,8] :7 \n"
            "Which word legenth? [7,8] :8\n"
            "Which parity? [0=NONE,1=ODD,2=EVEN] :1\n"
            "How many stop bits? [1,2] :2\n"
            "Which type of handshake? [0=NONE,1=XON/XOFF,2=CTS/RTS,3=BOTH] :3\n"
            "\fNode 007 configuration file complete!\n");
  // The extension is the node number in three digits. The file holds the accepted answers in the
  // order of the questions, one a line, and the blank before the 5 is still there.
  EXPECT_EQ(program_file("vantorix.007"), " 5\r\n8\r\n1\r\n2\r\n3\r\n");
}

// N starts over with a cleared screen, other keys at the question do
// nothing, and only after Y is the missing installation noticed.
TEST_F(SetupNodeSettings, WithoutAnInstallNothingIsWrittenAfterTheConfirmation) {
  const Snapshot before = snapshot();
  // The keys in turn: node 12, x ignored, n back to the first question, node 0, Enter ignored,
  // then y, which is shown as Y. Only then does the run fail, with the hint added because there is
  // no configuration file at all.
  const RunResult config = run({"config"}, "12\nxn0\n\ry");
  EXPECT_EQ(config.status, 1);
  EXPECT_EQ(config.screen,
            "\fWhich node would you like to configure? :12\n"
            "\n"
            "Make a configuration file for node 012? :"
            "\fWhich node would you like to configure? :0\n"
            "\n"
            "Make a configuration file for node 000? :Y\n"
            "\fVantorix was never installed!\n" +
                looked_for());
  EXPECT_EQ(snapshot(), before);
}

// ---- Instructions screen ---------------------------------------------------

using SetupInstructions = SetupTest;

// The result has one piece more than there are separators, and empty pieces are kept. A screen of
// the form "\fA\f" gives "", "A" and "", so with a clear in front of each page, page n is found at
// index n.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> pieces(1);
  for (const char c : text) {
    if (c == separator) {
      pieces.emplace_back();
    } else {
      pieces.back() += c;
    }
  }
  return pieces;
}

// Counts line ends, so text after the last one is not counted as a line. The cast is there because
// std::count returns a signed number, while the expected counts are unsigned.
std::size_t line_count(const std::string& page) {
  return static_cast<std::size_t>(std::count(page.begin(), page.end(), '\n'));
}

TEST_F(SetupInstructions, FourKeysTurnFourPagesAndEndOnACleanScreen) {
  // Enter (as CR LF), Escape, a NUL and a letter: any key turns a page.
  const RunResult instructions = run({}, std::string("\r\n\x1b\0q", 5));
  EXPECT_EQ(instructions.status, 0);
  // A clear before every page and one after the last.
  const std::vector<std::string> pieces = split(instructions.screen, '\f');
  // Four clears before the pages and one after the last make five form feeds, hence six pieces. It
  // has to be an ASSERT, as the code below indexes the pieces by page number.
  ASSERT_EQ(pieces.size(), 6u) << instructions.screen;
  EXPECT_EQ(pieces.front(), "");
  EXPECT_EQ(pieces.back(), "");

  const std::vector<std::size_t> page_lines = {25, 22, 23, 21};
  for (std::size_t page = 0; page < page_lines.size(); ++page) {
    SCOPED_TRACE("page " + std::to_string(page + 1));
    EXPECT_EQ(line_count(pieces[page + 1]), page_lines[page]);
    EXPECT_EQ(pieces[page + 1].back(), '\n');
  }
  // Index 24 is the 25th and last line of the first page. It is 79 columns wide: 73 blanks, the
  // five characters of the version and one character from code page 437, which reaches a piped
  // screen as UTF-8.
  const std::vector<std::string> title = split(pieces[1], '\n');
  ASSERT_GE(title.size(), 25u);
  EXPECT_EQ(title[24], std::string(73, ' ') + "v0.49" + cp437_to_utf8("\xE1"));

  // `page` counts from 1 and serves directly as the index into `pieces`, whose first element is
  // the empty text before the first clear.
  struct Heading {
    std::size_t page;
    std::size_t blanks;
    const char* text;
  };
  const std::vector<Heading> headings = {
      {2, 29, "THIS IS FREEWARE!"}, {2, 32, "WHAT IS IT?"},           {2, 33, "DISCLAIMER"},
      {2, 34, "BUG FREE?"},         {3, 28, "WHAT SHOULD BE THERE?"}, {3, 30, "HOW DO I USE IT?"},
      {3, 31, "SETUP PROCESS"},     {4, 30, "USE AFTER SETUP"},       {4, 32, "SPECIAL THANX"},
      {4, 31, "AUTHOR'S NOTE"},
  };
  for (const Heading& heading : headings) {
    // The line ends on both sides pin the indentation exactly and allow nothing behind the
    // heading. A heading on the very first line of a page would not be found this way, as no line
    // end precedes it there.
    const std::string line =
        std::string("\n").append(heading.blanks, ' ').append(heading.text).append("\n");
    EXPECT_NE(pieces[heading.page].find(line), std::string::npos)
        << heading.text << " on page " << heading.page;
  }
  EXPECT_NE(
      pieces[3].find("\n   (2) VANTORIX CONFIG - Configures nodes with non-standrd com ports\n"
                     "                         Configures nodes for use without a fossil "
                     "driver\n"),
      std::string::npos);
  EXPECT_NE(pieces[4].find("\n   will scroll the menu backwards to the previous 8 IGMS.\n"),
            std::string::npos);
}

// CR LF counts as one key and Escape as the second. Three pages are shown without a final clear,
// so there are three form feeds and four pieces, the last holding the third page and the report
// together. The status is 0 all the same, as for the instructions screen in general.
TEST_F(SetupInstructions, FewerKeysThanPagesEndWithTheFailureReport) {
  // Two keys: the third page is shown, then the keyboard has run dry.
  const RunResult instructions = run({"help"}, "\r\n\x1b");
  EXPECT_EQ(instructions.status, 0);
  const std::vector<std::string> pieces = split(instructions.screen, '\f');
  ASSERT_EQ(pieces.size(), 4u) << instructions.screen;
  const std::string& last = pieces[3];
  EXPECT_NE(last.find("SETUP PROCESS"), std::string::npos);
  const std::size_t report = last.find("\n\nInput past end of file");
  ASSERT_NE(report, std::string::npos) << last;
  // The first of the two line ends found above closes the page's last line, so the cut includes it
  // and leaves out the blank line. The 23 lines are the full third page, the same count as in the
  // test before: the report comes after the page and does not cut it short.
  EXPECT_EQ(line_count(last.substr(0, report + 1)), 23u);
  EXPECT_TRUE(last.ends_with(std::string("\n\n") + kHitAnyKey + "\n")) << last;
}

// ---- Exit codes --------------------------------------------------------------

using SetupExitCodes = SetupTest;

// What a script sees: the operator's commands give 0 when they did their job
// and 1 when they ended on a failure message or ran out of answers; the door
// and the instructions screen give 0 on every way out.
TEST_F(SetupExitCodes, EachCommandTellsHowItEnded) {
  struct Case {
    const char* what;
    bool installed_first;
    std::vector<std::string> arguments;
    std::string keys;
    int status;
  };
  // The arguments choose the command: none for the instructions, a node number for the door.
  // "config: never installed" needs no answers after Y, since the missing installation is noticed
  // at that point, whereas "answers run out" stops at the parity question.
  const Case cases[] = {
      {"install done", false, {"install"}, e2e::kLowerCaseAnswers, 0},
      {"install: program not found", false, {"install"}, "c:\\nowhere\n", 1},
      {"install: game not found", false, {"install"}, "c:\\doors\\menu\nc:\\nowhere\n", 1},
      {"install: answers run out", false, {"install"}, "c:\\doors\\menu\n", 1},
      {"install over an install", true, {"install"}, e2e::kLowerCaseAnswers, 1},
      {"remove done", true, {"remove"}, "", 0},
      {"remove: never installed", false, {"remove"}, "", 1},
      {"config done", true, {"config"}, "3\nY5\n8\n0\n1\n0\n", 0},
      {"config: answers run out", true, {"config"}, "3\nY5\n8\n", 1},
      {"config: never installed", false, {"config"}, "3\nY", 1},
      {"instructions: keys run out", false, {}, "", 0},
      {"door: never installed", false, {"1"}, "", 0},
      {"door: installed, no drop file", true, {"1"}, "", 0},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    // Several cases install or remove, so each starts on a clean board and brings about the state
    // it needs through installed_first.
    new_board();
    if (test.installed_first) {
      ASSERT_EQ(run({"install"}, e2e::kLowerCaseAnswers).status, 0);
    }
    const RunResult result = run(test.arguments, test.keys);
    EXPECT_EQ(result.status, test.status) << result.screen;
  }
}

// ---- On a terminal ---------------------------------------------------------

using SetupTerminal = SetupTest;

// Byte sequences as a terminal sends them: ESC and a bracket for the editing keys, and the single
// byte 7F for Backspace.
constexpr const char* kLeft = "\x1b[D";
constexpr const char* kHome = "\x1b[H";
constexpr const char* kEnd = "\x1b[F";
constexpr const char* kInsert = "\x1b[2~";
constexpr const char* kDelete = "\x1b[3~";
constexpr const char* kBackspace = "\x7f";

std::string repeated(const char* key, int times) {
  std::string keys;
  for (int i = 0; i < times; ++i) keys += key;
  return keys;
}

TEST_F(SetupTerminal, TypedLineIsEditedAndTheTerminalModesComeBack) {
  // The shell notes the terminal's modes before and after the program.
  ChildOptions shell = options({});
  // Only argv is replaced; the drive mapping and the working directory from options() pass through
  // the shell to the program. "sh" becomes $0, so the three paths are $1 to $3. The program's
  // status is saved before the second stty, which would otherwise replace it as the result of the
  // shell.
  shell.argv = {"/bin/sh",
                "-c",
                "stty -g > \"$1\"; \"$2\" install; status=$?; stty -g > \"$3\"; exit $status",
                "sh",
                board().file("modes-before"),
                program_path("vantorix"),
                board().file("modes-after")};
  Child child = Child::spawn_on_pty(shell);
  ASSERT_TRUE(child.wait_for("VANTORIX Program Path: ")) << child.output();

  std::string keys = "xc:\\dors\\menuZ";
  keys += kBackspace;  // xc:\dors\menu
  keys += kHome;       // cursor before x
  keys += kDelete;     // c:\dors\menu
  keys += kEnd;        // cursor after menu
  // Seven steps back from the end of the 12 characters "c:\dors\menu" put the cursor at offset 5,
  // between the o and the r, where the second o belongs.
  keys += repeated(kLeft, 7);
  keys += "o";      // inserted: c:\doors\menu
  keys += kInsert;  // now overwriting
  keys += kEnd;
  // The line now has 13 characters, so four steps back lead to offset 9, the m of "menu". MEN then
  // replaces three letters and the u stays; had Insert not switched the mode, the line would end
  // in "MENmenu" and the directory would not be found.
  keys += repeated(kLeft, 4);
  keys += "MEN";  // c:\doors\MENu
  keys += "\r";
  child.write(keys);
  ASSERT_TRUE(child.wait_for("Legend of the Red Dragon Path: ")) << child.output();
  child.write("c:\\lord\r");
  ASSERT_TRUE(child.wait_for("Installed!")) << child.output();
  EXPECT_EQ(child.wait(), 0);

  EXPECT_EQ(program_file("vantorix.cfg"), kConfiguration) << child.output();
  const std::string before = board().read("modes-before");
  EXPECT_FALSE(before.empty());
  // stty -g prints the settings as one line of text, so equal strings mean that the program put
  // back whatever it changed for its line editing.
  EXPECT_EQ(board().read("modes-after"), before);
}

TEST_F(SetupTerminal, CtrlCAtAPromptBreaksOffAndWritesNothing) {
  const Snapshot before = snapshot();
  Child child = Child::spawn_on_pty(options({"install"}));
  ASSERT_TRUE(child.wait_for("VANTORIX Program Path: ")) << child.output();
  // The byte 03 is what Ctrl-C sends. It comes in the middle of an answer, and the program is
  // expected to report the break and ask for a key instead of taking the unfinished line.
  child.write("c:\\do\x03");
  ASSERT_TRUE(child.wait_for(kHitAnyKey)) << child.output();
  const std::string& screen = child.output();
  const std::size_t broken = screen.find("*Break*");
  ASSERT_NE(broken, std::string::npos) << screen;
  EXPECT_LT(broken, screen.find(kHitAnyKey));
  // The second question must not have been asked: the break ends the whole command, not just the
  // current answer.
  EXPECT_EQ(screen.find("Legend of the Red Dragon Path"), std::string::npos);

  // A key ends the run; should one arrive inside the pause it is thrown
  // away with the keys typed ahead, so keep pressing until the line ends.
  for (int tries = 0; tries < 20; ++tries) {
    child.write("k");
    // The line end after the text is the sign that a key was accepted, for while the program waits
    // the cursor stands behind the text. Twenty tries of 300 ms allow about six seconds for the
    // pause to pass.
    if (child.wait_for(std::string(kHitAnyKey) + "\r\n", 300ms)) break;
  }
  EXPECT_EQ(child.wait(), 1);  // broken off: not done
  EXPECT_EQ(snapshot(), before);
}

}  // namespace
}  // namespace vantorix
