// INSTALL against an in-memory file tree and a scripted console: the exact
// bytes of every file it writes, the screens it shows, and what stays behind
// when a write fails part way.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/failure.h"
#include "setup/setup_commands.h"
#include "testing/board_names.h"
#include "testing/memory_file_system.h"
#include "testing/recorded_console.h"

namespace vantorix {
namespace {

using Files = std::map<std::string, std::string>;

// The wrapper batch byte for byte, CR LF after each line. The directories appear in upper case
// with their closing backslash although they are typed in lower case without one, so this text
// also pins down the normalised form. It is written out whole rather than built from the constants
// below, so that a shared mistake cannot hide.
const std::string kWrapperBatch =
    ":START\r\n"
    "@ECHO OFF\r\n"
    "CD C:\\DOORS\\MENU\\.\r\n"
    "CALL VANTORIX.EXE %1\r\n"
    "IF EXIST C:\\DOORS\\MENU\\!IGM%1.BAT CALL C:\\DOORS\\MENU\\!IGM%1.BAT\r\n"
    "CD C:\\LORD\\.\r\n";
const std::string& kTemplate = testing::kModuleListTemplateBytes;
// The two lines an install adds to the game's list. The command line carries the program
// directory, and that is what tells the entries of two installs apart; the title line is the same
// for both.
const std::string kEntryPair =
    "CALL C:\\DOORS\\MENU\\VANTORIX.BAT *\r\n"
    "`%More Other Places\r\n";
// Program directory first, game directory second. Both are stored with the closing backslash, so a
// file name can be appended directly.
const std::string kConfiguration = "C:\\DOORS\\MENU\\\r\nC:\\LORD\\\r\n";

const std::string kProgram = "C:\\DOORS\\MENU\\VANTORIX.EXE";
const std::string kGame = "C:\\LORD\\LORD.EXE";

// In the recorded transcript \f stands for a cleared screen and {n} for a change of colour: 2 is
// green, 10 light green, 15 white. The typed answer is echoed as it was typed, so it stays in
// lower case here while the files get the upper-case form.
const std::string kPrompts =
    "\f{2}VANTORIX Program Path: {10}c:\\doors\\menu\n"
    "\n{2}Legend of the Red Dragon Path: {10}c:\\lord\n";
const std::string kInstalledScreen = "\f{10}Vantorix Installed!{15}  :)\n";

// Holds one tree and one console for the tests that make a single run or several runs in a row.
// The table-driven tests build a fresh tree and console for each case instead, so no case sees the
// files of the one before.
class InstallTest : public ::testing::Test {
 protected:
  // Both programs must be in place, since a run that misses either one stops before it writes.
  // Their content is arbitrary.
  void SetUp() override {
    files.put(kProgram, "program");
    files.put(kGame, "game");
  }

  // Queues the answers in the order the questions come: program directory, then game directory.
  // The defaults lack the closing backslash and the capitals, so ordinary runs pass through the
  // normalisation too. The result of run_install is dropped; these tests judge the run by its
  // screen and its tree.
  void install(const std::string& program_answer = "c:\\doors\\menu",
               const std::string& game_answer = "c:\\lord") {
    console.queue_line(program_answer);
    console.queue_line(game_answer);
    run_install(console, files, no_log());
  }

