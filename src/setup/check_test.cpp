// CHECK against an in-memory board: the pages shown in plain text, the exact
// problem lines for broken module lists and installations, the exit code,
// and that nothing is written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/failure.h"
#include "core/files.h"
#include "core/text_conventions.h"
#include "setup/setup_commands.h"
#include "testing/memory_file_system.h"
#include "testing/recorded_console.h"

namespace vantorix {
namespace {

// Runs run_check over boards held in memory and compares what the recorded console shows with text
// built by hand. A report is the menu's pages, then the problem lines, then the count, so page()
// or kHeaderOnly supplies the start and each case adds the rest. The CheckTest fixture keeps one
// board and one console that check() uses, while tests that alter rights, spellings or the
// installation build a fresh board for each case so that no damage carries over. Board contents
// must be put before run_check, and the transcript read after it.
const std::string kConfiguration = "C:\\DOORS\\MENU\\\r\nC:\\LORD\\\r\n";
// The path must agree with the first line of kConfiguration, and kHostList with the second,
// because the check finds both files by joining a configured directory and a file name. Changing a
// directory in one place alone makes the lists unreadable.
const std::string kModuleList = "C:\\DOORS\\MENU\\4thparty.dat";
const std::string kHostList = "C:\\LORD\\3rdparty.dat";
// The first line has to name VANTORIX.BAT in the program directory of kConfiguration: the case
// with C:\DOORS\OLD shows that another directory in this line counts as no entry at all.
const std::string kEntryPair = "CALL C:\\DOORS\\MENU\\VANTORIX.BAT *\r\n`%More Other Places\r\n";

// Each line gets its CR LF, the last one too, so an empty last element means a line that is there
// but empty. {"GOOD.EXE", ""} gives an entry whose menu text is empty, while {"GOOD.EXE"} gives
// one with no menu text line; the two are different problems with different wording.
std::string lines_of(const std::vector<std::string>& lines) {
  std::string content;
  for (const std::string& line : lines) content += line + "\r\n";
  return content;
}

// One page as the report shows it.
std::string page(int number, int pages, const std::vector<std::string>& slots) {
  // Here a line end follows the header and each slot, whereas the menu's pieces put it in front of
  // each slot, as the colour test shows. The joined text is the same either way, but a piece moved
  // from one form to the other needs its line end moved too.
  std::string text = "Page " + std::to_string(number) + " of " + std::to_string(pages) +
                     "\n  Other Options\n-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-\n";
  for (const std::string& slot : slots) text += slot + "\n";
  // The line end at the front of the prompt follows the one that closes the last slot, which makes
  // the blank line above the prompt. The two at the end are the two empty show_line calls of
  // draw_pages.
  return text + "\n  Whats your pleasure? : [Q] :\n\n";
}

// A list that cannot be read or parsed leaves a page without slots or prompt. Of the two closing
// line ends the first finishes the row of dashes and the second leaves a blank line before the
// problems. The total is 1 because check_module_list adds just this one page before it returns.
const std::string kHeaderOnly =
    "Page 1 of 1\n  Other Options\n-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-\n\n";

class CheckTest : public ::testing::Test {
 protected:
  // No module list is put here, so each test supplies its own. GOOD.EXE lies in the game directory
  // because a command without a drive is looked for there. INN.EXE is named in the host list but
  // is not on the board, and clean cases still expect no problem, so adding a check of the game's
  // own programs would break them.
  void SetUp() override {
    files.put("vantorix.cfg", kConfiguration);
    files.put("C:\\DOORS\\MENU\\vantorix.bat", "batch");
    files.put(kHostList, "CALL C:\\LORD\\INN.EXE *\r\n`2Inn\r\n" + kEntryPair);
    files.put("C:\\LORD\\GOOD.EXE", "program");
    files.put("C:\\LORD\\4TH\\ONE.EXE", "program");
  }

  int check() {
    // The snapshot has to be taken after the test has put its files and before the run, since it
    // is compared for equality afterwards. Both expectations are non-fatal, so the exit code still
    // reaches the caller when one fails.
    const auto before = files.snapshot();
    const int code = run_check(console, files);
    EXPECT_EQ(files.snapshot(), before);
    // Files put by SetUp and by the cases do not add to this count, otherwise it could not be 0
    // here. It complements the snapshot, which compares only the state before and after the run.
    EXPECT_EQ(files.operations(), 0);
    return code;
  }

