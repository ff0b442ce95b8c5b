// CONFIG against an in-memory file tree and a scripted console: the node
// question and its confirmation, the five settings with their acceptance
// rules, and the node settings file written exactly as typed.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/failure.h"
#include "setup/setup_commands.h"
#include "testing/memory_file_system.h"
#include "testing/recorded_console.h"

namespace vantorix {
namespace {

using Files = std::map<std::string, std::string>;

// The first line names the program directory, which ends in a backslash because the settings file
// name is appended to it. A file with this line alone does not count as an install, as a case
// below shows.
const std::string kConfiguration = "C:\\DOORS\\MENU\\\r\nC:\\LORD\\\r\n";
// In the coloured transcript a number in braces is a colour change and \f a cleared screen. The
// closing {10} comes from the empty light green piece drawn after each prompt, which gives the
// typed answer its colour.
const std::string kNodeQuestion = "\f{2}Which node would you like to configure? :{10}";
const std::string kNeverInstalledScreen = "\f{10}Vantorix was never installed!\n";

// Begins with the line end of the empty line shown after the node answer. The key is not part of
// it: only an accepted Y is shown afterwards, while N leaves no trace.
std::string confirmation(const std::string& node3) {
  return "\n{2}Make a configuration file for node {10}" + node3 + "{2}? :";
}
std::string node_settings_complete(const std::string& node3) {
  return "\f{2}Node {10}" + node3 + "{2} configuration file complete!\n";
}

// In the order in which the questions are asked, which is also the line order of the settings
// file. The tests address prompts and good answers by the same index, so both lists must change
// together.
const std::vector<std::string> kPrompts = {
    "Which IRQ? [1-15] :",
    "Which word legenth? [7,8] :",
    "Which parity? [0=NONE,1=ODD,2=EVEN] :",
    "How many stop bits? [1,2] :",
    "Which type of handshake? [0=NONE,1=XON/XOFF,2=CTS/RTS,3=BOTH] :",
};
const std::vector<std::string> kGoodAnswers = {"4", "8", "0", "1", "0"};

// The board config runs on: the current directory's configuration file, and
// the program directory it names, where the settings file goes.
void lay_out_board(testing::MemoryFileSystem& tree) {
  tree.put("vantorix.cfg", kConfiguration);
  tree.put_directory("C:\\DOORS\\MENU\\");
}

// Each test starts from an installed board and a console with nothing queued. Tests that loop over
// cases build their own tree and screen instead, so that no file or unread key carries over to the
// next case.
class NodeSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override { lay_out_board(files); }

  // Everything is queued before the run starts. Typed lines answer the questions and keys answer
  // the confirmation, so the two are given separately.
  void run(const std::vector<std::string>& lines, std::string_view keys) {
    for (const auto& line : lines) console.queue_line(line);
    console.queue_keys(keys);
    run_node_settings(console, files, no_log());
  }
  // Puts the five good answers behind the given lines, which are the node answers.
  std::vector<std::string> with_good_answers(std::vector<std::string> lines) {
    lines.insert(lines.end(), kGoodAnswers.begin(), kGoodAnswers.end());
    return lines;
  }