  testing::MemoryFileSystem files;
  testing::RecordedConsole console;
};

TEST_F(InstallTest, WritesEveryFileWithTheConfigurationLast) {
  install();

  EXPECT_EQ(console.coloured_transcript(), kPrompts + kInstalledScreen);
  // The tree finds names without regard to case and keeps the spelling a file was first created
  // under. The game's list therefore stays under 3RDPARTY.DAT here, although its second commit
  // uses the lower-case name.
  EXPECT_EQ(files.snapshot(), (Files{
                                  {kProgram, "program"},
                                  {kGame, "game"},
                                  {"C:\\LORD\\3RDPARTY.DAT", kEntryPair},
                                  {"C:\\DOORS\\MENU\\vantorix.bat", kWrapperBatch},
                                  {"C:\\DOORS\\MENU\\4thparty.dat", kTemplate},
                                  {"C:\\DOORS\\MENU\\vantorix.cfg", kConfiguration},
                              }));
  // The order matters as much as the content. The missing list is first created empty, the batch
  // and the template follow, and the entry goes in before the configuration. Since a filled
  // configuration marks an install, a run that stops earlier leaves none to block the next
  // attempt.
  EXPECT_EQ(files.committed(), (std::vector<std::string>{
                                   "C:\\LORD\\3RDPARTY.DAT",
                                   "C:\\DOORS\\MENU\\vantorix.bat",
                                   "C:\\DOORS\\MENU\\4thparty.dat",
                                   "C:\\LORD\\3rdparty.dat",
                                   "C:\\DOORS\\MENU\\vantorix.cfg",
                               }));
  // ASSERT rather than EXPECT: with fewer than two reads the indexing below would run past the end
  // of the vector.
  ASSERT_GE(files.reads().size(), 2u);
  EXPECT_EQ(files.reads()[0], kProgram);
  EXPECT_EQ(files.reads()[1], kGame);
  // A writer still open here would mean a file that was begun and neither committed nor given up.
  EXPECT_EQ(files.open_writers(), 0);
}

TEST_F(InstallTest, NormalisesTheTypedDirectories) {
  struct Case {
    std::string program_answer;
    std::string program_dir;
    std::string game_answer;
    std::string game_dir;
    // A component of blanks alone is no DOS name: the game is not found
    // there, and nothing is written.
    bool game_name_valid = true;
  };
  const Case cases[] = {
      {"c:\\doors\\menu", "C:\\DOORS\\MENU\\", "c:\\lord", "C:\\LORD\\"},
      {"C:\\DOORS\\MENU\\", "C:\\DOORS\\MENU\\", "C:\\LORD\\", "C:\\LORD\\"},
      {"c:\\doors\\menu ", "C:\\DOORS\\MENU \\", "d:\\Games\\Lord ", "D:\\GAMES\\LORD \\"},
      {"c:\\doors\\menu ", "C:\\DOORS\\MENU \\", "d:\\Games\\Lord\\ ", "D:\\GAMES\\LORD\\ \\",
       false},
      {"", "\\", "\\", "\\"},
      {"c:\\sp\x84l", "C:\\SP\x84L\\", "c:\\lord", "C:\\LORD\\"},
  };
  for (const auto& test_case : cases) {
    SCOPED_TRACE("program answer [" + test_case.program_answer + "], game answer [" +
                 test_case.game_answer + "]");
    testing::MemoryFileSystem tree;
    // Run on drive C:, where the directory "\" of the empty answers lies.
    tree.set_current_directory("/C/DOORS");
    tree.put(test_case.program_dir + "VANTORIX.EXE", "program");
    // Without a valid name the game is left out of the tree, so that the search for it fails.
    if (test_case.game_name_valid) tree.put(test_case.game_dir + "LORD.EXE", "game");
    testing::RecordedConsole screen;
    screen.queue_line(test_case.program_answer);
    screen.queue_line(test_case.game_answer);

    run_install(screen, tree, no_log());

    ASSERT_GE(tree.reads().size(), 2u);
    // The first two reads show the directories as the run used them, before anything has been
    // written from them.
    EXPECT_EQ(tree.reads()[0], test_case.program_dir + "VANTORIX.EXE");
    EXPECT_EQ(tree.reads()[1], test_case.game_dir + "LORD.EXE");
    if (!test_case.game_name_valid) {
      const std::string shown = screen.coloured_transcript();
      // Cuts the transcript at the last cleared screen. The prompts before it echo the answers of
      // this case and are of no interest here.
      EXPECT_EQ(shown.substr(shown.rfind('\f')),
                "\f{10}" + test_case.game_dir + "LORD.EXE not found!\n");
      EXPECT_EQ(tree.operations(), 0);
      // Nothing was written in this case, so there is no configuration or list to compare.
      continue;
    }
    // The two files together show that one normalised form serves both: the configuration repeats
    // the directories and the entry builds its command from the same program directory.
    EXPECT_EQ(tree.content(test_case.program_dir + "vantorix.cfg"),
              test_case.program_dir + "\r\n" + test_case.game_dir + "\r\n");
    EXPECT_EQ(tree.content(test_case.game_dir + "3rdparty.dat"),
              "CALL " + test_case.program_dir + "VANTORIX.BAT *\r\n`%More Other Places\r\n");
  }
}

TEST_F(InstallTest, AMissingProgramEndsTheRunWithoutTouchingAFile) {
  struct Case {
    std::string missing;
    std::string screen;
  };
  // The program is looked for as soon as its directory is typed. When it is missing, the screen
  // goes straight to the message and the second question is not asked; when the game is missing,
  // both prompts stand before it.
  const Case cases[] = {
      {kProgram,
       "\f{2}VANTORIX Program Path: {10}c:\\doors\\menu\n"
       "\f{10}C:\\DOORS\\MENU\\VANTORIX.EXE not found!\n"},
      {kGame, kPrompts + "\f{10}C:\\LORD\\LORD.EXE not found!\n"},
  };
  for (const auto& test_case : cases) {
    SCOPED_TRACE(test_case.missing);
    testing::MemoryFileSystem tree;
    tree.put(kProgram, "program");
    tree.put(kGame, "game");
    // An existing list gives the run something it could spoil, and the comparison below would show
    // it.
    tree.put("C:\\LORD\\3RDPARTY.DAT", "A\r\nB\r\n");
    tree.remove(test_case.missing);
    const Files before = tree.snapshot();
    testing::RecordedConsole screen;
    screen.queue_line("c:\\doors\\menu");
    screen.queue_line("c:\\lord");

    run_install(screen, tree, no_log());

    EXPECT_EQ(screen.coloured_transcript(), test_case.screen);
    EXPECT_EQ(tree.snapshot(), before);
    // The snapshot alone would miss a file rewritten with the same bytes; the count of write
    // operations does not.
    EXPECT_EQ(tree.operations(), 0);
  }
}

TEST_F(InstallTest, AnEmptyProgramAnswerLooksInTheRootOfTheDrive) {
  install("", "c:\\lord");

  EXPECT_EQ(console.coloured_transcript(),
            "\f{2}VANTORIX Program Path: {10}\n\f{10}\\VANTORIX.EXE not found!\n");
  // The empty answer turns into "\", so the name has no drive. A single read also shows that the
  // run ended before it looked for the game.
  EXPECT_EQ(files.reads(), std::vector<std::string>{"\\VANTORIX.EXE"});
}

TEST_F(InstallTest, ASecondRunFindsTheInstallAndChangesNothing) {
  install();
  const Files after_first = files.snapshot();
  // The counter runs on over both installs, so the second is compared with the count reached by
  // the first, not with zero.
  const int operations = files.operations();
  console.forget_events();

  install();

  EXPECT_EQ(console.coloured_transcript(), kPrompts + "\f{10}VANTORIX already Installed!\n");
  EXPECT_EQ(files.snapshot(), after_first);
  EXPECT_EQ(files.operations(), operations);
}

TEST_F(InstallTest, OnlyANonEmptyFirstLineCountsAsInstalled) {
  struct Case {
    std::string configuration;
    bool installed;
  };
  // The literal with \x1a is split because the C after it is a hexadecimal digit and would be
  // taken into the escape. That byte is the end-of-file mark: text behind it does not count, so
  // the file reads as empty. The two installed cases hold a single line, which names no game
  // directory whose list could be checked, and a lone "X" without a line end is enough.
  const Case cases[] = {
      {"", false},
      {"\r\n", false},
      {"\r\nC:\\LORD\\\r\n", false},
      {"\x1a"
       "C:\\DOORS\\MENU\\\r\n",
       false},
      {"C:\\DOORS\\MENU\\\r\n", true},
      {"X", true},
  };
  for (const auto& test_case : cases) {
    SCOPED_TRACE("configuration [" + test_case.configuration + "]");
    testing::MemoryFileSystem tree;
    tree.put(kProgram, "program");
    tree.put(kGame, "game");
    tree.put("C:\\DOORS\\MENU\\VANTORIX.CFG", test_case.configuration);
    testing::RecordedConsole screen;
    screen.queue_line("c:\\doors\\menu");
    screen.queue_line("c:\\lord");

    run_install(screen, tree, no_log());

    EXPECT_EQ(screen.coloured_transcript(),
              kPrompts +
                  (test_case.installed ? "\f{10}VANTORIX already Installed!\n" : kInstalledScreen));
    // A refused run must leave the old bytes, even "X"; an accepted one replaces whatever was
    // there with the full two lines.
    EXPECT_EQ(tree.content("C:\\DOORS\\MENU\\vantorix.cfg"),
              test_case.installed ? test_case.configuration : kConfiguration);
  }
}

// A filled configuration file stands for an install only while the game
// lists its entry: a remove stopped between its two changes (killed between
// the renames) leaves the entry gone and the configuration as it was, and
// Install then puts the entry back. Where the list cannot tell, the install
// stands, as before.
TEST_F(InstallTest, AConfigurationWhoseEntryTheGameLostIsInstalledAgain) {
  const std::string other_game = "C:\\DOORS\\MENU\\\r\nC:\\OLD\\\r\n";
  struct Case {
    const char* name;
    std::string configuration;
    std::optional<std::string> host_list;  // in C:\LORD\ ; nothing: none there
    bool installed;                        // refused as an install that stands
    bool host_list_a_directory = false;
  };
  // The entry counts as listed by its command line alone, whatever title follows. A list missing
  // from C:\LORD\, which does exist, means the entry is lost, while a missing game directory or a
  // list that cannot be read proves nothing and the install stands. In the last case the list that
  // counts is the one in C:\OLD\, named by the configuration, and it holds just "A".
  const Case cases[] = {
      {"the entry listed", kConfiguration, "A\r\n" + kEntryPair, true},
      {"its command line alone", kConfiguration, "CALL C:\\DOORS\\MENU\\VANTORIX.BAT *\r\nX\r\n",
       true},
      {"a remove cut short", kConfiguration, "A\r\n`1A\r\n", false},
      {"an entry of another program directory", kConfiguration,
       "CALL C:\\OTHER\\VANTORIX.BAT *\r\n`%More Other Places\r\n", false},
      {"the game's list gone", kConfiguration, std::nullopt, false},
      {"a game directory no longer there", "C:\\DOORS\\MENU\\\r\nC:\\GONE\\\r\n", std::nullopt,
       true},
      {"the list unreadable", kConfiguration, std::nullopt, true, true},
      {"the install recorded for another game", other_game, "A\r\n", false},
  };
  for (const Case& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    testing::MemoryFileSystem tree;
    tree.put(kProgram, "program");
    tree.put(kGame, "game");
    tree.put("C:\\OLD\\3RDPARTY.DAT", "A\r\n");
    tree.put("C:\\DOORS\\MENU\\VANTORIX.CFG", test_case.configuration);
    tree.put("C:\\DOORS\\MENU\\4THPARTY.DAT", "OP.EXE *\r\n`2Op\r\n");
    if (test_case.host_list) tree.put("C:\\LORD\\3RDPARTY.DAT", *test_case.host_list);
    // A directory under the list's name makes the list present but unreadable, which differs from
    // a list that is gone.
    if (test_case.host_list_a_directory) tree.put_directory("C:\\LORD\\3RDPARTY.DAT");
    const Files before = tree.snapshot();
    testing::RecordedConsole screen;
    screen.queue_line("c:\\doors\\menu");
    screen.queue_line("c:\\lord");

    // The result is true when the run installed and false when it refused.
    EXPECT_EQ(run_install(screen, tree, no_log()), !test_case.installed);

    if (test_case.installed) {
      EXPECT_EQ(screen.coloured_transcript(), kPrompts + "\f{10}VANTORIX already Installed!\n");
      EXPECT_EQ(tree.snapshot(), before);
      EXPECT_EQ(tree.operations(), 0);
      continue;
    }
    EXPECT_EQ(screen.coloured_transcript(), kPrompts + kInstalledScreen);
    // With no list beforehand the result is the pair alone. The given lists close their last line,
    // so the pair follows directly, and an entry of another program directory stays in front of
    // it.
    EXPECT_EQ(tree.content("C:\\LORD\\3RDPARTY.DAT"),
              test_case.host_list.value_or("") + kEntryPair);
    EXPECT_EQ(tree.content("C:\\DOORS\\MENU\\vantorix.cfg"), kConfiguration);
    EXPECT_EQ(tree.content("C:\\DOORS\\MENU\\4thparty.dat"), "OP.EXE *\r\n`2Op\r\n");
    EXPECT_EQ(tree.content("C:\\OLD\\3RDPARTY.DAT"), "A\r\n");
  }
}

TEST_F(InstallTest, AppendsTheEntryPairAtTheEndOfTheHostModuleList) {
  struct Case {
    std::string before;
    std::string after;
  };
  // The end-of-file mark is dropped and the pair takes its place, since text behind the mark would
  // go unread. Existing lines keep their own line ends, so "A\nB\n" is not converted; just the
  // added text uses CR LF. An empty list gets no blank line ahead of the pair.
  const Case cases[] = {
      {"A\r\nB\r\n", "A\r\nB\r\n" + kEntryPair},
      {"A\r\nB\r\n\x1a", "A\r\nB\r\n" + kEntryPair},
      // A last line without its line end gets one, so the entry does not
      // run on from it.
      {"A\r\nB", "A\r\nB\r\n" + kEntryPair},
      {"", kEntryPair},
      // A list written on Linux: its last line is ended by the LF alone.
      {"A\nB\n", "A\nB\n" + kEntryPair},
      {"A\nB\n\x1a", "A\nB\n" + kEntryPair},
      {"A\nB", "A\nB\r\n" + kEntryPair},
  };
  for (const auto& test_case : cases) {
    SCOPED_TRACE("host module list [" + test_case.before + "]");
    testing::MemoryFileSystem tree;
    tree.put(kProgram, "program");
    tree.put(kGame, "game");
    tree.put("C:\\LORD\\3RDPARTY.DAT", test_case.before);
    testing::RecordedConsole screen;
    screen.queue_line("c:\\doors\\menu");
    screen.queue_line("c:\\lord");

    run_install(screen, tree, no_log());

    EXPECT_EQ(tree.content("C:\\LORD\\3RDPARTY.DAT"), test_case.after);
    // With the list already there, even an empty one, the step that creates it falls away and the
    // batch is the first commit.
    EXPECT_EQ(tree.committed().at(0), "C:\\DOORS\\MENU\\vantorix.bat");
  }
}

TEST_F(InstallTest, LeavesAnExistingModuleListAsItIs) {
  const std::string operators_list = "C:\\LORD\\IGM\\ONE.EXE *\r\n`2One\r\n";
  files.put("C:\\DOORS\\MENU\\4THPARTY.DAT", operators_list);

  install();

  EXPECT_EQ(files.content("C:\\DOORS\\MENU\\4thparty.dat"), operators_list);
  // Equal content would not reveal a rewrite with the same bytes, so the commits are searched as
  // well.
  for (const auto& name : files.committed()) EXPECT_NE(name, "C:\\DOORS\\MENU\\4thparty.dat");
  EXPECT_EQ(files.content("C:\\DOORS\\MENU\\vantorix.cfg"), kConfiguration);
}

TEST_F(InstallTest, ASecondProgramDirectoryAddsASecondEntry) {
  install();
  files.put("C:\\DOORS\\MORE\\VANTORIX.EXE", "program");
  console.forget_events();

  // The configuration lies beside the program, so the new directory shows no install and the run
  // goes ahead although the game already lists another entry.
  install("c:\\doors\\more", "c:\\lord");

  EXPECT_EQ(files.content("C:\\LORD\\3RDPARTY.DAT"),
            kEntryPair + "CALL C:\\DOORS\\MORE\\VANTORIX.BAT *\r\n`%More Other Places\r\n");
  EXPECT_EQ(files.content("C:\\DOORS\\MORE\\vantorix.cfg"), "C:\\DOORS\\MORE\\\r\nC:\\LORD\\\r\n");
}

TEST_F(InstallTest, AHostListThatHoldsThePairAlreadyIsNotWrittenAgain) {
  // An install that stopped after the append, on a full disk, and is run
  // again: the list keeps one pair.
  const std::string before = "A\r\n`1A\r\n" + kEntryPair + "B\r\n`1B\r\n";
  files.put("C:\\LORD\\3RDPARTY.DAT", before);

  install();

  EXPECT_EQ(files.content("C:\\LORD\\3RDPARTY.DAT"), before);
  // The list is absent from the commits, yet the other three files are still written, which is how
  // a repeated run completes the install.
  EXPECT_EQ(files.committed(), (std::vector<std::string>{"C:\\DOORS\\MENU\\vantorix.bat",
                                                         "C:\\DOORS\\MENU\\4thparty.dat",
                                                         "C:\\DOORS\\MENU\\vantorix.cfg"}));
  EXPECT_EQ(files.content("C:\\DOORS\\MENU\\vantorix.cfg"), kConfiguration);
  EXPECT_EQ(console.coloured_transcript(), kPrompts + kInstalledScreen);
}

TEST_F(InstallTest, TheHostListIsProbedReadAndWrittenUnderItsLock) {
  // Missing: created empty, then read and appended to, all under the lock.
  install();
  // The two spellings are one file: the empty list is created under the upper-case name and the
  // entry is written under the lower-case one. Both commits must fall under the lock, or another
  // install could change the list between them.
  EXPECT_EQ(files.locked_commits(),
            (std::vector<std::string>{"C:\\LORD\\3RDPARTY.DAT", "C:\\LORD\\3rdparty.dat"}));
  EXPECT_EQ(files.locked_reads(), std::vector<std::string>{"C:\\LORD\\3rdparty.dat"});
}

// Fails each write operation of a full install in turn: the failure reaches
// the caller, every file committed before it is whole, none is half written,
// and the configuration file never appears.
TEST_F(InstallTest, AFailedWriteLeavesFinishedFilesWholeAndNoConfiguration) {
  // The tree after each commit of an undisturbed install.
  std::vector<Files> states{files.snapshot()};
  // Copies the latest state and sets one file in it, so states[n] is the tree after n commits.
  // Four additions give five states, 0 to 4. The configuration is left out because a run in which
  // a write fails does not get that far.
  const auto add = [&states](const std::string& name, const std::string& content) {
    Files next = states.back();
    next[name] = content;
    states.push_back(next);
  };
  add("C:\\LORD\\3RDPARTY.DAT", "");
  add("C:\\DOORS\\MENU\\vantorix.bat", kWrapperBatch);
  add("C:\\DOORS\\MENU\\4thparty.dat", kTemplate);
  add("C:\\LORD\\3RDPARTY.DAT", kEntryPair);

  // A trial run without a failure counts the write operations, so the loop below covers them
  // without a fixed number to keep up to date.
  testing::MemoryFileSystem undisturbed;
  undisturbed.put(kProgram, "program");
  undisturbed.put(kGame, "game");
  testing::RecordedConsole quiet;
  quiet.queue_line("c:\\doors\\menu");
  quiet.queue_line("c:\\lord");
  run_install(quiet, undisturbed, no_log());
  const int write_operations = undisturbed.operations();
  // With a count of zero the loop would check nothing and the test would still pass.
  ASSERT_GT(write_operations, 0);

  for (int index = 0; index < write_operations; ++index) {
    SCOPED_TRACE("failing operation " + std::to_string(index));
    testing::MemoryFileSystem tree;
    tree.put(kProgram, "program");
    tree.put(kGame, "game");
    tree.fail_operation(index, FailureKind::disk_full);
    testing::RecordedConsole screen;
    screen.queue_line("c:\\doors\\menu");
    screen.queue_line("c:\\lord");

    try {
      run_install(screen, tree, no_log());
      // Reached when run_install returns normally, which would mean the failure was swallowed.
      ADD_FAILURE() << "the failure did not reach the caller";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.kind(), FailureKind::disk_full);
    }

    const std::size_t finished = tree.committed().size();
    // Guards the index below. The fifth commit would be the configuration, and states has no entry
    // for it.
    ASSERT_LT(finished, states.size());
    EXPECT_EQ(tree.snapshot(), states[finished]);
    EXPECT_FALSE(tree.exists("C:\\DOORS\\MENU\\vantorix.cfg"));
    EXPECT_EQ(tree.open_writers(), 0);
    // run_install lets the failure pass to its caller and draws nothing itself, so the screen
    // still ends with the prompts.
    EXPECT_EQ(screen.coloured_transcript(), kPrompts);
  }
}

}  // namespace
}  // namespace vantorix