  testing::MemoryFileSystem files;
  testing::RecordedConsole console;
};

TEST_F(CheckTest, ModuleListsGiveTheirPagesAndProblems) {
  std::vector<std::string> eighty_one;
  for (int i = 1; i <= 81; ++i) {
    eighty_one.push_back("GOOD.EXE " + std::to_string(i));
    eighty_one.push_back("Game " + std::to_string(i));
  }
  std::vector<std::string> last_page;
  for (int i = 73; i <= 80; ++i)
    last_page.push_back("  (" + std::to_string(i - 72) + ") Game " + std::to_string(i));
  std::string eighty_pages;
  for (int p = 0; p < 10; ++p) {
    std::vector<std::string> slots;
    for (int s = 1; s <= 8; ++s) {
      // Slots count from 1 again on each page while the games run on: page index 9 and slot 8 give
      // game 9 * 8 + 8 = 80, the last one shown.
      slots.push_back("  (" + std::to_string(s) + ") Game " + std::to_string(p * 8 + s));
    }
    // The tenth page has no ninth slot although the file goes on, because entries past the 80th
    // are not part of the menu and there is no page to go forward to.
    if (p < 9) slots.push_back("  (9) More Other Places");
    eighty_pages += page(p + 1, 10, slots);
  }

  // The list holds lines without their ends, and the report is the entire screen, so an extra or
  // missing problem line fails the case as surely as a wrong one. The exit code is 1 however many
  // problems there are.
  struct Case {
    const char* name;
    std::vector<std::string> list;
    std::string report;
    int exit_code;
  };
  // Widths count drawn characters plus the 6 columns of the slot: 74 + 6 = 80 fits, 75 + 6 = 81
  // wraps. The overlong text has 2 + 3 + 2 + 2 + 95 + 2 = 106 bytes. Cutting it at 100 leaves 91
  // of the x's and drops the final code, so `q` is not reported. Drawn are "Red", the two
  // characters of "`&" and the 91 x's, 96 in all. Problems on the same line keep the order in
  // which they were added, so a missing menu text comes before a program that is not found.
  const std::vector<Case> cases = {
      {"good list",
       {";my games", "CALL C:\\LORD\\4TH\\ONE.EXE *", "`9One `%Game", "GOOD.EXE *", ";between",
        "Two"},
       page(1, 1, {"  (1) One Game", "  (2) Two"}) + "No problems found.\n",
       0},
      {"template only",
       {";-=-=-=-= VANTORIX 4TH PARTY SOFTWARE OPTION =-=-=-", ";(Yes two lines)"},
       page(1, 1, {"  (Currently Undeveloped Land)"}) + "No problems found.\n",
       0},
      {"menu text missing at the end",
       {"GOOD.EXE *", "One", "GOOD.EXE *"},
       page(1, 1, {"  (1) One", "  (2) More Other Places"}) +
           "4thparty.dat line 3: no menu text after this command line: players see \"More Other "
           "Places\"\n1 problem found.\n",
       1},
      {"only entry without menu text",
       {"GOOD.EXE *"},
       page(1, 1, {"  (Currently Undeveloped Land)"}) +
           "4thparty.dat line 1: no menu text after this command line: players see \"Currently "
           "Undeveloped Land\"\n1 problem found.\n",
       1},
      {"menu text missing before closing comments",
       {"GOOD.EXE *", "One", "GOOD.EXE *", ";the end"},
       kHeaderOnly + "4thparty.dat line 3: no menu text after this command line: visits end with "
                     "\"Vantorix was never installed!\"\n1 problem found.\n",
       1},
      {"comment as the last line after pairs",
       {"GOOD.EXE *", "One", ";the end"},
       page(1, 1, {"  (1) One", "  (2) More Other Places"}) +
           "4thparty.dat line 3: the last line, a comment, is read as a command line: players "
           "see \"More Other Places\"\n1 problem found.\n",
       1},
      {"name missing in the middle shifts the pairs",
       {"GOOD.EXE *", "C:\\LORD\\GOOD.EXE *", "Two"},
       page(1, 1, {"  (1) C:\\LORD\\GOOD.EXE *", "  (2) More Other Places"}) +
           "4thparty.dat line 2: looks like a command line where a menu text belongs: is a line "
           "missing above?\n"
           "4thparty.dat line 3: no menu text after this command line: players see \"More Other "
           "Places\"\n"
           "4thparty.dat line 3: C:\\LORD\\Two not found\n3 problems found.\n",
       1},
      {"program missing, by CALL and without",
       {"CALL 4TH\\TWO.EXE *", "Two", "  C:\\LORD\\NONE.EXE", "None", "call GOOD.EXE", "Good"},
       page(1, 1, {"  (1) Two", "  (2) None", "  (3) Good"}) +
           "4thparty.dat line 1: C:\\LORD\\4TH\\TWO.EXE not found\n"
           "4thparty.dat line 3: C:\\LORD\\NONE.EXE not found\n2 problems found.\n",
       1},
      // A report line's holes are filled once: a name that looks like one
      // stands as it is.
      {"program named like a hole of the report's line",
       {"{program}.EXE *", "{seen}"},
       page(1, 1, {"  (1) {seen}"}) + "4thparty.dat line 1: C:\\LORD\\{program}.EXE not found\n"
                                      "1 problem found.\n",
       1},
      {"unknown colour codes and a text too long to draw",
       {"GOOD.EXE", "`zRed`4`&" + std::string(95, 'x') + "`q", "GOOD.EXE", "Fine"},
       page(1, 1, {"  (1) Red`&" + std::string(91, 'x'), "  (2) Fine"}) +
           "4thparty.dat line 2: menu text is 106 bytes: only the first 100 are drawn\n"
           "4thparty.dat line 2: unknown colour code `z`\n"
           "4thparty.dat line 2: menu text is 96 characters wide: with its slot it passes the 80 "
           "columns of a player's screen and wraps\n3 problems found.\n",
       1},
      {"menu texts as wide as a screen takes, and one wider",
       {"GOOD.EXE", "`2" + std::string(74, 'w'), "GOOD.EXE", "`2" + std::string(75, 'v')},
       page(1, 1, {"  (1) " + std::string(74, 'w'), "  (2) " + std::string(75, 'v')}) +
           "4thparty.dat line 4: menu text is 75 characters wide: with its slot it passes the 80 "
           "columns of a player's screen and wraps\n1 problem found.\n",
       1},
      {"control bytes in a menu text, each told once",
       {"GOOD.EXE", "`2Bad\x1b[5mBlink\x1b[0m\tTab", "GOOD.EXE", "Fine"},
       page(1, 1, {"  (1) Bad\x1b[5mBlink\x1b[0m\tTab", "  (2) Fine"}) +
           "4thparty.dat line 2: menu text holds the control byte 27, which the player's terminal "
           "acts on instead of showing it\n"
           "4thparty.dat line 2: menu text holds the control byte 9, which the player's terminal "
           "acts on instead of showing it\n2 problems found.\n",
       1},
      {"command line of blanks alone",
       {"GOOD.EXE", "One", "   ", "Nothing"},
       page(1, 1, {"  (1) One", "  (2) Nothing"}) +
           "4thparty.dat line 3: command line of blanks alone: picking it starts nothing\n"
           "1 problem found.\n",
       1},
      {"program on a drive with no mapping",
       {"D:\\GAMES\\X.EXE *", "X"},
       page(1, 1, {"  (1) X"}) +
           "4thparty.dat line 1: Drive D: is not mapped: set VANTORIX_DRIVE_D to its "
           "directory\n1 problem found.\n",
       1},
      {"empty command line in the middle",
       {"GOOD.EXE", "One", "", "Hidden", "GOOD.EXE", "Three"},
       page(1, 1, {"  (1) One"}) +
           "4thparty.dat line 3: empty command line: the page stops before it\n1 problem "
           "found.\n",
       1},
      {"empty menu text in mid-list",
       {"GOOD.EXE GARDEN", "The Garden", "GOOD.EXE FORGE", "The Forge", "GOOD.EXE LIBRARY", "",
        "GOOD.EXE CHAPEL", "The Chapel", "GOOD.EXE MARKET", "The Market"},
       page(1, 1, {"  (1) The Garden", "  (2) The Forge", "  (3) More Other Places"}) +
           "4thparty.dat line 6: empty menu text: players see \"More Other Places\" in its "
           "place, and the entries after it on that page are not shown\n1 problem found.\n",
       1},
      {"empty menu text of the last entry",
       {"GOOD.EXE", "One", "GOOD.EXE", ""},
       page(1, 1, {"  (1) One", "  (2) More Other Places"}) +
           "4thparty.dat line 4: empty menu text: players see \"More Other Places\" in its "
           "place\n1 problem found.\n",
       1},
      {"empty menu text of the only entry",
       {"GOOD.EXE", ""},
       page(1, 1, {"  (Currently Undeveloped Land)"}) +
           "4thparty.dat line 2: empty menu text: players see \"Currently Undeveloped Land\" in "
           "its place\n1 problem found.\n",
       1},
      {"menu texts of colour codes and blanks alone",
       {"GOOD.EXE", "`2", "GOOD.EXE", "`4  `%", "GOOD.EXE", "Three"},
       page(1, 1, {"  (1) ", "  (2)   ", "  (3) Three"}) +
           "4thparty.dat line 2: menu text draws nothing: players see an empty slot\n"
           "4thparty.dat line 4: menu text draws nothing: players see an empty slot\n"
           "2 problems found.\n",
       1},
      {"empty line at the very end is harmless",
       {"GOOD.EXE", "One", ""},
       page(1, 1, {"  (1) One"}) + "No problems found.\n",
       0},
      {"more than eighty pairs", eighty_one,
       eighty_pages + "4thparty.dat line 161: entries after the 80th are not shown\n1 problem "
                      "found.\n",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Replaces the list of the previous case on the same board; the rest of the board stays as
    // SetUp left it.
    files.put(kModuleList, lines_of(c.list));
    // Only the case with a program on D: depends on this. The other cases use drive C, so the
    // missing mapping does not touch them.
    files.unmap_drive('D');
    // The console is shared by the whole loop. Without this the transcript of a case would begin
    // with the reports of those before it.
    console.forget_events();
    EXPECT_EQ(check(), c.exit_code);
    // The expected text has no colour marks, so using the coloured transcript also proves that a
    // run without the colours option changes no colour.
    EXPECT_EQ(console.coloured_transcript(), c.report);
  }
}

// In colours, each piece of a page takes the colour the menu draws it in,
// and each character of a menu text the colour of the code before it (green
// before any); the report's own lines are in the screen's text colour.
TEST_F(CheckTest, PagesInColoursTakeThePlayersColours) {
  // A number in braces marks a change of colour in the transcript. The dashes follow the header's
  // colour 2, and because the line end comes with the next piece, there is none here.
  const std::string rule = "{2}-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-";
  const std::string head = "{7}Page 1 of 1\n{15}  Other Options\n" + rule;
  // Only the Q is in colour 10; the prompt goes back to 2 for its closing bracket, so the marks
  // stand on both sides of the letter.
  const std::string prompt = "\n\n{2}  Whats your pleasure? : [{10}Q{2}] :\n\n";
  // Builds what comes before a menu text, with the digit alone in the bright colour. The menu
  // text's own first mark follows directly after the blank.
  const auto slot = [](char digit) { return std::string("\n{2}  ({10}") + digit + "{2}) "; };
  struct Case {
    const char* name;
    std::vector<std::string> list;
    std::string report;
  };
  // Each character of a menu text carries its own mark, even when the colour stays the same, hence
  // {2}G{2}o. In the first text `4 turns R to 4, the unknown `z draws nothing and leaves the
  // colour alone, so x is still 4, and `% makes the exclamation mark 15. The report's lines then
  // begin with a change back to 7.
  const std::vector<Case> cases = {
      {"codes, an unknown code and none",
       {"GOOD.EXE", "Go`4R`zx`%!", "GOOD.EXE", "`0Hi"},
       head + slot('1') + "{2}G{2}o{4}R{4}x{15}!" + slot('2') + "{10}H{10}i" + prompt +
           "{7}4thparty.dat line 2: unknown colour code `z`\n1 problem found.\n"},
      {"the empty list",
       {";template"},
       head + "\n{10}  ({2}Currently Undeveloped Land{10})" + prompt + "{7}No problems found.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    files.put(kModuleList, lines_of(c.list));
    // A new console for each case, so nothing has to be forgotten between them as in the test
    // above.
    testing::RecordedConsole screen;
    CheckOptions options;
    options.colours = true;
    // Called directly because check() passes no options. The result is left unused here: this test
    // is about colours, and the exit codes are covered by the plain runs.
    run_check(screen, files, options);
    EXPECT_EQ(screen.coloured_transcript(), c.report);
  }
}

TEST_F(CheckTest, PagesFollowTheMenusPaging) {
  std::vector<std::string> list;
  // Ten entries are enough for a second page: the first takes eight and the second the remaining
  // two.
  for (int i = 1; i <= 10; ++i) {
    list.push_back("GOOD.EXE");
    list.push_back("Game " + std::to_string(i));
  }
  files.put(kModuleList, lines_of(list));
  EXPECT_EQ(check(), 0);
  std::vector<std::string> first;
  for (int s = 1; s <= 8; ++s)
    first.push_back("  (" + std::to_string(s) + ") Game " + std::to_string(s));
  // The ninth slot is the label that leads to the next page, not an entry, so game 9 appears as
  // slot 1 of page 2. The second page has no such slot because nothing follows it.
  first.push_back("  (9) More Other Places");
  EXPECT_EQ(
      console.transcript(),
      page(1, 2, first) + page(2, 2, {"  (1) Game 9", "  (2) Game 10"}) + "No problems found.\n");
}

TEST_F(CheckTest, InstallationProblems) {
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture; what they need must be
    // a constant of the namespace or be built inside them. Each gets a complete, working board and
    // spoils one thing.
    void (*arrange)(testing::MemoryFileSystem& files);
    std::string report;
  };
  const std::string good_page = page(1, 1, {"  (1) One"});
  // Problems come in the order configuration, wrapper batch, the game's list, the module list,
  // then temporary files, after the pages. A file that is not there is named in capitals, one that
  // is there as the directory spells it, which is why both 4THPARTY.DAT and 4thparty.dat occur.
  // Without a readable configuration of two lines there are no directories to look in, so these
  // reports have no pages.
  const std::vector<Case> cases = {
      {"no configuration file here", [](testing::MemoryFileSystem& f) { f.remove("vantorix.cfg"); },
       "VANTORIX.CFG: not found in /home/sysop: run this in the program directory\n1 problem "
       "found.\n"},
      {"emptied configuration file",
       [](testing::MemoryFileSystem& f) { f.put("vantorix.cfg", ""); },
       "vantorix.cfg: fewer than two lines: not installed\n1 problem found.\n"},
      {"game directory on a drive with no mapping",
       [](testing::MemoryFileSystem& f) {
         // GOOD.EXE would now be looked for on L:, yet no line is expected for it. check_program
         // stays silent when a command without a drive falls on the game directory's unmapped
         // drive, since the configuration line has already told it; otherwise every such entry
         // would repeat the hint.
         f.put("vantorix.cfg", "C:\\DOORS\\MENU\\\r\nL:\\LORD\\\r\n");
         f.unmap_drive('L');
       },
       good_page +
           "vantorix.cfg line 2: Drive L: is not mapped: set VANTORIX_DRIVE_L to its directory\n"
           "3RDPARTY.DAT: cannot be read: Path not found\n2 problems found.\n"},
      {"program directory on a drive with no mapping",
       [](testing::MemoryFileSystem& f) { f.unmap_drive('C'); },
       kHeaderOnly +
           "vantorix.cfg line 1: Drive C: is not mapped: set VANTORIX_DRIVE_C to its directory\n"
           "vantorix.cfg line 2: Drive C: is not mapped: set VANTORIX_DRIVE_C to its directory\n"
           "VANTORIX.BAT: not found in the program directory\n"
           "3RDPARTY.DAT: cannot be read: Path not found\n"
           "4THPARTY.DAT: cannot be read: Path not found: visits end with \"Vantorix was never "
           "installed!\"\n5 problems found.\n"},
      {"directories edited without their closing backslash",
       [](testing::MemoryFileSystem& f) {
         // Directory and file name are joined without adding a separator, so C:\LORD and
         // 3rdparty.dat become C:\LORD3rdparty.dat. Both lists are then not found even though they
         // exist, and the module list leaves only the header on the page.
         f.put("vantorix.cfg", "C:\\DOORS\\MENU\r\nC:\\LORD\r\n");
       },
       kHeaderOnly +
           "vantorix.cfg line 1: C:\\DOORS\\MENU does not end with \\: files are looked for as "
           "C:\\DOORS\\MENU4thparty.dat\n"
           "vantorix.cfg line 2: C:\\LORD does not end with \\: files are looked for as "
           "C:\\LORD3rdparty.dat\n"
           "VANTORIX.BAT: not found in the program directory\n"
           "3RDPARTY.DAT: cannot be read: File not found\n"
           "4THPARTY.DAT: cannot be read: File not found: visits end with \"Vantorix was never "
           "installed!\"\n5 problems found.\n"},
      {"no module list", [](testing::MemoryFileSystem& f) { f.remove(kModuleList); },
       kHeaderOnly +
           "4THPARTY.DAT: cannot be read: File not found: visits end with \"Vantorix was never "
           "installed!\"\n1 problem found.\n"},
      {"no wrapper batch",
       [](testing::MemoryFileSystem& f) { f.remove("C:\\DOORS\\MENU\\VANTORIX.BAT"); },
       good_page + "VANTORIX.BAT: not found in the program directory\n1 problem found.\n"},
      {"wrapper batch of an earlier install",
       [](testing::MemoryFileSystem& f) {
         f.put("C:\\DOORS\\MENU\\vantorix.bat",
               lines_of({":START", "@ECHO OFF", "CD C:\\DOORS\\MENU\\.", "CALL VANTORIX.EXE %1",
                         "IF EXIST C:\\DOORS\\MENU\\!IGMRUN!.BAT CALL "
                         "C:\\DOORS\\MENU\\!IGMRUN!.BAT",
                         "CD C:\\LORD\\."}));
       },
       good_page +
           "vantorix.bat line 5: runs !IGMRUN!.BAT of an earlier install: players on two nodes "
           "who pick at the same moment can run each other's pick; run vantorix remove and "
           "vantorix install again\n1 problem found.\n"},
      {"entry pair missing from the host list",
       [](testing::MemoryFileSystem& f) {
         // The list can be read but holds no line to point at, so the problem is told for the file
         // as a whole, without a line number.
         f.put(kHostList, "CALL C:\\LORD\\INN.EXE *\r\n`2Inn\r\n");
       },
       good_page +
           "3rdparty.dat: no line \"CALL C:\\DOORS\\MENU\\VANTORIX.BAT *\": the game does not "
           "offer this menu\n1 problem found.\n"},
      {"entry pair after nine pairs of the game's",
       [](testing::MemoryFileSystem& f) {
         std::string places = ";the game's own places\r\n";
         for (int i = 1; i <= 9; ++i) {
           places += "CALL C:\\LORD\\P" + std::to_string(i) + ".EXE *\r\nPlace\r\n";
         }
         f.put(kHostList, places + kEntryPair);
       },
       good_page +
           "3rdparty.dat line 20: the entry is the game's pair 10: its menu has room for nine, "
           "so players never see \"More Other Places\"\n1 problem found.\n"},
      {"entry pair for another program directory",
       [](testing::MemoryFileSystem& f) {
         f.put(kHostList, "CALL C:\\DOORS\\OLD\\VANTORIX.BAT *\r\n`%More Other Places\r\n");
       },
       good_page +
           "3rdparty.dat: no line \"CALL C:\\DOORS\\MENU\\VANTORIX.BAT *\": the game does not "
           "offer this menu\n1 problem found.\n"},
      {"entry pair twice in the host list",
       [](testing::MemoryFileSystem& f) {
         f.put(kHostList,
               kEntryPair + "CALL C:\\LORD\\INN.EXE *\r\n`2Inn\r\n" + kEntryPair + kEntryPair);
       },
       good_page +
           "3rdparty.dat line 5: the entry pair again, as on line 1: the game shows it twice "
           "(remove, then install, leaves one)\n"
           "3rdparty.dat line 7: the entry pair again, as on line 1: the game shows it twice "
           "(remove, then install, leaves one)\n2 problems found.\n"},
      {"temporary files left by killed runs",
       [](testing::MemoryFileSystem& f) {
         // Put in the opposite order to the report: the program directory's leftovers are expected
         // before those of the game directory, whatever order they were created in.
         f.put_stale_temporary("C:\\LORD\\", ".info.1.4242-99.0.tmp");
         f.put_stale_temporary("C:\\DOORS\\MENU\\", ".!IGMRUN!.BAT.77.3.tmp");
       },
       good_page +
           "TEMPORARY FILE: C:\\DOORS\\MENU\\.!IGMRUN!.BAT.77.3.tmp: left by a run that ended "
           "part way; the next write in that directory removes it\n"
           "TEMPORARY FILE: C:\\LORD\\.info.1.4242-99.0.tmp: left by a run that ended part way; "
           "the next write in that directory removes it\n2 problems found.\n"},
      {"module list over the size limit",
       [](testing::MemoryFileSystem& f) {
         // One byte over the limit, 1048576 + 1 = 1048577. The content is a single long comment
         // line, so the size is the only reason for the file to be refused.
         f.put(kModuleList, std::string(kMostFileBytes + 1, ';'));
       },
       kHeaderOnly +
           "4thparty.dat: cannot be read: Path/File access error: the file holds 1048577 bytes, "
           "more than the 1048576 the program reads: visits end with \"Vantorix was never "
           "installed!\"\n1 problem found.\n"},
      {"host list over the size limit",
       [](testing::MemoryFileSystem& f) { f.put(kHostList, std::string(kMostFileBytes + 1, ';')); },
       good_page +
           "3rdparty.dat: cannot be read: Path/File access error: the file holds 1048577 bytes, "
           "more than the 1048576 the program reads\n1 problem found.\n"},
      {"configuration file over the size limit",
       [](testing::MemoryFileSystem& f) {
         // The two valid lines take 16 + 10 = 26 bytes, which gives 1048576 + 26 = 1048602. The
         // file is refused as a whole, so even a correct beginning is not used and no page is
         // drawn.
         f.put("vantorix.cfg", kConfiguration + std::string(kMostFileBytes, ';'));
       },
       "vantorix.cfg: cannot be read: Path/File access error: the file holds 1048602 bytes, "
       "more than the 1048576 the program reads\n1 problem found.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::MemoryFileSystem board;
    // This directory appears in the text for a configuration that is not found, so it is set to a
    // known value.
    board.set_current_directory("/home/sysop");
    board.put("vantorix.cfg", kConfiguration);
    board.put("C:\\DOORS\\MENU\\vantorix.bat", "batch");
    board.put(kHostList, kEntryPair);
    board.put("C:\\LORD\\GOOD.EXE", "program");
    board.put(kModuleList, lines_of({"GOOD.EXE *", "One"}));
    // Runs after the whole board has been put, because a case may replace, remove or unmap what
    // was set up above.
    c.arrange(board);
    testing::RecordedConsole screen;
    EXPECT_EQ(run_check(screen, board), 1);
    EXPECT_EQ(screen.coloured_transcript(), c.report);
  }
}

// A board whose host refuses to open one file, as it refuses a file of mode
// 000 or a directory under the file's name: the file is there, yet it can be
// neither probed nor read.
class RefusingBoard : public testing::MemoryFileSystem {
 public:
  RefusingBoard(std::string refused, FailureKind kind)
      : refused_(std::move(refused)), kind_(kind) {}

  // The refusal comes first, so it holds although the file is on the board. The qualified call
  // then goes to the base class; an unqualified one would call this override again without end.
  void probe(std::string_view name) override {
    refuse(name);
    MemoryFileSystem::probe(name);
  }
  // Reading has to refuse as well as probing: a caller that skips the probe and reads at once must
  // meet the same failure.
  std::string read_file(std::string_view name) override {
    refuse(name);
    return MemoryFileSystem::read_file(name);
  }

 private:
  void refuse(std::string_view name) const {
    // Both names are put in capitals before comparing, since a DOS name means the same file in any
    // case. Other files pass through untouched, so only the wrapper batch can cause a problem in
    // these tests.
    if (upper_case(name) == upper_case(refused_)) throw Failure(kind_, std::string(name));
  }

  std::string refused_;
  FailureKind kind_;
};

// Only a wrapper batch that is not there is missing: one the host refuses
// is told as unreadable, with the host's reason, so the operator fixes its
// rights rather than installing again.
TEST(CheckWrapperBatch, OneThatCannotBeOpenedIsUnreadableNotMissing) {
  const std::string good_page = page(1, 1, {"  (1) One"});
  // The third case makes the host say that the file is not found while the directory still holds
  // it. The wording is then that of a missing batch, but the label keeps the small letters found
  // in the directory instead of the capitals of an absent file.
  const struct {
    FailureKind kind;
    std::string report;
  } cases[] = {
      {FailureKind::permission_denied,
       good_page + "vantorix.bat: cannot be read: Permission denied\n1 problem found.\n"},
      {FailureKind::path_file_access,
       good_page + "vantorix.bat: cannot be read: Path/File access error\n1 problem found.\n"},
      {FailureKind::file_not_found,
       good_page + "vantorix.bat: not found in the program directory\n1 problem found.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(failure_text(c.kind));
    RefusingBoard board("C:\\DOORS\\MENU\\VANTORIX.BAT", c.kind);
    board.put("vantorix.cfg", kConfiguration);
    board.put("C:\\DOORS\\MENU\\vantorix.bat", "batch");
    board.put(kHostList, kEntryPair);
    board.put("C:\\LORD\\GOOD.EXE", "program");
    board.put(kModuleList, lines_of({"GOOD.EXE *", "One"}));
    testing::RecordedConsole screen;
    EXPECT_EQ(run_check(screen, board), 1);
    EXPECT_EQ(screen.coloured_transcript(), c.report);
  }
}

TEST_F(CheckTest, TheWrapperInstallWritesNowIsNoProblem) {
  files.put(kModuleList, lines_of({"GOOD.EXE *", "One"}));
  // The content comes from the function that gives the wrapper's lines instead of a copy of them,
  // so a change there that the check would take for an earlier install's batch fails here.
  files.put("C:\\DOORS\\MENU\\vantorix.bat",
            lines_of(wrapper_batch_lines("C:\\DOORS\\MENU\\", "C:\\LORD\\")));
  EXPECT_EQ(check(), 0);
  EXPECT_EQ(console.coloured_transcript(), page(1, 1, {"  (1) One"}) + "No problems found.\n");
}

// Two files of the board whose names differ only in case are one name to
// DOS: only one is ever read. Each is named with both spellings and the one
// read; a file that is none of the board's is left alone.
TEST_F(CheckTest, FilesThatDifferOnlyInCaseAreNamedWithTheOneRead) {
  // The second name is the twin added beside a file already on the board; it differs from that
  // file's name in case alone.
  struct Case {
    const char* name;
    const char* second;
    std::string report;
  };
  const std::string tail = "1 problem found.\n";
  // Both spellings are listed with capitals before small letters, but the one opened is not simply
  // the first of them: 4thparty.dat is second and is read, INFO.A is first and is read. The
  // problem is labelled with the opened spelling. The wrapper batch has its own wording because
  // the game runs it, not this program.
  const std::vector<Case> cases = {
      {"module list", "C:\\DOORS\\MENU\\4THPARTY.DAT",
       "4thparty.dat: C:\\DOORS\\MENU\\ holds 4THPARTY.DAT and 4thparty.dat, one file to DOS: "
       "VANTORIX reads 4thparty.dat\n"},
      {"configuration", "VANTORIX.CFG",
       "vantorix.cfg: /home/sysop holds VANTORIX.CFG and vantorix.cfg, one file to DOS: VANTORIX "
       "reads vantorix.cfg\n"},
      {"wrapper batch", "C:\\DOORS\\MENU\\Vantorix.Bat",
       "Vantorix.Bat: C:\\DOORS\\MENU\\ holds Vantorix.Bat and vantorix.bat, one file to DOS: "
       "the game's entry runs Vantorix.Bat\n"},
      {"node settings", "C:\\DOORS\\MENU\\VANTORIX.007",
       "vantorix.007: C:\\DOORS\\MENU\\ holds VANTORIX.007 and vantorix.007, one file to DOS: "
       "VANTORIX reads vantorix.007\n"},
      {"host module list", "C:\\LORD\\3RDPARTY.DAT",
       "3rdparty.dat: C:\\LORD\\ holds 3RDPARTY.DAT and 3rdparty.dat, one file to DOS: VANTORIX "
       "reads 3rdparty.dat\n"},
      {"drop file", "C:\\LORD\\info.a",
       "INFO.A: C:\\LORD\\ holds INFO.A and info.a, one file to DOS: VANTORIX reads INFO.A\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::MemoryFileSystem board;
    board.set_current_directory("/home/sysop");
    board.put("vantorix.cfg", kConfiguration);
    board.put("C:\\DOORS\\MENU\\vantorix.bat", "batch");
    board.put(kHostList, kEntryPair);
    board.put("C:\\LORD\\GOOD.EXE", "program");
    board.put(kModuleList, lines_of({"GOOD.EXE *", "One"}));
    // The node settings and the drop file are on every board, though only one case each gives them
    // a twin. Alone they must not cause a problem.
    board.put("C:\\DOORS\\MENU\\vantorix.007", "5\r\n8\r\n0\r\n1\r\n0\r\n");
    board.put("C:\\LORD\\INFO.A", "drop file");
    board.put("C:\\LORD\\GAME.DAT", "not the board's");
    // A pair of twins that has nothing to do with the board is present in each case. Since the
    // whole report is compared, a word about it would fail the test.
    board.put_case_twin("C:\\LORD\\game.dat");
    board.put_case_twin(c.second);
    testing::RecordedConsole screen;
    EXPECT_EQ(run_check(screen, board), 1);
    EXPECT_EQ(screen.coloured_transcript(), page(1, 1, {"  (1) One"}) + c.report + tail);
  }
}

// The ninth pair is still on the game's menu.
TEST_F(CheckTest, AnEntryPairThatIsTheGamesNinthIsOffered) {
  std::string places;
  // Eight pairs before the entry make it the ninth, the last with room. Together with the case of
  // nine pairs before it, this fixes the limit from both sides.
  for (int i = 1; i <= 8; ++i) {
    places += "CALL C:\\LORD\\P" + std::to_string(i) + ".EXE *\r\nPlace\r\n";
  }
  files.put(kHostList, places + kEntryPair);
  files.put(kModuleList, lines_of({"GOOD.EXE *", "One"}));
  EXPECT_EQ(check(), 0);
  EXPECT_EQ(console.transcript(), page(1, 1, {"  (1) One"}) + "No problems found.\n");
}

// Each problem names its file as the directory spells it, the name to open
// in an editor: on Linux 4THPARTY.DAT beside 4thparty.dat is another file,
// and only the one the name rules open is read. A file that is not there
// keeps its capitals.
TEST_F(CheckTest, ProblemsNameEachFileAsItIsSpeltOnDisk) {
  // The labels are what the report must call the files; they equal the spelling that is opened,
  // never the twin's.
  struct Case {
    const char* name;
    std::string module_list;  // as the directory spells it
    std::string module_twin;  // beside it, or ""
    std::string host_list;
    std::string host_twin;
    std::string module_label;
    std::string host_label;
  };
  const std::vector<Case> cases = {
      {"as install writes them", "4thparty.dat", "", "3rdparty.dat", "", "4thparty.dat",
       "3rdparty.dat"},
      {"an editor's twin in capitals", "4thparty.dat", "4THPARTY.DAT", "3rdparty.dat",
       "3RDPARTY.DAT", "4thparty.dat", "3rdparty.dat"},
      {"renamed to capitals", "4THPARTY.DAT", "", "3RDPARTY.DAT", "", "4THPARTY.DAT",
       "3RDPARTY.DAT"},
      {"mixed case, with a twin the rules do not open", "4ThParty.Dat", "4thParty.dat",
       "3RDparty.DAT", "3rdPARTY.dat", "4ThParty.Dat", "3RDparty.DAT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::MemoryFileSystem board;
    board.put("vantorix.cfg", kConfiguration);
    board.put("C:\\DOORS\\MENU\\vantorix.bat", "batch");
    board.put("C:\\LORD\\GOOD.EXE", "program");
    // The files are put by host path so that their spelling is exactly the one given. Both
    // contents are faulty on purpose, the module list lacking a menu text and the host list
    // lacking the entry pair, because a file without problems would never be named in the report.
    board.put_host_file("/C/DOORS/MENU/" + c.module_list, lines_of({"GOOD.EXE *"}));
    board.put_host_file("/C/LORD/" + c.host_list, lines_of({"CALL C:\\LORD\\GOOD.EXE *", "Inn"}));
    if (!c.module_twin.empty()) board.put_host_file("/C/DOORS/MENU/" + c.module_twin, "");
    if (!c.host_twin.empty()) board.put_host_file("/C/LORD/" + c.host_twin, "");
    testing::RecordedConsole screen;
    EXPECT_EQ(run_check(screen, board), 1);
    const std::string report = screen.transcript();
    // The line end before the label makes sure that the name begins a report line; the same name
    // in the middle of another line does not count.
    EXPECT_NE(report.find("\n" + c.host_label + ": no line \"CALL"), std::string::npos) << report;
    EXPECT_NE(report.find("\n" + c.module_label + " line 1: no menu text"), std::string::npos)
        << report;
    if (!c.module_twin.empty()) {
      EXPECT_NE(report.find("\n" + c.module_label + ": C:\\DOORS\\MENU\\ holds "),
                std::string::npos)
          << report;
      EXPECT_NE(report.find("VANTORIX reads " + c.module_label + "\n"), std::string::npos)
          << report;
    }
  }
}

// A program directory, or a file that decides what the door runs, that
// users other than its owner may write lets any of them run a command as
// the door's user. A game directory shared with a group is no problem; one
// that every user may write is.
TEST_F(CheckTest, WhatOthersThanItsOwnerMayWriteIsTold) {
  const std::string advice_program_dir =
      ": any of them can put a launch batch there or replace the program, and the game runs it; "
      "chmod go-w /C/DOORS/MENU\n";
  // Each case changes the rights of one place only. The report may be just the start of the line,
  // as with "vantorix.bat: ", when the remaining words are not what the case is about.
  struct Case {
    const char* name;
    std::string place;  // a DOS name ("" the current directory)
    bool group, others;
    std::string report;  // "" for none
  };
  // In the game directory the group is left out even when it may write too: with both rights set,
  // only "every user" is named and the command is chmod o-w. For the program directory and the
  // files that steer the door the group counts, hence go-w. A module's own program is not judged,
  // so its case expects no problem.
  const std::vector<Case> cases = {
      {"program directory, its group", "C:\\DOORS\\MENU\\", true, false,
       "C:\\DOORS\\MENU\\: /C/DOORS/MENU may be written by the group bbs, not only by its owner "
       "sysop" +
           advice_program_dir},
      {"program directory, every user", "C:\\DOORS\\MENU\\", false, true,
       "C:\\DOORS\\MENU\\: /C/DOORS/MENU may be written by every user, not only by its owner "
       "sysop" +
           advice_program_dir},
      {"game directory shared with its group", "C:\\LORD\\", true, false, ""},
      {"game directory, every user", "C:\\LORD\\", true, true,
       "C:\\LORD\\: /C/LORD may be written by every user, not only by its owner sysop: any of them "
       "can replace the drop files and the game's module list; chmod o-w /C/LORD\n"},
      {"the program", "C:\\DOORS\\MENU\\VANTORIX.EXE", true, true,
       "vantorix: /C/DOORS/MENU/vantorix may be written by the group bbs and every user, not only "
       "by its owner sysop: any of them can change what the door runs, as the door's user; chmod "
       "go-w /C/DOORS/MENU/vantorix\n"},
      {"the wrapper batch", "C:\\DOORS\\MENU\\VANTORIX.BAT", true, false, "vantorix.bat: "},
      {"the module list", kModuleList, false, true, "4thparty.dat: "},
      {"the configuration", "vantorix.cfg", true, false, "vantorix.cfg: /current/vantorix.cfg "},
      {"a module's program", "C:\\LORD\\GOOD.EXE", true, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::MemoryFileSystem board;
    board.put("vantorix.cfg", kConfiguration);
    // The program is stored without an extension, while its case names it VANTORIX.EXE. The report
    // uses the name on the host, vantorix.
    board.put("C:\\DOORS\\MENU\\vantorix", "the program");
    board.put("C:\\DOORS\\MENU\\vantorix.bat", "batch");
    board.put(kHostList, kEntryPair);
    board.put("C:\\LORD\\GOOD.EXE", "program");
    board.put(kModuleList, lines_of({"GOOD.EXE *", "One"}));
    board.set_write_access(c.place, c.group, c.others);
    testing::RecordedConsole screen;
    const std::string head = page(1, 1, {"  (1) One"});
    if (c.report.empty()) {
      EXPECT_EQ(run_check(screen, board), 0);
      EXPECT_EQ(screen.transcript(), head + "No problems found.\n");
    } else {
      EXPECT_EQ(run_check(screen, board), 1);
      // Compares only as much of the transcript as the case gives, which lets a report be a mere
      // prefix. The check of the ending below makes up for it: it proves that exactly one problem
      // was counted.
      EXPECT_EQ(screen.transcript().substr(0, head.size() + c.report.size()), head + c.report);
      EXPECT_TRUE(screen.transcript().ends_with("\n1 problem found.\n")) << screen.transcript();
    }
  }
}

// One directory for the program and the game: its group may plant a launch
// batch, so there the group counts.
TEST_F(CheckTest, AProgramDirectoryThatIsTheGamesCountsItsGroup) {
  testing::MemoryFileSystem board;
  // Both directories are C:\LORD\, so all files, the entry pair's path included, have to move
  // there and the shared constants cannot be used.
  board.put("vantorix.cfg", "C:\\LORD\\\r\nC:\\LORD\\\r\n");
  board.put("C:\\LORD\\vantorix.bat", "batch");
  board.put("C:\\LORD\\3rdparty.dat", "CALL C:\\LORD\\VANTORIX.BAT *\r\n`%More Other Places\r\n");
  board.put("C:\\LORD\\GOOD.EXE", "program");
  board.put("C:\\LORD\\4thparty.dat", lines_of({"GOOD.EXE *", "One"}));
  // The same right on a game directory of its own is no problem in the test above. Here the
  // directory is told once, as the program directory and not a second time as the game's, and the
  // command takes the right from the group as well.
  board.set_write_access("C:\\LORD\\", true, false);
  testing::RecordedConsole screen;
  EXPECT_EQ(run_check(screen, board), 1);
  EXPECT_EQ(screen.transcript(),
            page(1, 1, {"  (1) One"}) +
                "C:\\LORD\\: /C/LORD may be written by the group bbs, not only by its owner sysop: "
                "any of them can put a launch batch there or replace the program, and the game "
                "runs it; chmod go-w /C/LORD\n1 problem found.\n");
}

}  // namespace
}  // namespace vantorix
