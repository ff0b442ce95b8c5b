// REMOVE against an in-memory file tree: which lines leave the host module
// list, the emptied configuration file, and the runs that find nothing to
// remove. Also Remove followed by Install, run from the program directory.
#include <gtest/gtest.h>

#include <map>
#include <memory>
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

using testing::kProgramDir;

using Files = std::map<std::string, std::string>;

// The in-memory tree seen from a current directory: a name without a drive
// or a leading "\" is taken inside it, as the operator's prompt would.
class CurrentDirectory : public FileSystem {
 public:
  // The directory must end in a backslash, because names are appended to it as they are. The tree
  // is held by reference and has to outlive this object.
  CurrentDirectory(testing::MemoryFileSystem& tree, std::string directory)
      : tree_(tree), directory_(std::move(directory)) {}

  // This and the other overrides complete the name and pass the call on to the tree, so its
  // counters and injected failures also cover runs made through this view. Functions not
  // overridden here, such as read_file_if_present, come from the base class.
  std::string read_file(std::string_view name) override { return tree_.read_file(full(name)); }
  void probe(std::string_view name) override { tree_.probe(full(name)); }
  std::optional<char> unmapped_drive(std::string_view name) override {
    return tree_.unmapped_drive(full(name));
  }
  // Returned with its closing backslash, the form in which the hint about a missing configuration
  // shows it.
  std::string current_directory() override { return directory_; }
  std::vector<std::string> stale_temporary_files(std::string_view directory) override {
    return tree_.stale_temporary_files(full(directory));
  }
  std::unique_ptr<FileWriter> create(std::string_view name) override {
    return tree_.create(full(name));
  }
  void remove_file(std::string_view name) override { tree_.remove_file(full(name)); }
  std::unique_ptr<FileLock> lock(std::string_view name) override { return tree_.lock(full(name)); }

 private:
  std::string full(std::string_view name) const {
    // The length is tested first, so that a name of one character or none is not read past its
    // end.
    const bool absolute = (name.size() >= 2 && name[1] == ':') || name.starts_with('\\');
    return absolute ? std::string(name) : directory_ + std::string(name);
  }
  testing::MemoryFileSystem& tree_;
  std::string directory_;
};

const std::string kConfigurationName = "C:\\DOORS\\MENU\\vantorix.cfg";
const std::string kHostList = "C:\\LORD\\3rdparty.dat";
const std::string kConfiguration = "C:\\DOORS\\MENU\\\r\nC:\\LORD\\\r\n";
// The same pair that the install tests expect. Both files keep their copy in an unnamed namespace,
// so the equal names do not clash when the tests are linked together.
const std::string kEntryPair = "CALL C:\\DOORS\\MENU\\VANTORIX.BAT *\r\n`%More Other Places\r\n";

const std::string kRemovedScreen = "\f{10}Vantorix Removed!{15}  :~(\n";
const std::string kNeverInstalledScreen = "\f{10}Vantorix was never installed!\n";

// Starts with a valid configuration and no game list; each test puts the list it needs, as a
// remove without one fails.
class RemoveTest : public ::testing::Test {
 protected:
  void SetUp() override { tree.put(kConfigurationName, kConfiguration); }
  void remove() { run_remove(console, from_program_dir, no_log()); }

  testing::MemoryFileSystem tree;
  // Declared after the tree it refers to, so it is built later and destroyed earlier.
  CurrentDirectory from_program_dir{tree, kProgramDir};
  testing::RecordedConsole console;
};

