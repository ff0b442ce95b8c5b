// The batch stand-in run as a program: directory changes, nested batches,
// existence tests, argument substitution, reports of lines it cannot run,
// and programs started with their words as arguments and no shell between.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace vantorix {
namespace {

using e2e::Child;
using e2e::ChildOptions;
using e2e::program_path;
using e2e::TempDir;

// Prints the directory it runs in, then each argument in angle brackets.
constexpr const char* kShowScript =
    "#!/bin/sh\n"
    "printf '%s' \"$(pwd -P)\"\n"
    "for argument in \"$@\"; do printf ' <%s>' \"$argument\"; done\n"
    "printf '\\n'\n";

// What one finished batch left behind: its exit status and the two streams, kept apart so that a
// test can check reports without the programs' own output mixed in.
struct BatchRun {
  int status = -1;
  std::string output;
  std::string errors;
};

// GoogleTest builds a new fixture for each test, so batches and directories made by one test are
// not there for the next. The tests write files into board_, start them with run(), and compare
// the output with paths built on root_.
class DosbatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(board_.file("TOOLS"));
    board_.write("TOOLS/show", kShowScript);
    // The script is started as a program in its own right through its "#!" line, which needs the
    // execute permission.
    ASSERT_EQ(chmod(board_.file("TOOLS/show").c_str(), 0755), 0);
    std::filesystem::create_directories(board_.file("WORK/DEEP"));
    char resolved[PATH_MAX];
    // The script prints its directory with "pwd -P", which resolves symbolic links. The expected
    // path must be resolved too, or the comparisons would fail wherever the temporary directory is
    // reached through a link.
    ASSERT_NE(realpath(board_.path().c_str(), resolved), nullptr);
    root_ = resolved;
  }

  // Runs the batch with drive C: on the board, from the board's top.
  BatchRun run(const std::string& batch, const std::vector<std::string>& arguments = {}) {
    ChildOptions options;
    options.argv = {program_path("dosbatch"), board_.file(batch)};
    // These follow the batch's path, so the first becomes %1 in the batch and the second %2.
    options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
    options.env = {{"VANTORIX_DRIVE_C", board_.path()}};
    options.cwd = board_.path();
    Child child = Child::spawn_piped(options, "");
    BatchRun result;
    result.status = child.wait();
    result.output = child.output();
    result.errors = child.error_output();
    return result;
  }

  TempDir board_;
  std::string root_;
};

TEST_F(DosbatchTest, ChangesDirectory) {
  struct Case {
    const char* line;
    const char* expected;  // below the board's top
    bool reported;
  };
  const Case cases[] = {
      {"CD C:\\WORK\\.", "/WORK", false},
      {"CD C:\\WORK", "/WORK", false},
      {"cd c:\\work\\", "/WORK", false},
      {"CD C:\\WORK\\DEEP\\.", "/WORK/DEEP", false},
      {"CD WORK\\DEEP", "/WORK/DEEP", false},
      {"CD C:\\.", "", false},
      {"CD C:\\NOWHERE\\.", "", true},
      // From the root of the current drive, as the program takes such names;
      // ".." at the drive's root stays there.
      {"CD \\WORK\\DEEP", "/WORK/DEEP", false},
      {"CD \\", "", false},
      {"CD WORK\\..\\..", "", false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.line);
    // The second line shows where the CD led. SHOW.EXE has to reach the file named "show", so
    // letter case and the extension must not matter.
    board_.write("cd.bat", std::string(test.line) + "\r\nCALL C:\\TOOLS\\SHOW.EXE\r\n");
    const BatchRun result = run("cd.bat");
    // A directory that does not exist is reported, yet the batch goes on and still ends with 0.
    // The NOWHERE case therefore prints the board's top.
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, root_ + test.expected + "\n");
    // Comparing the two truth values also catches a report for a directory change that should have
    // worked.
    EXPECT_EQ(result.errors.find("line 1") != std::string::npos, test.reported) << result.errors;
  }
}

TEST_F(DosbatchTest, NestedCallSharesDirectoryAndHasItsOwnArguments) {
  board_.write("outer.bat",
               ":START\r\n"
               "@ECHO OFF\r\n"
               "CALL C:\\INNER.BAT %2 x\r\n"
               "CALL C:\\TOOLS\\SHOW %1\r\n");
  // Called with "b x", this batch has no third argument; %3 must vanish and not arrive as an empty
  // word, which would print as "<>".
  board_.write("inner.bat",
               "CD C:\\WORK\\.\r\n"
               "CALL C:\\TOOLS\\SHOW %1 %2 %3\r\n");
  const BatchRun result = run("outer.bat", {"a", "b"});
  EXPECT_EQ(result.status, 0);
  // The outer %2 is "b", giving <b> <x> in the inner batch. Back in the outer one, %1 is still
  // "a", while the directory stays at WORK as the inner batch left it.
  EXPECT_EQ(result.output, root_ + "/WORK <b> <x>\n" + root_ + "/WORK <a>\n");
  EXPECT_EQ(result.errors, "");
}

