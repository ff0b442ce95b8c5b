// Checks that the end-to-end support itself works, with ordinary programs of
// the host: children on pipes and on a pseudo-terminal, pseudo-terminal pairs
// as serial lines, and temporary directories.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <string>

#include "support/child_process.h"

namespace vantorix {
namespace {

using e2e::Child;
using e2e::ChildOptions;
using e2e::PtyPair;
using e2e::TempDir;
using namespace std::chrono_literals;

TEST(SupportSmoke, PipedChildGivesItsOutputsAndExitStatus) {
  Child echo = Child::spawn_piped({{"/bin/echo", "hello", "world"}, {}, {}, ""}, "");
  EXPECT_EQ(echo.wait(), 0);
  EXPECT_EQ(echo.output(), "hello world\n");
  EXPECT_EQ(echo.error_output(), "");

  TempDir directory;
  ChildOptions options;
  // Each command exercises one option: cat ends only once the written input is closed, the two
  // echoes show a variable added and one removed, pwd shows the working directory, and the last
  // two keep standard error and the exit status apart from standard output.
  options.argv = {"/bin/sh", "-c",
                  "cat; echo \"$GREETING\"; echo \"${HOME-unset}\"; pwd; echo oops >&2; exit 3"};
  options.env = {{"GREETING", "hi there"}};
  options.unset_env = {"HOME"};
  options.cwd = directory.path();
  Child shell = Child::spawn_piped(options, "from stdin\n");
  EXPECT_EQ(shell.wait(), 3);
  EXPECT_EQ(shell.output(), "from stdin\nhi there\nunset\n" + directory.path() + "\n");
  EXPECT_EQ(shell.error_output(), "oops\n");
}

TEST(SupportSmoke, LargeInputAndOutputDoNotDeadlock) {
  // One mebibyte is more than a pipe holds by default, so cat stalls on its output until someone
  // reads it and then stops taking input. Writing all the input before reading anything would hang
  // here.
  const std::string big(1 << 20, 'x');
  Child cat = Child::spawn_piped({{"/bin/cat"}, {}, {}, ""}, big);
  EXPECT_EQ(cat.wait(), 0);
  EXPECT_EQ(cat.output().size(), big.size());
}

TEST(SupportSmoke, InputKeptOpenIsWrittenLaterAndWaitForSeesTheReply) {
  Child shell = Child::spawn_piped(
      {{"/bin/sh", "-c", "read line; echo \"got $line\"; read again; echo \"then $again\""},
       {},
       {},
       ""},
      "first\n", true);
  // The shell is now blocked in its second read, which proves that the input stayed open after the
  // first line.
  EXPECT_TRUE(shell.wait_for("got first"));
  shell.write("second\n");
  shell.close_input();
  EXPECT_EQ(shell.wait(), 0);
  EXPECT_EQ(shell.output(), "got first\nthen second\n");
  // The child has ended and its output is complete, so a text that never came must give false.
  EXPECT_FALSE(shell.wait_for("never", 100ms));
}

TEST(SupportSmoke, WaitKillsAChildThatOutstaysItsTimeAndReportsSignals) {
  const auto start = std::chrono::steady_clock::now();
  // The background sleep inherits the output pipes and can hold them open after the shell is
  // killed. The five-second bound below catches a wait that lasts until those pipes close.
  Child sleeper = Child::spawn_piped({{"/bin/sh", "-c", "sleep 30 & wait"}, {}, {}, ""}, "");
  EXPECT_EQ(sleeper.wait(300ms), -1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);

  Child killed = Child::spawn_piped({{"/bin/sh", "-c", "kill -TERM $$"}, {}, {}, ""}, "");
  // SIGTERM is 15, so the result is 143.
  EXPECT_EQ(killed.wait(), 128 + 15);

  Child missing = Child::spawn_piped({{"/nonexistent/program"}, {}, {}, ""}, "");
  EXPECT_EQ(missing.wait(), 127);
  EXPECT_NE(missing.error_output(), "");
}

TEST(SupportSmoke, ChildOnAPtyHasItAsItsControllingTerminal) {
  Child shell = Child::spawn_on_pty(
      {{"/bin/sh", "-c",
        "stty size; test -t 0 && test -t 1 && echo on-tty; echo direct > /dev/tty;"
        " read line; echo \"got $line\""},
       {},
       {},
       ""},
      30, 100);
  // stty prints rows before columns, and the terminal turns each newline written into "\r\n".
  EXPECT_TRUE(shell.wait_for("30 100\r\n"));
  EXPECT_TRUE(shell.wait_for("on-tty\r\ndirect\r\n"));
  // The terminal's input side turns the carriage return into a newline, which completes the
  // shell's read.
  shell.write("typed\r");
  EXPECT_TRUE(shell.wait_for("got typed\r\n"));
  EXPECT_EQ(shell.wait(), 0);
  EXPECT_NE(shell.output().find("typed"), std::string::npos);
}

TEST(SupportSmoke, PtyPairCarriesBytesBothWaysUnchanged) {
  PtyPair line;
  struct stat status{};
  ASSERT_EQ(::stat(line.slave_path().c_str(), &status), 0);
  EXPECT_TRUE(S_ISCHR(status.st_mode));

  // From the test (the player) to a program reading the device.
  Child reader = Child::spawn_piped(
      {{"/bin/sh", "-c", "head -c 9 < \"$LINE\""}, {{"LINE", line.slave_path()}}, {}, ""}, "");
  // These are exactly the nine bytes head asks for, so it ends without an end of file. A line that
  // was not raw would change the "\r" and hold back the escape sequence, which no newline follows.
  line.write("ping\r\n\x1b[A");
  EXPECT_EQ(reader.wait(), 0);
  EXPECT_EQ(reader.output(), "ping\r\n\x1b[A");

  // From a program writing the device back to the test; raw, so "\n" stays.
  Child writer = Child::spawn_piped(
      {{"/bin/sh", "-c", "printf 'pong\\n' > \"$LINE\""}, {{"LINE", line.slave_path()}}, {}, ""},
      "");
  EXPECT_EQ(writer.wait(), 0);
  EXPECT_TRUE(line.wait_for("pong\n"));
  // The bytes that wait_for matched stay collected until clear(), so drain returns them again.
  EXPECT_EQ(line.drain(100ms), "pong\n");
  line.clear();
  EXPECT_EQ(line.drain(50ms), "");
}

TEST(SupportSmoke, TempDirHoldsFilesAndGoesAway) {
  std::string path;
  {
    TempDir directory;
    path = directory.path();
    directory.write("a/b/file.txt", "content\r\n");
    EXPECT_TRUE(directory.exists("a/b/file.txt"));
    EXPECT_FALSE(directory.exists("a/other"));
    EXPECT_EQ(directory.read("a/b/file.txt"), "content\r\n");
    // Without write permission on "a", an ordinary user cannot remove "b" from it, so the cleanup
    // has to cope with a read-only directory.
    ASSERT_EQ(::chmod(directory.file("a").c_str(), 0500), 0);
  }
  struct stat status{};
  EXPECT_NE(::stat(path.c_str(), &status), 0);
}

TEST(SupportSmoke, ProgramPathPointsIntoTheBuildDirectory) {
  const std::string path = e2e::program_path("vantorix");
  EXPECT_EQ(path.substr(path.rfind('/')), "/vantorix");
  struct stat status{};
  // Only the directory is checked, so the test passes even when the program itself has not been
  // built.
  EXPECT_EQ(::stat(path.substr(0, path.rfind('/')).c_str(), &status), 0);
}

}  // namespace
}  // namespace vantorix