TEST_F(RemoveTest, TakesOutEveryEntryPairOfThisProgramDirectory) {
  std::string long_list;
  // Makes 150 lines, L1 to L150, for the case that goes past a hundred.
  for (int line = 1; line <= 150; ++line)
    long_list.append("L").append(std::to_string(line)).append("\r\n");
  struct Case {
    std::string name;
    std::string before;
    std::string after;
  };
  // A match takes its own line and the one after it, unread: of two command lines followed by Z,
  // the second goes as the title of the first and Z stays. The comparison heeds case, so a command
  // retyped in lower case is kept. A match on the last line has nothing behind it to take. The
  // end-of-file mark and the text behind it are dropped. A lone CR ends a line too, so
  // "B\rC\n\r\nD" is read as B, C, an empty line and D.
  const Case cases[] = {
      {"entry at the end", "A\r\nB\r\n" + kEntryPair, "A\r\nB\r\n"},
      {"two entries, empty lines kept", "X\r\n" + kEntryPair + "\r\nY\r\n" + kEntryPair + "\r\n",
       "X\r\n\r\nY\r\n\r\n"},
      {"hand-edited entry is not ours",
       "call c:\\doors\\menu\\vantorix.bat *\r\n`%More Other Places\r\n",
       "call c:\\doors\\menu\\vantorix.bat *\r\n`%More Other Places\r\n"},
      {"another program directory", "CALL C:\\OTHER\\VANTORIX.BAT *\r\nM\r\n",
       "CALL C:\\OTHER\\VANTORIX.BAT *\r\nM\r\n"},
      {"the line after a match goes unseen",
       "CALL C:\\DOORS\\MENU\\VANTORIX.BAT *\r\nCALL C:\\DOORS\\MENU\\VANTORIX.BAT *\r\nZ\r\n",
       "Z\r\n"},
      {"match as the last line", "A\r\nCALL C:\\DOORS\\MENU\\VANTORIX.BAT *", "A\r\n"},
      {"last line gets its line end", "A\r\nB", "A\r\nB\r\n"},
      {"end-of-file mark",
       "A\r\n" + kEntryPair +
           "\x1a"
           "junk\r\n",
       "A\r\n"},
      {"empty list", "", ""},
      {"no line is lost past the hundredth", long_list + kEntryPair, long_list},
      // Lists written on Linux: the lines kept are written back with CR LF,
      // as every line this program writes.
      {"LF-only list", "A\nCALL C:\\DOORS\\MENU\\VANTORIX.BAT *\n`%More Other Places\n\nB\n",
       "A\r\n\r\nB\r\n"},
      {"Install's pair after a LF-only list", "A\nB\n" + kEntryPair, "A\r\nB\r\n"},
      {"mixed line ends",
       "A\r\nCALL C:\\DOORS\\MENU\\VANTORIX.BAT *\n`%More Other Places\r\nB\rC\n\r\nD",
       "A\r\nB\r\nC\r\n\r\nD\r\n"},
  };
  for (const auto& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    testing::MemoryFileSystem files;
    files.put(kConfigurationName, kConfiguration);
    files.put("C:\\LORD\\3RDPARTY.DAT", test_case.before);
    CurrentDirectory from_menu(files, kProgramDir);
    testing::RecordedConsole screen;

    run_remove(screen, from_menu, no_log());

    EXPECT_EQ(screen.coloured_transcript(), kRemovedScreen);
    EXPECT_EQ(files.content(kHostList), test_case.after);
    // The configuration is emptied even where the list held no entry of this directory, as with
    // the empty list: the remove still counts as done.
    EXPECT_EQ(files.content(kConfigurationName), "");
  }
}

