// The whole road of a visit without a person at the keyboard: the host game
// stand-in runs its module list entry as a batch, the wrapper batch starts
// the program on the node, the program writes the launch batch and the drop
// file, the wrapper runs the launch batch and its module, and the host reads
// the minutes back. Keys go into the host's standard input and reach each
// program in turn, so every key is written only once the program that is to
// take it has shown its prompt.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/files.h"
#include "support/board_files.h"
#include "support/child_process.h"

namespace vantorix {
namespace {

using namespace std::chrono_literals;
using e2e::Child;
using e2e::ChildOptions;
using e2e::crlf_split;
using e2e::find_on_path;
using e2e::program_path;
using e2e::TempDir;

constexpr int kModules = 12;
constexpr const char* kHostPrompt = "Your choice? : [Q] :";
constexpr const char* kMenuPrompt = "Whats your pleasure? : [Q] :";
constexpr const char* kTimeOutWarning =
    "(*** WARNING!!! GOD IS GOING TO STRIKE YOU UNCONSIOUS ***)";

std::size_t occurrences(const std::string& text, const std::string& needle) {
  std::size_t count = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos;
       at = text.find(needle, at + needle.size())) {
    ++count;
  }
  return count;
}

// Waits until the needle has appeared `count` times in the child's output.
bool wait_for_count(Child& child, const std::string& needle, std::size_t count,
                    std::chrono::milliseconds timeout = 15s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (occurrences(child.output(), needle) < count) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // A needle that never comes: this only collects what arrives meanwhile.
    child.wait_for(std::string("\x01\x02"), 50ms);
  }
  return true;
}

// A module: tells where it runs and for which node, then waits for a line.
std::string module_script(int number) {
  const std::string n = std::to_string(number);
  return "#!/bin/sh\n"
         "printf 'module " +
         n +
         " ran in %s for node %s\\n' \"$(pwd -P)\" \"$1\"\n"
         "read -r answer\n"
         "printf 'module " +
         n + " was told %s\\n' \"$answer\"\n";
}

class ChainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    fs::create_directories(board_.file("LORD/4TH"));
    fs::create_directories(board_.file("DOORS/MENU"));
    char resolved[PATH_MAX];
    ASSERT_NE(realpath(board_.path().c_str(), resolved), nullptr);
    root_ = resolved;
    fs::copy_file(program_path("vantorix"), board_.file("DOORS/MENU/vantorix"));
    fs::create_symlink(program_path("hostgame"), board_.file("LORD/lord"));

    // The host's own place comes first; Install adds its entry after it.
    board_.write("LORD/3RDPARTY.DAT",
                 ";the host's places\r\n"
                 "CALL C:\\LORD\\4TH\\INN.EXE *\r\n"
                 "`2The `0Inn\r\n");
    Child install =
        Child::spawn_piped(options({board_.file("DOORS/MENU/vantorix"), "install"}, "DOORS/MENU"),
                           "C:\\DOORS\\MENU\nC:\\LORD\n");
    ASSERT_EQ(install.wait(), 0);
    ASSERT_EQ(board_.read("DOORS/MENU/vantorix.cfg"), "C:\\DOORS\\MENU\\\r\nC:\\LORD\\\r\n")
        << install.output();

    std::string modules = ";the board's modules\r\n";
    for (int i = 1; i <= kModules; ++i) {
      const std::string n = std::to_string(i);
      board_.write("LORD/4TH/mod" + n, module_script(i));
      ASSERT_EQ(chmod(board_.file("LORD/4TH/mod" + n).c_str(), 0755), 0);
      modules += "C:\\LORD\\4TH\\MOD" + n + ".EXE *\r\n";
      if (i == 11) modules += ";a comment between the command and its name\r\n";
      modules += "`" + std::to_string(i % 10) + "Module `%" + n + "\r\n";
    }
    board_.write("DOORS/MENU/4thparty.dat", modules);
  }

  ChildOptions options(std::vector<std::string> argv, const std::string& directory) const {
    ChildOptions result;
    result.argv = std::move(argv);
    result.env = {{"VANTORIX_DRIVE_C", board_.path()}};
    result.unset_env = {"VANTORIX_DOSBATCH", "VANTORIX_COM1"};
    result.cwd = board_.file(directory);
    return result;
  }

  // The host game on node 1, from the game directory, with keys to come.
  Child start_host(const std::string& minutes, std::vector<std::string> before = {}) {
    std::vector<std::string> argv = std::move(before);
    for (const std::string& word :
         {board_.file("LORD/lord"), std::string("1"), std::string("--graphics"), std::string("3"),
          std::string("--minutes"), minutes}) {
      argv.push_back(word);
    }
    ChildOptions host = options(argv, "LORD");
    // A preloaded clock library must not stop a sanitized build from starting.
    const char* asan = std::getenv("ASAN_OPTIONS");
    host.env["ASAN_OPTIONS"] =
        std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0";
    return Child::spawn_piped(host, "", true);
  }

  std::string launch_batch() const { return board_.read("DOORS/MENU/!IGM1.BAT"); }
  std::string drop_file() const { return board_.read("LORD/INFO.1"); }

  // The drop file as the program leaves it: the host's 14 lines with line 5
  // replaced, and an empty 15th.
  void expect_drop_file_with_minutes(const std::string& minutes) const {
    const std::vector<std::string> lines = crlf_split(drop_file());
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kDropLinesWritten)) << drop_file();
    EXPECT_EQ(lines[0], "1");
    EXPECT_EQ(lines[kDropGraphicsModeLine - 1], "3");
    EXPECT_EQ(lines[kDropMinutesLine - 1], minutes);
    EXPECT_EQ(lines[kDropPortLine - 1], "0");
    EXPECT_EQ(lines[kDropLinesWritten - 1], "");
  }

  TempDir board_;
  std::string root_;
};

