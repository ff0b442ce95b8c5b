// Tests of the file layouts: names, the module list reading rule, the entry
// pair in the host module list, the batches and the drop file.
#include "core/files.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "core/failure.h"
#include "core/text_conventions.h"
#include "testing/board_names.h"
#include "testing/memory_file_system.h"

namespace vantorix {
namespace {

using namespace std::string_literals;
using Lines = std::vector<std::string>;

// Directory texts end with a backslash because names are joined to them with nothing between.
// kEntry holds kProgramDir spelled out between "CALL " and "VANTORIX.BAT *", so a change to one
// needs the same change in the other.
constexpr std::string_view kProgramDir = "C:\\DOORS\\MENU\\";
constexpr std::string_view kGameDir = "C:\\LORD\\";
constexpr std::string_view kEntry = "CALL C:\\DOORS\\MENU\\VANTORIX.BAT *";
constexpr std::string_view kMenuText = "`%More Other Places";

// Builds the bytes of a file from its lines through append_line, which ends each with CR LF: {"A",
// "B"} gives "A\r\nB\r\n", and no lines give an empty string. A case that needs other line ends or
// a last line without one spells its bytes out.
std::string file_of(const Lines& lines) {
  std::string content;
  for (const auto& line : lines) append_line(content, line);
  return content;
}

// Catches just Failure; another exception passes through and fails the test in GoogleTest itself.
// ADD_FAILURE is used because the fatal FAIL returns without a value and so cannot stand in a
// function that returns one. The Failure after it merely lets the caller go on.
Failure failure_of(const std::function<void()>& step) {
  try {
    step();
  } catch (const Failure& failure) {
    return failure;
  }
  ADD_FAILURE() << "the step did not fail";
  return Failure(FailureKind::overflow, "none");
}

// The counterpart for readers that hand their failure back instead of throwing it. A lambda cannot
// be matched to FileRead<Content>, so calls with a lambda go to the std::function overload above
// without ambiguity.
template <typename Content>
Failure failure_of(const FileRead<Content>& read) {
  if (const Failure* failure = read.failure()) return *failure;
  ADD_FAILURE() << "the read did not fail";
  return Failure(FailureKind::overflow, "none");
}

// Returns a copy, so Content must be copyable. ModuleList is not, as it owns its text through a
// unique_ptr; tests of read_module_list look at read.content() in place instead.
template <typename Content>
Content content_of(const FileRead<Content>& read) {
  if (const Content* content = read.content()) return *content;
  ADD_FAILURE() << "the read failed: " << read.failure()->what();
  return Content{};
}

TEST(Names, ComposeDirectoryStemAndNode) {
  // Padding stops at three characters: "12" gains one zero, "123" none, and "1234" gives an empty
  // text rather than a cut one. An empty node also gives an empty text, not "000".
  const std::pair<std::string, std::string> nodes[] = {
      {"7", "007"}, {"12", "012"}, {"123", "123"}, {"0", "000"}, {"1234", ""}, {"", ""},
  };
  for (const auto& [node, node3] : nodes) EXPECT_EQ(three_digit_node(node), node3) << node;
  EXPECT_EQ(node_settings_name(kProgramDir, "007"), "C:\\DOORS\\MENU\\vantorix.007");
  // An empty node part still leaves the dot, so the result is a name that differs from those of
  // all the nodes.
  EXPECT_EQ(node_settings_name(kProgramDir, ""), "C:\\DOORS\\MENU\\vantorix.");
  EXPECT_EQ(drop_file_name(kGameDir, "7"), "C:\\LORD\\info.7");
  EXPECT_EQ(entry_text(kProgramDir), kEntry);
}

// Letters go to capitals; digits, the dot and the batches' marks stay.
TEST(Names, InCapitalsAsDosShowsThem) {
  // Just the range 'a' to 'z' is shifted, so "4thparty.dat" keeps its digit and dot and becomes
  // "4THPARTY.DAT". The views may be stored here because they point into constants that last as
  // long as the program.
  const std::pair<std::string_view, std::string_view> names[] = {
      {in_capitals<kConfigurationFile>, "VANTORIX.CFG"},
      {in_capitals<kModuleListFile>, "4THPARTY.DAT"},
      {in_capitals<kHostModuleListFile>, "3RDPARTY.DAT"},
      {in_capitals<kWrapperBatchFile>, "VANTORIX.BAT"},
      {in_capitals<kSharedLaunchBatchFile>, "!IGMRUN!.BAT"},
      {in_capitals<kDropFileStem>, "INFO."},
  };
  for (const auto& [shown, expected] : names) EXPECT_EQ(shown, expected);
}

TEST(WriteLines, CreatesTheFileWithEachLineEndedAndCommitsIt) {
  testing::MemoryFileSystem files;
  // The file exists beforehand with longer-lived content to show that write_lines replaces it and
  // does not append. An empty line in the list becomes a bare CR LF between the two others.
  files.put("C:\\X\\OLD.TXT", "old content");
  write_lines(files, "C:\\X\\OLD.TXT", {"A", "", "B"});
  EXPECT_EQ(files.content("C:\\X\\OLD.TXT"), "A\r\n\r\nB\r\n");
  // A writer still open here would mean that the file was left uncommitted or its writer not
  // released.
  EXPECT_EQ(files.open_writers(), 0);

  // No lines means no bytes at all, not a single line end.
  write_lines(files, "C:\\X\\EMPTY.TXT", {});
  EXPECT_EQ(files.content("C:\\X\\EMPTY.TXT"), "");
}

TEST(WriteLines, AFailedWriteLeavesTheOldFileWhole) {
  testing::MemoryFileSystem files;
  files.put("C:\\X\\F.TXT", "old");
  // The failure strikes when "A" has been written and "B" has not. Were the lines written straight
  // into the named file, it would now hold a part of the new content; the old content has to stand
  // until the commit.
  files.fail_operation(2, FailureKind::disk_full);  // create, first write, second write
  EXPECT_EQ(failure_of([&] { write_lines(files, "C:\\X\\F.TXT", {"A", "B"}); }).kind(),
            FailureKind::disk_full);
  EXPECT_EQ(files.content("C:\\X\\F.TXT"), "old");
}

TEST(Configuration, ReadsTwoLinesAndFailsOnLess) {
  testing::MemoryFileSystem files;
  // Goes through configuration_lines first, so that the writer's layout and the reader's are held
  // to the same two lines: program directory, then game directory. Swapping them on one side alone
  // fails the checks below.
  files.put("vantorix.cfg", file_of(configuration_lines({"C:\\DOORS\\MENU\\", "C:\\LORD\\"})));
  EXPECT_EQ(files.content("vantorix.cfg"), "C:\\DOORS\\MENU\\\r\nC:\\LORD\\\r\n");
  const Configuration configuration = content_of(read_configuration(files, kConfigurationFile));
  EXPECT_EQ(configuration.program_dir, kProgramDir);
  EXPECT_EQ(configuration.game_dir, kGameDir);

  // The second line needs no line end of its own.
  files.put("vantorix.cfg", "P\\\r\nG\\");
  EXPECT_EQ(content_of(read_configuration(files, kConfigurationFile)).game_dir, "G\\");

  // A byte 26 ends the text, so the third file has no lines for the reader although two follow the
  // mark. Its literal is split because "A" is a hexadecimal digit and would otherwise be taken
  // into the \x1a escape.
  const std::pair<std::string, FailureKind> short_files[] = {
      {"", FailureKind::input_past_end},
      {"C:\\DOORS\\MENU\\\r\n", FailureKind::input_past_end},
      {"\x1a"
       "A\r\nB\r\n",
       FailureKind::input_past_end},
  };
  for (const auto& [content, kind] : short_files) {
    files.put("vantorix.cfg", content);
    const Failure failure = failure_of(read_configuration(files, kConfigurationFile));
    EXPECT_EQ(failure.kind(), kind) << content;
    // The failure carries the file's name, so a caller can tell which file ended the read.
    EXPECT_EQ(failure.where(), kConfigurationFile);
  }
  files.remove("vantorix.cfg");
  EXPECT_EQ(failure_of(read_configuration(files, kConfigurationFile)).kind(),
            FailureKind::file_not_found);
}

struct SettingsCase {
  std::string content;
  // The order is that of the lines in the file; the array built from the settings below must list
  // them the same way.
  std::array<int, 5> expected;  // irq, word length, parity, stop bits, handshake
};

TEST(NodeSettings, ReadsFiveNumbersKeepingDefaultsPastAFailure) {
  // Numbers are read as fields, not as lines. " 12.6X" rounds to 13, while in "12 IRQ" the blank
  // ends the first number and "IRQ" counts as a second one, 0, so 8 lands in parity and the final
  // 3 is not reached. After 99999, which is out of range, reading stops: the word length keeps its
  // default 8 and the good numbers behind it are not used.
  const SettingsCase cases[] = {
      {"5\r\n7\r\n2\r\n1\r\n1\r\n", {5, 7, 2, 1, 1}},
      {" 12.6X\r\n8\r\n0\r\n2\r\n3\r\n", {13, 8, 0, 2, 3}},
      {"12 IRQ\r\n8\r\n0\r\n2\r\n3\r\n", {12, 0, 8, 0, 2}},
      // An IRQ line with a second number moves every later setting one place.
      {"5,7\r\n8\r\n0\r\n1\r\n2\r\n", {5, 7, 8, 0, 1}},
      {"5\r\n7\r\n", {5, 7, 0, 1, 0}},
      {"5\r\n99999\r\n2\r\n1\r\n1\r\n", {5, 8, 0, 1, 0}},
      {"", {0, 8, 0, 1, 0}},
  };
  for (const auto& test_case : cases) {
    testing::MemoryFileSystem files;
    files.put("C:\\DOORS\\MENU\\vantorix.001", test_case.content);
    const LineSettings settings =
        read_node_settings(files, "C:\\DOORS\\MENU\\vantorix.001").settings;
    // Compared as one array, so a shift by one place shows all five values in the failure message.
    const std::array<int, 5> got = {settings.irq, settings.word_length, settings.parity,
                                    settings.stop_bits, settings.handshake};
    EXPECT_EQ(got, test_case.expected) << "content [" << test_case.content << "]";
    // The port, the rate and the driver are the drop file's to give.
    const std::array<int, 3> from_drop_file = {settings.port, settings.rate, settings.fossil};
    EXPECT_EQ(from_drop_file, (std::array<int, 3>{0, 0, 0})) << test_case.content;
  }
}

TEST(NodeSettings, AFileThatCannotBeReadLeavesTheDefaults) {
  testing::MemoryFileSystem files;
  // Nothing was put into the file system, so neither the file nor its directory exists. A node
  // without a settings file is an ordinary case: the caller gets usable settings, not a failure.
  const LineSettings settings = read_node_settings(files, "C:\\DOORS\\MENU\\vantorix.001").settings;
  EXPECT_EQ(settings.irq, 0);
  EXPECT_EQ(settings.word_length, 8);
  EXPECT_EQ(settings.parity, 0);
  EXPECT_EQ(settings.stop_bits, 1);
  EXPECT_EQ(settings.handshake, 0);
}

// One module list and what parsing it must give. Both expected lists start with entry 1, though
// the parsed tables also have an entry 0, which stays empty.
struct ModuleListCase {
  std::string name;
  Lines lines;
  int entry_count;
  Lines command_lines;  // entries 1 to entry_count
  Lines menu_texts;
};

TEST(ModuleList, ReadsPairsByTheReadingRule) {
  // The template consists of comment lines, yet alone it yields one entry: its last line is the
  // file's last line and is therefore kept as a command line, with an empty menu text.
  const Lines kTemplate = module_list_template();
  Lines template_plus_pair = kTemplate;
  // With a pair behind it, the same last comment is no longer the file's last line, so it is
  // skipped and the pair becomes entry 1.
  template_plus_pair.insert(template_plus_pair.end(), {"DOOR1.EXE *", "`2Door One"});

  // A last line read as a command line ends the reading without a failure: in {"A *", "`1A",
  // ";end"} the comment becomes entry 2 and its menu text stays empty. Empty lines are not
  // skipped, so {"", "", "B *", ""} makes two entries. A semicolon marks a comment solely as the
  // first character; " ;y" is a menu text.
  const ModuleListCase cases[] = {
      {"empty file", {}, 0, {}, {}},
      {"template only", kTemplate, 1, {kTemplate.back()}, {""}},
      {"template and one pair", template_plus_pair, 1, {"DOOR1.EXE *"}, {"`2Door One"}},
      {"two pairs", {"A *", "`1A", "B *", "`2B"}, 2, {"A *", "B *"}, {"`1A", "`2B"}},
      {"comments between command and menu text",
       {"A *", ";note", ";more", "`1A", "B *", "`2B"},
       2,
       {"A *", "B *"},
       {"`1A", "`2B"}},
      {"comments before a command",
       {";c", "A *", "`1A", ";c", ";d", "B *", "`2B"},
       2,
       {"A *", "B *"},
       {"`1A", "`2B"}},
      {"last line a command line", {"A *", "`1A", "B *"}, 2, {"A *", "B *"}, {"`1A", ""}},
      {"last line a comment after a pair", {"A *", "`1A", ";end"}, 2, {"A *", ";end"}, {"`1A", ""}},
      {"empty lines are values", {"", "", "B *", ""}, 2, {"", "B *"}, {"", ""}},
      {"a semicolon later in the line is no comment", {"A ;x", " ;y"}, 1, {"A ;x"}, {" ;y"}},
  };
  for (const auto& test_case : cases) {
    const ModuleList list = parse_module_list(file_of(test_case.lines));
    EXPECT_EQ(list.entry_count, test_case.entry_count) << test_case.name;
    // The tables have a fixed size whatever the count: (80 - 8) + 9 + 1 + 1 = 83. A wrong size
    // stops the test here, before the iterators below could run past the end.
    ASSERT_EQ(list.command_lines.size(), 83u);
    ASSERT_EQ(list.menu_texts.size(), 83u);
    // Starts one past the beginning to leave out entry 0. The entries are views into the list's
    // own text; they are copied into strings here to compare with the expected lines.
    Lines command_lines(list.command_lines.begin() + 1,
                        list.command_lines.begin() + 1 + test_case.entry_count);
    Lines menu_texts(list.menu_texts.begin() + 1,
                     list.menu_texts.begin() + 1 + test_case.entry_count);
    EXPECT_EQ(command_lines, test_case.command_lines) << test_case.name;
    EXPECT_EQ(menu_texts, test_case.menu_texts) << test_case.name;
    EXPECT_EQ(list.command_lines[0], "") << test_case.name;
  }
}

TEST(ModuleList, LongTextsAreKeptWhole) {
  // Three times kMostMenuTextCharacters: that limit concerns drawing, and reading must not cut the
  // text.
  const std::string long_text(300, 'x');
  const ModuleList list = parse_module_list(file_of({long_text, long_text}));
  EXPECT_EQ(list.command_lines[1], long_text);
  EXPECT_EQ(list.menu_texts[1], long_text);
}

TEST(ModuleList, ACommandFollowedOnlyByCommentsFails) {
  // "B *" is not the last line, so a menu text is looked for: ";x" and ";y" are passed over and
  // the next read meets the end. The last-line exception that keeps a comment as a command line
  // does not help a menu text.
  const std::string content = file_of({"A *", "`1A", "B *", ";x", ";y"});
  // parse_module_list throws, whereas read_module_list further down returns the same kind of
  // failure inside its FileRead and adds the file's name.
  EXPECT_EQ(failure_of([&] { parse_module_list(content); }).kind(), FailureKind::input_past_end);

  testing::MemoryFileSystem files;
  files.put("C:\\DOORS\\MENU\\4thparty.dat", content);
  const Failure failure = failure_of(read_module_list(files, "C:\\DOORS\\MENU\\4thparty.dat"));
  EXPECT_EQ(failure.kind(), FailureKind::input_past_end);
  EXPECT_EQ(failure.where(), "C:\\DOORS\\MENU\\4thparty.dat");

  EXPECT_EQ(failure_of(read_module_list(files, "C:\\NONE\\4thparty.dat")).kind(),
            FailureKind::path_not_found);
  EXPECT_EQ(failure_of(read_module_list(files, "C:\\DOORS\\MENU\\none.dat")).kind(),
            FailureKind::file_not_found);
}

TEST(ModuleList, StopsCountingAtEightyOne) {
  Lines lines;
  for (int i = 1; i <= 90; ++i) {
    lines.push_back("CMD" + std::to_string(i) + " *");
    lines.push_back("`2Name " + std::to_string(i));
  }
  // Past pair 80 nothing is read, not even a pair that would fail.
  lines.insert(lines.begin() + 160, {"LAST *", ";only comments", ";follow"});
  // 80 pairs take 160 lines, so the lines inserted at index 160 come directly after pair 80.
  // Something left to read raises the count to 81, but the reading stops there.
  const ModuleList list = parse_module_list(file_of(lines));
  EXPECT_EQ(list.entry_count, 81);
  EXPECT_EQ(list.command_lines[80], "CMD80 *");
  EXPECT_EQ(list.menu_texts[80], "`2Name 80");
  // Entry 81 is counted without being read. Code that goes by entry_count must therefore expect an
  // empty command line and menu text at the last entry of an overfull list.
  EXPECT_EQ(list.command_lines[81], "");
  EXPECT_EQ(list.menu_texts[81], "");

  // Exactly 80 pairs give the count 80; a comment after them makes it 81.
  lines.resize(160);
  // Cut back to 160 lines, the list ends exactly with pair 80, and no further entry is counted.
  EXPECT_EQ(parse_module_list(file_of(lines)).entry_count, 80);
  lines.push_back(";trailing");
  EXPECT_EQ(parse_module_list(file_of(lines)).entry_count, 81);
}

TEST(ModuleList, TemplateIsCommentLinesOnly) {
  testing::MemoryFileSystem files;
  write_lines(files, "4thparty.dat", module_list_template());
  // Compares bytes, so the wording, the order and the CR LF line ends of the template are all
  // fixed by this check.
  EXPECT_EQ(files.content("4thparty.dat"), testing::kModuleListTemplateBytes);
}

// The pair as it must stand in the list, CR LF after both lines even when the list itself uses LF.
// It is built from constexpr texts, which are ready before this string is initialized at program
// start.
const std::string kPair = std::string(kEntry) + "\r\n" + std::string(kMenuText) + "\r\n";

TEST(AppendEntryPair, AppendsAtTheEndOfTheListsText) {
  const std::string filler(200, 'x');
  // CR LF goes in front of the pair just when the text lacks a line end. A lone CR counts as one,
  // so "A\r\nB\r" gets nothing added. The first byte 26 and all that follows give way to the pair:
  // "A\r\nB\x1a" loses the mark, then needs a CR LF after "B". Texts with a NUL are given their
  // length, as a string made from a plain literal would stop at it.
  const std::pair<std::string, std::string> cases[] = {
      {"", kPair},
      {"A\r\nB\r\n", "A\r\nB\r\n" + kPair},
      {"A\r\nB", "A\r\nB\r\n" + kPair},
      {"A\r\nB\r", "A\r\nB\r" + kPair},
      // A list written on Linux ends its lines with a LF alone: the last
      // line is ended already, and nothing comes between it and the pair.
      {"A\nB\n", "A\nB\n" + kPair},
      {"A\nB", "A\nB\r\n" + kPair},
      {"A\r\nB\n", "A\r\nB\n" + kPair},
      {"A\r\nB\n\r", "A\r\nB\n\r" + kPair},
      {"A\nB\n\x1a", "A\nB\n" + kPair},
      {"\n", "\n" + kPair},
      // NULs are nothing to a reader: the line end before them stands.
      {std::string("A\r\nB\r\n\0", 7), std::string("A\r\nB\r\n\0", 7) + kPair},
      {std::string("A\nB\n\0", 5), std::string("A\nB\n\0", 5) + kPair},
      {std::string("A\nB\0", 4), std::string("A\nB\0", 4) + "\r\n" + kPair},
      {"A\r\nB\r\n\x1a", "A\r\nB\r\n" + kPair},
      {"A\r\nB\x1a", "A\r\nB\r\n" + kPair},
      {"\x1a", kPair},
      {"A\r\n\x1a"
       "junk\x1a",
       "A\r\n" + kPair},
      {"\r\n", "\r\n" + kPair},
  };
  for (const auto& [list, expected] : cases) {
    EXPECT_EQ(append_entry_pair(list, kProgramDir), expected) << "list [" << list << "]";
  }
}

TEST(AppendEntryPair, LooksForTheMarkOnlyInTheLast128Bytes) {
  // 128 bytes from the end the mark is found and written over.
  const std::string tail(127, 'y');
  // 3 + 1 + 127 = 131 bytes, and the search starts at 131 - 128 = 3, precisely where the mark
  // stands.
  const std::string found = "A\r\n\x1a" + tail;
  EXPECT_EQ(append_entry_pair(found, kProgramDir), "A\r\n" + kPair);

  // One byte further back it is not found: the pair goes after every byte.
  const std::string not_found = "A\r\n\x1a" + tail + "y";
  // With 132 bytes the search starts at index 4, just past the mark at 3. All bytes are kept, and
  // as the last one is "y" a CR LF goes in before the pair.
  EXPECT_EQ(append_entry_pair(not_found, kProgramDir), not_found + "\r\n" + kPair);

  // A short list is searched from its start.
  EXPECT_EQ(append_entry_pair("\x1a"
                              "abc",
                              kProgramDir),
            kPair);
}

TEST(AppendEntryPair, ThePairReadsBackAsTheListsLastTwoLines) {
  // The first list leaves its last line open and the second ends it with LF. Both must read back
  // as the same five lines: "LAST.EXE" not run together with the entry, and no empty line between
  // them.
  for (const std::string list :
       {"DOOR.EXE *\r\n`2Door\r\nLAST.EXE", "DOOR.EXE *\n`2Door\nLAST.EXE\n"}) {
    const std::string appended = append_entry_pair(list, kProgramDir);
    LineReader reader(appended);
    Lines lines;
    while (!reader.at_end()) lines.push_back(reader.read_line());
    EXPECT_EQ(lines, (Lines{"DOOR.EXE *", "`2Door", "LAST.EXE", std::string(kEntry),
                            std::string(kMenuText)}))
        << "list [" << list << "]";
  }
}

struct RemovalCase {
  std::string name;
  std::string list;
  Lines kept;
};

TEST(LinesWithoutEntry, DropsEachEntryLineAndTheLineAfterIt) {
  const std::string entry(kEntry);
  const std::string menu(kMenuText);
  // The line after an entry is dropped without being compared, and the scan goes on behind it. In
  // {entry, entry, "A", "B"} the second entry goes as the first one's menu text, so "A" stays. The
  // entry must match exactly: other case or a trailing blank keeps the line and its menu text. A
  // lone CR ends a line too, as "B\rC" shows.
  const RemovalCase cases[] = {
      {"entry pair at the end", file_of({"A", "`1A", entry, menu}), {"A", "`1A"}},
      {"two copies", file_of({entry, menu, "A", "`1A", entry, menu, "B"}), {"A", "`1A", "B"}},
      {"lower case entry stays",
       file_of({"call c:\\doors\\menu\\vantorix.bat *", menu}),
       {"call c:\\doors\\menu\\vantorix.bat *", menu}},
      {"entry with a trailing blank stays", file_of({entry + " ", menu}), {entry + " ", menu}},
      {"line after the entry dropped unexamined", file_of({entry, entry, "A", "B"}), {"A", "B"}},
      {"line after the entry dropped whatever it holds", file_of({entry, "X", "Y"}), {"Y"}},
      {"entry as the last line", file_of({"A", "B", entry}), {"A", "B"}},
      {"entry as the last line without line end", "A\r\n" + entry, {"A"}},
      {"empty lines kept", file_of({"", "A", "", entry, menu, ""}), {"", "A", "", ""}},
      {"no entry", file_of({"A", "B"}), {"A", "B"}},
      {"empty list", "", {}},
      {"data after the end mark ignored", file_of({"A", "B"}) + "\x1a" + entry, {"A", "B"}},
      {"list with LF line ends", "A\n`1A\n" + entry + "\n" + menu + "\nB\n", {"A", "`1A", "B"}},
      {"LF list, entry pair at the end without line end", "A\n\n" + entry + "\n" + menu, {"A", ""}},
      {"mixed line ends", "A\r\n" + entry + "\n" + menu + "\r\nB\rC\n", {"A", "B", "C"}},
      {"Install's pair after a LF list", "A\nB\n" + entry + "\r\n" + menu + "\r\n", {"A", "B"}},
  };
  for (const auto& test_case : cases) {
    EXPECT_EQ(lines_without_entry(test_case.list, kProgramDir), test_case.kept) << test_case.name;
  }
}

TEST(EntryPair, IsFoundOnlyAsTheExactPairAndEveryEntryLineIsCounted) {
  const std::string entry(kEntry);
  const std::string menu(kMenuText);
  struct Case {
    const char* name;
    std::string list;
    bool holds;
    std::vector<int> entry_lines;
  };
  const Case cases[] = {
      {"pair at the end", file_of({"A", "`1A", entry, menu}), true, {3}},
      {"pair twice", file_of({entry, menu, "A", "`1A", entry, menu}), true, {1, 5}},
      {"entry line without its menu text", file_of({entry, "X"}), false, {1}},
      {"entry line last", file_of({"A", entry}), false, {2}},
      {"entry line, then the pair", file_of({entry, entry, menu}), true, {1, 2}},
      {"menu text alone", file_of({"A", menu}), false, {}},
      {"entry in lower case", file_of({"call c:\\doors\\menu\\vantorix.bat *", menu}), false, {}},
      {"LF line ends", entry + "\n" + menu + "\n", true, {1}},
      {"pair after the end mark", file_of({"A"}) + "\x1a" + file_of({entry, menu}), false, {}},
      {"empty list", "", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(holds_entry_pair(c.list, kProgramDir), c.holds);
    EXPECT_EQ(entry_text_lines(c.list, kProgramDir), c.entry_lines);
  }
}

TEST(LinesWithoutEntry, KeepsEveryLineOfALongList) {
  Lines lines;
  for (int i = 1; i <= 250; ++i) lines.push_back("LINE " + std::to_string(i));
  Lines with_entry = lines;
  with_entry.insert(with_entry.begin() + 200, {std::string(kEntry), std::string(kMenuText)});
  EXPECT_EQ(lines_without_entry(file_of(with_entry), kProgramDir), lines);
}

// Numbered from 1 like the lines of the drop file, so that the text found at index i of DropLines
// tells at once whether it is shifted.
Lines numbered_lines(int count) {
  Lines lines;
  for (int i = 1; i <= count; ++i) lines.push_back("line " + std::to_string(i));
  return lines;
}

// The lines, each ended by a LF alone, as a Linux editor or program writes them.
std::string lf_file_of(const Lines& lines) {
  // Does not use append_line, which would write CR LF.
  std::string content;
  for (const auto& line : lines) content += line + "\n";
  return content;
}

TEST(LfLineEnds, EveryReaderTakesAFileWrittenOnLinux) {
  testing::MemoryFileSystem files;

  files.put("vantorix.cfg", lf_file_of({"C:\\DOORS\\MENU\\", "C:\\LORD\\"}));
  const Configuration configuration = content_of(read_configuration(files, kConfigurationFile));
  EXPECT_EQ(configuration.program_dir, kProgramDir);
  EXPECT_EQ(configuration.game_dir, kGameDir);

  files.put("vantorix.001", lf_file_of({"5", "7", "2", "1", "3"}));
  const LineSettings settings = read_node_settings(files, "vantorix.001").settings;
  const std::array<int, 5> got = {settings.irq, settings.word_length, settings.parity,
                                  settings.stop_bits, settings.handshake};
  EXPECT_EQ(got, (std::array<int, 5>{5, 7, 2, 1, 3}));

  Lines module_lines = module_list_template();
  // The template's comments and ";note" must be recognized with LF ends as well; were an LF not
  // taken as a line end, the whole file would be one line starting with a comment.
  module_lines.insert(module_lines.end(), {"A *", ";note", "`1A", "B *", "`2B"});
  files.put("4thparty.dat", lf_file_of(module_lines));
  // The result stays in a named variable because list below refers into it, and the entries are
  // views into text which that list owns.
  const FileRead<ModuleList> read = read_module_list(files, "4thparty.dat");
  ASSERT_NE(read.content(), nullptr);
  const ModuleList& list = *read.content();
  EXPECT_EQ(list.entry_count, 2);
  EXPECT_EQ(list.command_lines[1], "A *");
  EXPECT_EQ(list.menu_texts[1], "`1A");
  EXPECT_EQ(list.command_lines[2], "B *");
  EXPECT_EQ(list.menu_texts[2], "`2B");

  const std::string drop = drop_file_name(kGameDir, "1");
  files.put(drop, lf_file_of(numbered_lines(14)));
  const DropLines drop_lines = content_of(read_drop_file(files, drop));
  for (int i = 1; i <= 14; ++i) EXPECT_EQ(drop_lines[i], "line " + std::to_string(i));
  // Written back, every line ends with CR LF.
  write_lines(files, drop, drop_file_lines(drop_lines));
  // The 14 lines come back with CR LF, and the extra CR LF is the empty 15th line that
  // drop_file_lines adds.
  EXPECT_EQ(files.content(drop), file_of(numbered_lines(14)) + "\r\n");

  files.put(drop, lf_file_of(numbered_lines(13)));
  EXPECT_EQ(failure_of(read_drop_file(files, drop)).kind(), FailureKind::input_past_end);
}

TEST(Batches, AreLaidOutByteForByte) {
  testing::MemoryFileSystem files;
  // The dot after a directory names the directory itself, so CD is not given a path ending in a
  // backslash. %1 is the node text; it forms the launch batch's name, and IF EXIST passes over the
  // call when that node has no batch.
  write_lines(files, "vantorix.bat", wrapper_batch_lines(kProgramDir, kGameDir));
  EXPECT_EQ(files.content("vantorix.bat"),
            ":START\r\n"
            "@ECHO OFF\r\n"
            "CD C:\\DOORS\\MENU\\.\r\n"
            "CALL VANTORIX.EXE %1\r\n"
            "IF EXIST C:\\DOORS\\MENU\\!IGM%1.BAT CALL C:\\DOORS\\MENU\\!IGM%1.BAT\r\n"
            "CD C:\\LORD\\.\r\n");

  // The chosen program runs from the game directory, and the last line goes back to the program
  // directory.
  write_lines(files, "launch",
              launch_batch_lines(kProgramDir, kGameDir, "C:\\LORD\\4TH\\PROGRAM.EXE *", "3"));
  EXPECT_EQ(files.content("launch"),
            "@ECHO OFF\r\n"
            "CD C:\\LORD\\.\r\n"
            "CALL C:\\LORD\\4TH\\PROGRAM.EXE 3\r\n"
            "CD C:\\DOORS\\MENU\\.\r\n");

  write_lines(files, "return", return_batch_lines(kProgramDir));
  EXPECT_EQ(files.content("return"), "CD C:\\DOORS\\MENU\\.\r\n");
}

TEST(Batches, EachNodeHasALaunchBatchWithAValidDosName) {
  // "!IGM" takes four of the eight characters a DOS name has before its extension, leaving four
  // for the node: "1234" fits, "12345" does not. Nodes need not be numbers, as "5X" and "-1" show.
  const struct {
    std::string node;
    std::string name;  // "" when the node text forms no valid name
  } cases[] = {
      {"1", "!IGM1.BAT"},
      {"255", "!IGM255.BAT"},
      {"1234", "!IGM1234.BAT"},
      {"5X", "!IGM5X.BAT"},
      {"-1", "!IGM-1.BAT"},
      {"12345", ""},  // "!IGM12345" is longer than eight characters
      {"", ""},
      {"1 ", ""},
      {"1 2", ""},
      {"1.5", ""},
      {"1*", ""},
      {"1?", ""},
      {"\"1", ""},
      {"+1", ""},
      {"1,2", ""},
      {"1;2", ""},
      {"1=2", ""},
      {"[1", ""},
      {"1]", ""},
      {"1|", ""},
      {"1/", ""},
      {"1\\", ""},
      {"1:", ""},
      {"<1", ""},
      {"1\t", ""},
      {"1\x7f", ""},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.node);
    EXPECT_EQ(node_text_forms_launch_batch(test.node), !test.name.empty());
    // The name is composed just for node texts that pass the check, the order a caller should keep
    // too.
    if (!test.name.empty()) {
      EXPECT_EQ(node_launch_batch_file(test.node), test.name);
    }
  }
}

TEST(Batches, TheWrapperFoundTellsWhichLaunchBatchItRuns) {
  // One mention of the shared batch in whatever case decides for shared, even in a file edited by
  // hand. Without a mention the answer is per_node, so an empty wrapper gives that as well.
  const struct {
    const char* what;
    std::string wrapper;
    LaunchBatchKind kind;
  } cases[] = {
      {"as Install writes it", file_of(wrapper_batch_lines(kProgramDir, kGameDir)),
       LaunchBatchKind::per_node},
      {"as an earlier install wrote it",
       file_of({":START", "@ECHO OFF", "CD C:\\DOORS\\MENU\\.", "CALL VANTORIX.EXE %1",
                "IF EXIST C:\\DOORS\\MENU\\!IGMRUN!.BAT CALL C:\\DOORS\\MENU\\!IGMRUN!.BAT",
                "CD C:\\LORD\\."}),
       LaunchBatchKind::shared},
      {"edited by hand, lower case, LF line ends",
       "@echo off\ncd c:\\doors\\menu\\.\ncall vantorix.exe %1\ncall !igmrun!.bat\n",
       LaunchBatchKind::shared},
      {"empty", "", LaunchBatchKind::per_node},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    EXPECT_EQ(launch_batch_kind(test.wrapper), test.kind);
  }
}

// Remove finds an install whose configuration file was emptied by the
// directories its wrapper batch names.
TEST(Batches, TheWrapperNamesTheDirectoriesItWasWrittenFor) {
  // The blank before the last backslash belongs to the directory and must survive. The fifth line
  // names the shared batch, which plays no part in finding the directories.
  const std::string earlier =
      file_of({":START", "@ECHO OFF", "CD C:\\DOORS\\MENU\\.", "CALL VANTORIX.EXE %1",
               "IF EXIST C:\\DOORS\\MENU\\!IGMRUN!.BAT CALL C:\\DOORS\\MENU\\!IGMRUN!.BAT",
               "CD D:\\GAMES\\LORD \\."});
  // "CD " and the final dot are taken off, and what remains must end with a backslash: "CD \."
  // gives "\", while "CD ." leaves nothing and "CD C:\DOORS\MENU." leaves no backslash, so both
  // are refused. With three lines the sixth is absent, and one directory alone is not returned.
  const struct {
    const char* what;
    std::string wrapper;
    std::optional<Configuration> directories;
  } cases[] = {
      {"as Install writes it", file_of(wrapper_batch_lines(kProgramDir, kGameDir)),
       Configuration{std::string(kProgramDir), std::string(kGameDir)}},
      {"an earlier install's, a blank kept", earlier,
       Configuration{std::string(kProgramDir), "D:\\GAMES\\LORD \\"}},
      {"the root", file_of(wrapper_batch_lines("\\", "\\")), Configuration{"\\", "\\"}},
      {"cut short", file_of({":START", "@ECHO OFF", "CD C:\\DOORS\\MENU\\."}), std::nullopt},
      {"no directory", file_of({":START", "@ECHO OFF", "CD .", "CALL VANTORIX.EXE %1", "", "CD ."}),
       std::nullopt},
      {"a directory without its backslash",
       file_of({":START", "@ECHO OFF", "CD C:\\DOORS\\MENU.", "CALL VANTORIX.EXE %1", "",
                "CD C:\\LORD\\."}),
       std::nullopt},
      {"edited by hand", "@echo off\ncd c:\\doors\\menu\\.\ncall vantorix.exe %1\n", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    const std::optional<Configuration> found = wrapper_batch_directories(test.wrapper);
    // Ends the test on a mismatch, so that past the next line both optionals are known to hold a
    // value.
    ASSERT_EQ(found.has_value(), test.directories.has_value());
    if (!found) continue;
    EXPECT_EQ(found->program_dir, test.directories->program_dir);
    EXPECT_EQ(found->game_dir, test.directories->game_dir);
  }
}

TEST(Batches, EveryStarOfTheCommandTakesTheNodeText) {
  const std::tuple<std::string, std::string, std::string> cases[] = {
      {"DOOR.EXE * /N*", "12", "CALL DOOR.EXE 12 /N12"},
      {"DOOR.EXE", "12", "CALL DOOR.EXE"},
      {"**", "1", "CALL 11"},
      {"", "1", "CALL "},
      {"X *", "", "CALL X "},
  };
  for (const auto& [command, node, line] : cases) {
    // Index 2 is the CALL line, behind "@ECHO OFF" and the change into the game directory. An
    // empty node text removes the star and leaves the blank before it.
    EXPECT_EQ(launch_batch_lines(kProgramDir, kGameDir, command, node)[2], line) << command;
  }
}

TEST(DropFile, ReadsFourteenLines) {
  testing::MemoryFileSystem files;
  const std::string name = drop_file_name(kGameDir, "1");

  files.put(name, file_of(numbered_lines(14)));
  DropLines lines = content_of(read_drop_file(files, name));
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], "line 1");
  EXPECT_EQ(lines[14], "line 14");
  EXPECT_EQ(lines[15], "");