TEST_F(RemoveTest, FindsNothingToRemoveWithoutAnInstall) {
  struct Case {
    std::string name;
    std::optional<std::string> configuration;
    bool host_list;
  };
  // In the first three cases no complete configuration can be read, and there is no wrapper batch
  // to name the directories instead. In the last the configuration is good, but reading the list
  // fails before any file is created, so the configuration stays filled.
  const Case cases[] = {
      {"no configuration file", std::nullopt, true},
      {"emptied configuration file", "", true},
      {"one line only", "C:\\DOORS\\MENU\\\r\n", true},
      {"no host module list", kConfiguration, false},
  };
  for (const auto& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    testing::MemoryFileSystem files;
    files.put(kProgramDir + "VANTORIX.EXE", "program");
    if (test_case.configuration) files.put(kConfigurationName, *test_case.configuration);
    if (test_case.host_list) files.put(kHostList, kEntryPair);
    const Files before = files.snapshot();
    CurrentDirectory from_menu(files, kProgramDir);
    testing::RecordedConsole screen;

    run_remove(screen, from_menu, no_log());

    // Only a missing file says where it was looked for.
    const std::string hint =
        test_case.configuration
            ? ""
            : "Looked for vantorix.cfg in C:\\DOORS\\MENU\\: run this in the program directory\n";
    EXPECT_EQ(screen.coloured_transcript(), kNeverInstalledScreen + hint);
    EXPECT_EQ(files.snapshot(), before);
    // No write was even begun, which an unchanged snapshot alone would not prove.
    EXPECT_EQ(files.operations(), 0);
  }
}

TEST_F(RemoveTest, ASecondRemoveFindsNothing) {
  tree.put(kHostList, "A\r\n" + kEntryPair);
  remove();
  const Files after_first = tree.snapshot();
  console.forget_events();

  // The first remove left an empty configuration, which names no directories, so this run is
  // refused. No hint follows the message, because the file is present.
  remove();

  EXPECT_EQ(console.coloured_transcript(), kNeverInstalledScreen);
  EXPECT_EQ(tree.snapshot(), after_first);
}

TEST_F(RemoveTest, UsesTheDirectoriesNamedByTheCurrentDirectorysFile) {
  // The current directory's file says which install to remove, here one that lives in C:\OTHER\.
  tree.put("C:\\ELSE\\vantorix.cfg", "C:\\OTHER\\\r\nC:\\LORD\\\r\n");
  tree.put("C:\\OTHER\\VANTORIX.EXE", "program");
  tree.put(kHostList, kEntryPair + "CALL C:\\OTHER\\VANTORIX.BAT *\r\n`%More Other Places\r\n");
  CurrentDirectory from_elsewhere(tree, "C:\\ELSE\\");

  run_remove(console, from_elsewhere, no_log());

  EXPECT_EQ(console.coloured_transcript(), kRemovedScreen);
  EXPECT_EQ(tree.content(kHostList), kEntryPair);
  EXPECT_EQ(tree.content("C:\\OTHER\\vantorix.cfg"), "");
  EXPECT_EQ(tree.content("C:\\ELSE\\vantorix.cfg"), "C:\\OTHER\\\r\nC:\\LORD\\\r\n");
  EXPECT_EQ(tree.content(kConfigurationName), kConfiguration);
}