  testing::MemoryFileSystem files;
  testing::RecordedConsole console;
};

TEST_F(NodeSettingsTest, AsksAgainUntilEachAnswerIsAcceptedAndWritesThemAsTyped) {
  // A settings file from an earlier run, to show that it is replaced as a whole and not added to.
  files.put("C:\\DOORS\\MENU\\vantorix.007", "old\r\n");

  // The first 7 is the node. Then 0, 16 and abc are refused as interrupt lines and " 5" is
  // accepted; each later question gets one refused answer before a good one.
  run({"7", "0", "16", "abc", " 5", "7 ", "7", "3", "2", "0", "1", "4", "3"}, "y");

  std::string settings;
  // One asked question as the transcript shows it. A refused answer stays on the screen and the
  // same prompt follows on the next line, without a clear.
  const auto asked = [&settings](const std::string& prompt, const std::string& answer) {
    settings += "{2}" + prompt + "{10}" + answer + "\n";
  };
  for (const char* irq : {"0", "16", "abc", " 5"}) asked(kPrompts[0], irq);
  for (const char* word_length : {"7 ", "7"}) asked(kPrompts[1], word_length);
  for (const char* parity : {"3", "2"}) asked(kPrompts[2], parity);
  for (const char* stop_bits : {"0", "1"}) asked(kPrompts[3], stop_bits);
  for (const char* handshake : {"4", "3"}) asked(kPrompts[4], handshake);
  // The key was a small y but is shown as a capital. The separate line end is the empty line shown
  // once the configuration has been read.
  EXPECT_EQ(console.coloured_transcript(), kNodeQuestion + "7\n" + confirmation("007") + "{10}Y\n" +
                                               "\n" + settings + node_settings_complete("007"));
  // The blank in " 5" survives in the file, since answers are checked by value but stored as
  // typed.
  EXPECT_EQ(files.snapshot(), (Files{
                                  {"vantorix.cfg", kConfiguration},
                                  {"C:\\DOORS\\MENU\\vantorix.007", " 5\r\n7\r\n2\r\n1\r\n3\r\n"},
                              }));
}

TEST_F(NodeSettingsTest, TurnsTheNodeAnswerIntoTheThreeDigitNode) {
  // The answer is cut to three characters before it is padded with zeros, so 1234 becomes 123. 5X
  // counts as a node because its value is 5, and its text is kept: 05X.
  const std::pair<std::string, std::string> cases[] = {
      {"7", "007"}, {"12", "012"}, {"123", "123"}, {"1234", "123"}, {"0", "000"}, {"5X", "05X"},
  };
  for (const auto& [answer, node3] : cases) {
    SCOPED_TRACE("node answer [" + answer + "]");
    testing::MemoryFileSystem tree;
    lay_out_board(tree);
    testing::RecordedConsole screen;
    screen.queue_line(answer);
    for (const auto& line : kGoodAnswers) screen.queue_line(line);
    screen.queue_keys("Y");

    run_node_settings(screen, tree, no_log());

    // Compares only the start, up to the end of the confirmation; the 1 stands for the line end
    // after the typed answer.
    EXPECT_EQ(screen.coloured_transcript().substr(
                  0, kNodeQuestion.size() + answer.size() + 1 + confirmation(node3).size()),
              kNodeQuestion + answer + "\n" + confirmation(node3));
    EXPECT_EQ(tree.content("C:\\DOORS\\MENU\\vantorix." + node3), "4\r\n8\r\n0\r\n1\r\n0\r\n");
  }
}

TEST_F(NodeSettingsTest, ARefusedNodeAnswerClearsTheScreenAndAsksAgain) {
  // A path separator would put the settings file outside the program
  // directory, so it is no node either.
  for (const std::string refused : {"00", "000", "", "abc", "0.0", "1\\x", "1/x"}) {
    SCOPED_TRACE("node answer [" + refused + "]");
    testing::MemoryFileSystem tree;
    lay_out_board(tree);
    testing::RecordedConsole screen;
    screen.queue_line(refused);
    screen.queue_line("1");
    for (const auto& line : kGoodAnswers) screen.queue_line(line);
    // One key is enough, because a refused node never reaches the confirmation.
    screen.queue_keys("y");

    run_node_settings(screen, tree, no_log());

    const std::string expected_start =
        kNodeQuestion + refused + "\n" + kNodeQuestion + "1\n" + confirmation("001");
    EXPECT_EQ(screen.coloured_transcript().substr(0, expected_start.size()), expected_start);
    // The configuration and one settings file: the refused answer has left nothing behind.
    EXPECT_EQ(tree.snapshot().size(), 2u);
    EXPECT_TRUE(tree.exists("C:\\DOORS\\MENU\\vantorix.001"));
  }
}

TEST_F(NodeSettingsTest, OnlyYOrNAnswerTheConfirmation) {
  // Enter, another letter and an extended key are passed over; n starts over.
  for (const auto& line : with_good_answers({"3", "4"})) console.queue_line(line);
  // Enter and x are passed over while node 3 waits for confirmation, then n returns to the node
  // question. The extended key and y belong to node 4.
  console.queue_keys("\rxn");
  console.queue_key(std::string("\0;", 2));
  console.queue_keys("y");

  run_node_settings(console, files, no_log());

  // Cut before the shown Y, the transcript holds nothing but questions and confirmations, so none
  // of the ignored keys was displayed.
  EXPECT_EQ(
      console.coloured_transcript().substr(0, console.coloured_transcript().find("{10}Y")),
      kNodeQuestion + "3\n" + confirmation("003") + kNodeQuestion + "4\n" + confirmation("004"));
  EXPECT_FALSE(files.exists("C:\\DOORS\\MENU\\vantorix.003"));
  EXPECT_EQ(files.content("C:\\DOORS\\MENU\\vantorix.004"), "4\r\n8\r\n0\r\n1\r\n0\r\n");
}

TEST_F(NodeSettingsTest, WithoutAnInstallTheMessageComesAfterTheConfirmation) {
  // Only a missing file says where it was looked for: an empty one is that
  // of a removed install, in the right place.
  const std::string looked_for =
      "Looked for vantorix.cfg in /current: run this in the program directory\n";
  // An absent value means no file at all, while an empty string is a file of zero bytes; the loop
  // tests for presence, not for content.
  const std::tuple<const char*, std::optional<std::string>, std::string> cases[] = {
      {"no configuration file", std::nullopt, looked_for},
      {"emptied configuration file", "", ""},
      {"one line only", "C:\\DOORS\\MENU\\\r\n", ""},
  };
  for (const auto& [name, configuration, hint] : cases) {
    SCOPED_TRACE(name);
    testing::MemoryFileSystem tree;
    if (configuration) tree.put("vantorix.cfg", *configuration);
    const Files before = tree.snapshot();
    testing::RecordedConsole screen;
    // No setting answers are queued: the configuration is read after the confirmation but before
    // the first setting question, so the run ends without needing them.
    screen.queue_line("1");
    screen.queue_keys("Y");

    run_node_settings(screen, tree, no_log());

    EXPECT_EQ(screen.coloured_transcript(), kNodeQuestion + "1\n" + confirmation("001") +
                                                "{10}Y\n" + kNeverInstalledScreen + hint);
    EXPECT_EQ(tree.snapshot(), before);
  }
}

TEST_F(NodeSettingsTest, AProgramDirectoryThatCannotBeWrittenShowsTheMessage) {
  // The configuration stays readable and only creating the settings file fails, so all five
  // questions are asked before the message appears.
  files.fail_creating_under("C:\\DOORS\\MENU\\", FailureKind::path_not_found);

  run(with_good_answers({"2"}), "y");

  const std::string transcript = console.coloured_transcript();
  // Guards the subtraction below, which would wrap round for a shorter transcript.
  ASSERT_GE(transcript.size(), kNeverInstalledScreen.size());
  EXPECT_EQ(transcript.substr(transcript.size() - kNeverInstalledScreen.size()),
            kNeverInstalledScreen);
  EXPECT_NE(transcript.find(kPrompts[4]), std::string::npos);
  EXPECT_EQ(files.snapshot(), (Files{{"vantorix.cfg", kConfiguration}}));
}

// Each answer in turn, with every other answer good: an accepted one is
// written as typed; a refused one makes the question come again (answered
// with the good answer then).
TEST_F(NodeSettingsTest, AcceptsExactlyTheAnswersOfEachSetting) {
  struct Case {
    std::size_t question;
    std::string answer;
    bool accepted;
  };
  // The interrupt line is judged by its numeric value from 1 to 15, so 1.5, blanks around a 5 and
  // &HF (15) pass, while 0.9 and 15.1 do not. The other four settings want exactly one listed
  // character, so "7 " and 7.0 fail although their value is 7.
  const Case cases[] = {
      {0, "1", true},    {0, "15", true},   {0, "1.5", true},   {0, " 5", true},   {0, "5 ", true},
      {0, "&HF", true},  {0, "0.9", false}, {0, "15.1", false}, {0, "0", false},   {0, "16", false},
      {0, "abc", false}, {0, "", false},    {0, "-3", false},   {1, "7", true},    {1, "8", true},
      {1, "7 ", false},  {1, " 8", false},  {1, "9", false},    {1, "7.0", false}, {1, "", false},
      {2, "0", true},    {2, "1", true},    {2, "2", true},     {2, "3", false},   {2, "00", false},
      {3, "1", true},    {3, "2", true},    {3, "0", false},    {3, "1.5", false}, {4, "0", true},
      {4, "3", true},    {4, "4", false},   {4, "x", false},
  };
  for (const auto& test_case : cases) {
    SCOPED_TRACE("question " + std::to_string(test_case.question + 1) + " answer [" +
                 test_case.answer + "]");
    std::vector<std::string> lines{"1"};
    std::vector<std::string> written = kGoodAnswers;
    // Builds the typed lines and the expected file together. An accepted answer replaces the good
    // one: &HF gives 1, &HF, 8, 0, 1, 0. A refused one is typed before it: 9 as word length gives
    // 1, 4, 9, 8, 0, 1, 0, and the file holds the good answers.
    for (std::size_t question = 0; question < kGoodAnswers.size(); ++question) {
      if (question == test_case.question) {
        lines.push_back(test_case.answer);
        if (test_case.accepted) {
          written[question] = test_case.answer;
          continue;
        }
      }
      lines.push_back(kGoodAnswers[question]);
    }
    testing::MemoryFileSystem tree;
    lay_out_board(tree);
    testing::RecordedConsole screen;
    for (const auto& line : lines) screen.queue_line(line);
    screen.queue_keys("y");

    // A wrong decision shifts the answers and runs out of typed lines.
    ASSERT_NO_THROW(run_node_settings(screen, tree, no_log()));

    std::string expected;
    for (const auto& line : written) expected += line + "\r\n";
    // Comparing the whole file also exposes a refusable answer that was taken, since it would
    // stand in its line in place of the good one.
    EXPECT_EQ(tree.content("C:\\DOORS\\MENU\\vantorix.001"), expected);
  }
}

TEST_F(NodeSettingsTest, KeyboardFailuresAreNotTakenForAMissingInstall) {
  console.queue_line("1");
  console.queue_keys("y");
  // Typed lines run out at the second setting question. That failure arises outside the handlers
  // around reading the configuration and writing the settings, so it must reach the caller instead
  // of showing the message.
  console.queue_line("4");

  EXPECT_THROW(run_node_settings(console, files, no_log()), Failure);
  EXPECT_EQ(console.coloured_transcript().find("never installed"), std::string::npos);
}

}  // namespace
}  // namespace vantorix