// The wrapper batch names each node's launch batch by putting its first
// argument inside a word: "!IGM%1.BAT".
TEST_F(DosbatchTest, ArgumentsAreSubstitutedInsideAWord) {
  board_.write("NODE7.BAT", "CALL C:\\TOOLS\\SHOW seven\r\n");
  board_.write("NODE12.BAT", "CALL C:\\TOOLS\\SHOW twelve\r\n");
  board_.write("word.bat",
               "IF EXIST C:\\NODE%1.BAT CALL C:\\NODE%1.BAT\r\n"
               "CALL C:\\TOOLS\\SHOW x%1y %2%1\r\n");
  struct Case {
    std::vector<std::string> arguments;
    std::string output;
  };
  // With "12" and "a", NODE%1 becomes NODE12, x%1y becomes x12y and %2%1 becomes a12. With "3"
  // alone there is no NODE3.BAT, so the first line prints nothing, and the absent %2 leaves just
  // "3".
  const Case cases[] = {
      {{"7"}, root_ + " <seven>\n" + root_ + " <x7y> <7>\n"},
      {{"12", "a"}, root_ + " <twelve>\n" + root_ + " <x12y> <a12>\n"},
      {{"3"}, root_ + " <x3y> <3>\n"},
  };
  for (const Case& test : cases) {
    // Labels a failure with the first argument, so every case needs at least one.
    SCOPED_TRACE(test.arguments.front());
    const BatchRun result = run("word.bat", test.arguments);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, test.output);
    EXPECT_EQ(result.errors, "");
  }
}

TEST_F(DosbatchTest, IfExistRunsItsCommandOnlyWhenTheNameIsThere) {
  board_.write("if.bat",
               "IF EXIST C:\\TOOLS\\SHOW.EXE CALL C:\\TOOLS\\SHOW yes\r\n"
               "IF EXIST C:\\MISSING.BAT CALL C:\\TOOLS\\SHOW no\r\n"
               "IF NOT EXIST C:\\MISSING.BAT CALL C:\\TOOLS\\SHOW absent\r\n"
               "if exist c:\\tools\\show call c:\\tools\\show lower\r\n");
  const BatchRun result = run("if.bat");
  // The exact match also proves that the line guarded by the missing name printed nothing.
  EXPECT_EQ(result.output, root_ + " <yes>\n" + root_ + " <absent>\n" + root_ + " <lower>\n");
  EXPECT_EQ(result.errors, "");
}

TEST_F(DosbatchTest, ReportsWhatItCannotRunWithTheLineNumberAndGoesOn) {
  board_.write("bad.bat",
               "@ECHO OFF\r\n"
               "FROBNICATE now\r\n"
               "CALL C:\\NOPE.EXE 1\r\n"
               "CALL C:\\TOOLS\\SHOW went on\r\n");
  const BatchRun result = run("bad.bat");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, root_ + " <went> <on>\n");
  EXPECT_NE(result.errors.find("line 2: unknown command: FROBNICATE"), std::string::npos)
      << result.errors;
  EXPECT_NE(result.errors.find("line 3: not found: C:\\NOPE.EXE"), std::string::npos)
      << result.errors;
}

TEST_F(DosbatchTest, MissingBatchFileEndsWithAReport) {
  const BatchRun result = run("absent.bat");
  // A batch that cannot be opened ends with 1, unlike a batch with lines that cannot be run, which
  // ends with 0.
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.output, "");
  EXPECT_NE(result.errors.find("File not found"), std::string::npos) << result.errors;
}

TEST_F(DosbatchTest, ProgramGetsTheLinesWordsWithoutAShell) {
  board_.write("call.bat",
               "CALL C:\\TOOLS\\SHOW.EXE one   two;touch C:\\pwned $(touch pwned) `x` %1\r\n"
               "C:\\TOOLS\\SHOW direct\r\n");
  const BatchRun result = run("call.bat", {"node7"});
  // Words are split at spaces alone, a run of them counting as one. The semicolon, "$(" and
  // backquotes reach the program as plain characters, so "$(touch pwned)" arrives as two words.
  // The second line shows that a program also starts without CALL.
  EXPECT_EQ(result.output, root_ +
                               " <one> <two;touch> <C:\\pwned> <$(touch> <pwned)> <`x`> <node7>\n" +
                               root_ + " <direct>\n");
  // A shell would have run the substitution in the board's top, the working directory, and left
  // this file there.
  EXPECT_FALSE(board_.exists("pwned"));
  EXPECT_EQ(result.errors, "");
}

TEST_F(DosbatchTest, TakesLineFeedLinesAndStopsAtTheEndOfFileMark) {
  board_.write("lf.bat",
               "CALL C:\\TOOLS\\SHOW one\n"
               "REM a remark\n"
               "CALL C:\\TOOLS\\SHOW two\x1a\r\n"
               "CALL C:\\TOOLS\\SHOW three\r\n");
  const BatchRun result = run("lf.bat");
  // The mark directly after "two" is not part of the word, and the call on the following line
  // never runs.
  EXPECT_EQ(result.output, root_ + " <one>\n" + root_ + " <two>\n");
}

}  // namespace
}  // namespace vantorix