// An install stopped between its two changes (killed between the renames)
// leaves the entry in the game's list and the configuration file as it was,
// empty or missing; the wrapper batch, written before both, still names the
// install. Remove takes the entry out; without such a witness, or where the
// install it names stands, it finds nothing, as ever.
TEST(RemoveAfterAnInstallCutShort, TakesOutTheEntryTheWrapperBatchNames) {
  // Must match the batch an install writes, because the program and game directories are read back
  // out of this text.
  const std::string wrapper =
      ":START\r\n@ECHO OFF\r\nCD C:\\DOORS\\MENU\\.\r\nCALL VANTORIX.EXE %1\r\n"
      "IF EXIST C:\\DOORS\\MENU\\!IGM%1.BAT CALL C:\\DOORS\\MENU\\!IGM%1.BAT\r\n"
      "CD C:\\LORD\\.\r\n";
  const std::string elsewhere = "C:\\ELSE\\";
  struct Case {
    const char* name;
    std::optional<std::string> configuration;  // in the current directory
    std::optional<std::string> wrapper;        // in the current directory
    std::string host_list;
    std::optional<std::string> after;  // the list once the remove is done; nothing: refused
    std::string current = kProgramDir;
  };
  const Case cases[] = {
      {"configuration emptied by an earlier remove", "", wrapper, "A\r\n" + kEntryPair, "A\r\n"},
      {"no configuration yet", std::nullopt, wrapper, kEntryPair + "B\r\n", "B\r\n"},
      {"the entry's command line alone", "", wrapper, "CALL C:\\DOORS\\MENU\\VANTORIX.BAT *\r\n",
       ""},
      {"a second remove", "", wrapper, "A\r\n", std::nullopt},
      {"no wrapper batch", "", std::nullopt, "A\r\n" + kEntryPair, std::nullopt},
      {"a wrapper batch edited by hand", "", "@ECHO OFF\r\nCALL VANTORIX.EXE %1\r\n",
       "A\r\n" + kEntryPair, std::nullopt},
      {"the wrapper names an install that stands elsewhere", "", wrapper, "A\r\n" + kEntryPair,
       std::nullopt, elsewhere},
  };
  for (const Case& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    testing::MemoryFileSystem files;
    files.put(kHostList, test_case.host_list);
    const std::string here = test_case.current;
    if (test_case.configuration) files.put(here + "vantorix.cfg", *test_case.configuration);
    if (test_case.wrapper) files.put(here + "vantorix.bat", *test_case.wrapper);
    // Supplies the standing install for the case that runs from elsewhere. For the others this
    // name is the current directory's own configuration, set above or left missing.
    if (here != kProgramDir) files.put(kConfigurationName, kConfiguration);
    const Files before = files.snapshot();
    CurrentDirectory from_here(files, here);
    testing::RecordedConsole screen;

    const bool done = run_remove(screen, from_here, no_log());

    EXPECT_EQ(done, test_case.after.has_value());
    if (!test_case.after) {
      // Compares the start of the screen, which leaves room for a hint after the message.
      EXPECT_EQ(screen.coloured_transcript().substr(0, kNeverInstalledScreen.size()),
                kNeverInstalledScreen);
      EXPECT_EQ(files.snapshot(), before);
      EXPECT_EQ(files.operations(), 0);
      continue;
    }
    EXPECT_EQ(screen.coloured_transcript(), kRemovedScreen);
    EXPECT_EQ(files.content(kHostList), *test_case.after);
    // Where no configuration existed, the remove creates one of zero bytes, so the result is the
    // same for an empty and a missing file.
    EXPECT_EQ(files.content(kConfigurationName), "");
    EXPECT_EQ(files.content(kProgramDir + "vantorix.bat"), wrapper);
  }
}

// A failing write shows the message; the host module list is either as it
// was or fully rewritten, and the configuration file is emptied only after.
TEST_F(RemoveTest, AFailedWriteShowsTheMessageAndKeepsWholeFiles) {
  const std::string before = "A\r\n" + kEntryPair;
  testing::MemoryFileSystem undisturbed;
  undisturbed.put(kConfigurationName, kConfiguration);
  undisturbed.put(kHostList, before);
  CurrentDirectory undisturbed_menu(undisturbed, kProgramDir);
  testing::RecordedConsole quiet;
  run_remove(quiet, undisturbed_menu, no_log());
  // Taken from a run without failures, so that the loop lets each write operation of a remove fail
  // once.
  const int write_operations = undisturbed.operations();

  for (int index = 0; index < write_operations; ++index) {
    SCOPED_TRACE("failing operation " + std::to_string(index));
    testing::MemoryFileSystem files;
    files.put(kConfigurationName, kConfiguration);
    files.put(kHostList, before);
    files.fail_operation(index, FailureKind::disk_full);
    CurrentDirectory from_menu(files, kProgramDir);
    testing::RecordedConsole screen;

    // Needs no try block, unlike the matching install test: run_remove catches the failure, shows
    // the message and returns false.
    run_remove(screen, from_menu, no_log());

    EXPECT_EQ(screen.coloured_transcript(), kNeverInstalledScreen);
    // The list is committed before the configuration, so one commit means the list has been
    // replaced. Its content must then be "A" alone; without a commit it must be the old text with
    // the pair.
    const bool list_rewritten = !files.committed().empty();
    EXPECT_EQ(files.content(kHostList), list_rewritten ? "A\r\n" : before);
    // Still filled at every failing step, even when the list has already lost its entry. A later
    // install sees that the entry is gone and puts it back.
    EXPECT_EQ(files.content(kConfigurationName), kConfiguration);
    EXPECT_EQ(files.open_writers(), 0);
  }
}