  // Lines after the 14th are not read, whatever follows.
  files.put(name, file_of(numbered_lines(20)));
  lines = content_of(read_drop_file(files, name));
  EXPECT_EQ(lines[14], "line 14");
  EXPECT_EQ(lines[15], "");

  // One line short fails the whole read, so a caller does not receive a partly filled DropLines.
  files.put(name, file_of(numbered_lines(13)));
  const Failure short_file = failure_of(read_drop_file(files, name));
  EXPECT_EQ(short_file.kind(), FailureKind::input_past_end);
  EXPECT_EQ(short_file.where(), name);

  files.remove(name);
  EXPECT_EQ(failure_of(read_drop_file(files, name)).kind(), FailureKind::file_not_found);
}

TEST(DropFile, IsWrittenBackWithFifteenLines) {
  DropLines lines;
  for (int i = 1; i <= 14; ++i) lines[i] = std::string("L").append(std::to_string(i));
  // Replaces "L5", as the minutes are replaced at exit; the neighbours must come through
  // unchanged.
  lines[kDropMinutesLine] = "26";
  const Lines written = drop_file_lines(lines);
  ASSERT_EQ(written.size(), static_cast<std::size_t>(kDropLinesWritten));
  EXPECT_EQ(written.front(), "L1");
  EXPECT_EQ(written[kDropMinutesLine - 1], "26");
  EXPECT_EQ(written[kDropLinesRead - 1], "L14");
  EXPECT_EQ(written.back(), "");

  testing::MemoryFileSystem files;
  write_lines(files, "info.1", written);
  // Ends with two CR LF in a row: one closes "L14", the other is the empty 15th line.
  EXPECT_EQ(files.content("info.1"),
            "L1\r\nL2\r\nL3\r\nL4\r\n26\r\nL6\r\nL7\r\nL8\r\nL9\r\nL10\r\nL11\r\nL12\r\nL13\r\n"
            "L14\r\n\r\n");
}

}  // namespace
}  // namespace vantorix