TEST_F(ChainTest, PickOnTheSecondPageRunsTheModuleAndReturnsToTheHost) {
  Child host = start_host("30");
  ASSERT_TRUE(host.wait_for(kHostPrompt)) << host.output() << host.error_output();
  EXPECT_NE(host.output().find("(1) The Inn"), std::string::npos) << host.output();
  EXPECT_NE(host.output().find("(2) More Other Places"), std::string::npos) << host.output();
  EXPECT_NE(host.output().find("You have 30 minutes left."), std::string::npos);
  host.write("2");

  ASSERT_TRUE(host.wait_for(kMenuPrompt)) << host.output() << host.error_output();
  EXPECT_NE(host.output().find("(8) Module 8"), std::string::npos) << host.output();
  EXPECT_EQ(host.output().find("Module 9"), std::string::npos) << host.output();
  host.write("9");
  ASSERT_TRUE(wait_for_count(host, kMenuPrompt, 2)) << host.output() << host.error_output();
  EXPECT_NE(host.output().find("(1) Module 9"), std::string::npos) << host.output();
  EXPECT_NE(host.output().find("(4) Module 12"), std::string::npos) << host.output();
  host.write("3");

  // Module 11 waits for its line: the program has ended and left its files.
  ASSERT_TRUE(host.wait_for("module 11 ran in " + root_ + "/LORD for node 1\n"))
      << host.output() << host.error_output();
  EXPECT_EQ(launch_batch(),
            "@ECHO OFF\r\n"
            "CD C:\\LORD\\.\r\n"
            "CALL C:\\LORD\\4TH\\MOD11.EXE 1\r\n"
            "CD C:\\DOORS\\MENU\\.\r\n");
  const std::vector<std::string> lines = crlf_split(drop_file());
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kDropLinesWritten));
  // The visit takes seconds; only a minute turning over in it can cost one.
  const std::string minutes = lines[kDropMinutesLine - 1];
  EXPECT_TRUE(minutes == "30" || minutes == "29") << minutes;
  expect_drop_file_with_minutes(minutes);
  host.write("fine\n");

  ASSERT_TRUE(host.wait_for("module 11 was told fine\n")) << host.output();
  ASSERT_TRUE(wait_for_count(host, kHostPrompt, 2)) << host.output() << host.error_output();
  const std::string after = host.output().substr(host.output().find("module 11 was told"));
  EXPECT_NE(after.find("You have " + minutes + " minutes left."), std::string::npos) << after;
  host.write("Q");
  EXPECT_EQ(host.wait(), 0);
  EXPECT_EQ(host.error_output(), "");
  EXPECT_EQ(occurrences(host.output(), "module "), 2u) << host.output();
}

TEST_F(ChainTest, QuitFromTheFirstPageStartsNothing) {
  Child host = start_host("30");
  ASSERT_TRUE(host.wait_for(kHostPrompt)) << host.output() << host.error_output();
  host.write("2");
  ASSERT_TRUE(host.wait_for(kMenuPrompt)) << host.output() << host.error_output();
  host.write("Q");
  ASSERT_TRUE(wait_for_count(host, kHostPrompt, 2)) << host.output() << host.error_output();

  EXPECT_EQ(launch_batch(), "CD C:\\DOORS\\MENU\\.\r\n");
  EXPECT_EQ(host.output().find("module "), std::string::npos) << host.output();
  EXPECT_EQ(host.output().find(kTimeOutWarning), std::string::npos);
  const std::string after = host.output().substr(host.output().find(kMenuPrompt));
  EXPECT_TRUE(after.find("You have 30 minutes left.") != std::string::npos ||
              after.find("You have 29 minutes left.") != std::string::npos)
      << after;
  host.close_input();
  EXPECT_EQ(host.wait(), 0);
  EXPECT_EQ(host.error_output(), "");
}

TEST_F(ChainTest, TimeRunningOutEndsTheVisitAndTheHostGame) {
  const std::string faketime = find_on_path("faketime");
  ASSERT_FALSE(faketime.empty()) << "faketime is not installed (Debian package faketime)";
  // A minute passes in half a second: the last minute runs out at the menu.
  Child host = start_host("1", {faketime, "-f", "+0 x120"});
  ASSERT_TRUE(host.wait_for(kHostPrompt)) << host.output() << host.error_output();
  host.write("2");
  EXPECT_EQ(host.wait(20s), 0) << host.output() << host.error_output();

  EXPECT_NE(host.output().find(kMenuPrompt), std::string::npos) << host.output();
  EXPECT_NE(host.output().find(kTimeOutWarning), std::string::npos) << host.output();
  EXPECT_NE(host.output().find("You have 0 minutes left."), std::string::npos) << host.output();
  EXPECT_NE(host.output().find("Your time is up"), std::string::npos) << host.output();
  EXPECT_EQ(launch_batch(), "CD C:\\DOORS\\MENU\\.\r\n");
  // The host writes no drop file once the time is up, so this is the
  // program's own.
  expect_drop_file_with_minutes("0");
  EXPECT_EQ(host.error_output(), "");
}

}  // namespace
}  // namespace vantorix