namespace vantorix {
namespace {

// A directory on a drive with no mapping is not found, as ever; the line
// after the message says which variable maps the drive.
TEST(InstallDriveHint, FollowsTheNotFoundMessage) {
  struct Case {
    const char* name;
    char unmapped;
    std::string screen;
  };
  // The hint takes its letter from the drive of the program that was not found. With C: unmapped
  // the run ends after the first question; with G: unmapped the program on C: is found first and
  // both questions appear.
  const Case cases[] = {
      {"program directory", 'C',
       "\f{2}VANTORIX Program Path: {10}c:\\doors\\menu\n"
       "\f{10}C:\\DOORS\\MENU\\VANTORIX.EXE not found!\n"
       "Drive C: is not mapped: set VANTORIX_DRIVE_C to its directory\n"},
      {"game directory", 'G',
       "\f{2}VANTORIX Program Path: {10}c:\\doors\\menu\n"
       "\n{2}Legend of the Red Dragon Path: {10}g:\\lord\n"
       "\f{10}G:\\LORD\\LORD.EXE not found!\n"
       "Drive G: is not mapped: set VANTORIX_DRIVE_G to its directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::MemoryFileSystem files;
    files.put(kProgram, "program");
    files.put("G:\\LORD\\LORD.EXE", "game");
    // The programs are put in the tree before the drive is unmapped, so the missing mapping alone
    // keeps them from being found.
    files.unmap_drive(c.unmapped);
    testing::RecordedConsole console;
    console.queue_line("c:\\doors\\menu");
    console.queue_line("g:\\lord");
    run_install(console, files, no_log());
    EXPECT_EQ(console.coloured_transcript(), c.screen);
    EXPECT_TRUE(files.committed().empty());
  }
}

}  // namespace
}  // namespace vantorix