TEST_F(RemoveTest, InstallAfterRemoveInstallsAgain) {
  // The fixture begins with a filled configuration; without it the first install starts from a
  // directory that was not installed.
  tree.remove(kConfigurationName);
  tree.put("C:\\DOORS\\MENU\\VANTORIX.EXE", "program");
  tree.put("C:\\LORD\\LORD.EXE", "game");
  tree.put(kHostList, "A\r\nB\r\n");
  // Queues fresh answers on each call, as every install reads two lines. The names it builds carry
  // a drive, so the view from the program directory passes them on unchanged.
  const auto install = [this] {
    console.queue_line("c:\\doors\\menu");
    console.queue_line("c:\\lord");
    run_install(console, from_program_dir, no_log());
  };

  install();
  tree.put("C:\\DOORS\\MENU\\4thparty.dat", "OP.EXE *\r\n`2Op\r\n");  // the operator's entries
  remove();
  EXPECT_EQ(tree.content(kHostList), "A\r\nB\r\n");
  // The file is still there with zero bytes. Its empty first line is what lets the second install
  // go ahead.
  EXPECT_EQ(tree.content(kConfigurationName), "");
  console.forget_events();
  install();

  EXPECT_EQ(console.coloured_transcript(),
            "\f{2}VANTORIX Program Path: {10}c:\\doors\\menu\n"
            "\n{2}Legend of the Red Dragon Path: {10}c:\\lord\n"
            "\f{10}Vantorix Installed!{15}  :)\n");
  EXPECT_EQ(tree.content(kHostList), "A\r\nB\r\n" + kEntryPair);
  EXPECT_EQ(tree.content(kConfigurationName), kConfiguration);
  // Neither the remove nor the second install writes this list, so the operator's entries outlast
  // both.
  EXPECT_EQ(tree.content("C:\\DOORS\\MENU\\4thparty.dat"), "OP.EXE *\r\n`2Op\r\n");
}

}  // namespace
}  // namespace vantorix

namespace vantorix {
namespace {

// The configuration names a game directory on a drive with no mapping.
TEST_F(RemoveTest, TheHostListIsReadAndWrittenUnderItsLock) {
  // The pair is the whole list, so taking it out leaves zero bytes and not an empty line.
  tree.put(kHostList, kEntryPair);
  remove();
  EXPECT_EQ(tree.content(kHostList), "");
  // The configuration is read before the lock is taken, since it names the game directory and with
  // it the file to lock.
  EXPECT_EQ(tree.locked_reads(), std::vector<std::string>{kHostList});
  // The configuration is committed in the same step but has no lock under its own name, so just
  // the list is recorded.
  EXPECT_EQ(tree.locked_commits(), std::vector<std::string>{kHostList});
}

TEST(RemoveDriveHint, FollowsTheMessage) {
  testing::MemoryFileSystem files;
  // The run uses the tree directly here, without a current directory in front, so the file is put
  // under the bare name that run_remove asks for.
  files.put("vantorix.cfg", "C:\\DOORS\\MENU\\\r\nL:\\LORD\\\r\n");
  // The configuration itself is readable; the run fails once it reaches for the list on L:. The
  // name carried by that failure supplies the drive letter for the hint.
  files.unmap_drive('L');
  testing::RecordedConsole screen;
  run_remove(screen, files, no_log());
  EXPECT_EQ(screen.coloured_transcript(),
            "\f{10}Vantorix was never installed!\n"
            "Drive L: is not mapped: set VANTORIX_DRIVE_L to its directory\n");
  EXPECT_TRUE(files.committed().empty());
}

}  // namespace
}  // namespace vantorix
