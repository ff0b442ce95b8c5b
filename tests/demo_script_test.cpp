// The scripts a newcomer runs first: the demonstration, which lays out a
// board, plays a visit on it and removes it again unless told where to keep
// it, and the one install step that it shares with the test command.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace vantorix {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using e2e::Child;
using e2e::ChildOptions;
using e2e::TempDir;

constexpr const char* kEntryPair =
    "CALL C:\\DOORS\\MENU\\VANTORIX.BAT *\r\n`%More Other Places\r\n";
constexpr const char* kFarewell = "Back to the board. Farewell!";

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// Columns as a terminal counts them: UTF-8 continuation bytes take none.
std::size_t columns(const std::string& line) {
  std::size_t count = 0;
  for (unsigned char c : line) count += (c & 0xC0) != 0x80;
  return count;
}

// The lines from the last one that starts with `first` to the end.
std::vector<std::string> closing_lines(const std::string& output, const std::string& first) {
  const std::vector<std::string> lines = lines_of(output);
  for (std::size_t i = lines.size(); i-- > 0;) {
    if (lines[i].starts_with(first)) return {lines.begin() + i, lines.end()};
  }
  return {};
}

ChildOptions demo_options(std::vector<std::string> arguments, const TempDir& scratch) {
  ChildOptions demo;
  demo.argv = {"/bin/bash", std::string(VANTORIX_SOURCE_DIR) + "/scripts/demo.sh"};
  demo.argv.insert(demo.argv.end(), arguments.begin(), arguments.end());
  demo.env = {{"VANTORIX_BUILD_DIR", VANTORIX_BIN_DIR},
              {"VANTORIX_DEMO_KEY_PAUSE", "0.7"},
              {"TMPDIR", scratch.path()}};
  demo.unset_env = {"VANTORIX_DRIVE_C", "VANTORIX_DOSBATCH", "VANTORIX_COM1"};
  return demo;
}

// The demonstration lays out its own board and, with keys piped in, plays a
// visit that picks a module whose command line carries the node twice. A
// board given with --board stays, and the closing lines tell how to play it
// again, truly.
TEST(DemoScript, LaysOutABoardAndPlaysAVisitWithPipedKeys) {
  TempDir scratch;
  // The host's third place, page two of the menu, its first module, Enter
  // to leave the module, Q to leave the host.
  Child child =
      Child::spawn_piped(demo_options({"--board", scratch.file("board")}, scratch), "391\nQ");
  ASSERT_EQ(child.wait(60s), 0) << child.output() << child.error_output();

  const std::string& output = child.output();
  EXPECT_NE(output.find("Vantorix Installed!"), std::string::npos) << output;
  EXPECT_NE(output.find("Welcome to the Echo Caves, traveller on node 1!"), std::string::npos)
      << output;
  EXPECT_NE(output.find("(and node 1 again, from the second star)"), std::string::npos) << output;
  EXPECT_NE(output.find(kFarewell), std::string::npos) << output;
  EXPECT_EQ(scratch.read("board/DOORS/MENU/!IGM1.BAT"),
            "@ECHO OFF\r\n"
            "CD C:\\LORD\\.\r\n"
            "CALL C:\\LORD\\4TH\\CAVES.EXE 1 1\r\n"
            "CD C:\\DOORS\\MENU\\.\r\n");
  const std::string host_list = scratch.read("board/LORD/3RDPARTY.DAT");
  const std::string entry = kEntryPair;
  ASSERT_GE(host_list.size(), entry.size());
  EXPECT_EQ(host_list.substr(host_list.size() - entry.size()), entry);

  const std::vector<std::string> closing = closing_lines(output, "demo: the board stays in");
  ASSERT_EQ(closing.size(), 5u) << output;
  EXPECT_EQ(closing[1], "  " + scratch.file("board"));
  EXPECT_EQ(closing[2], "To play it again:");
  for (const std::string& line : closing) EXPECT_LE(columns(line), 80u) << line;

  // The two command lines, run as given, start the game on the same board.
  ChildOptions again;
  again.argv = {"/bin/bash", "-c", closing[3] + "\n" + closing[4]};
  again.unset_env = {"VANTORIX_DRIVE_C", "VANTORIX_DOSBATCH", "VANTORIX_COM1"};
  Child replay = Child::spawn_piped(again, "Q");
  ASSERT_EQ(replay.wait(), 0) << replay.output() << replay.error_output();
  EXPECT_NE(replay.output().find("(3) More Other Places"), std::string::npos) << replay.output();
  EXPECT_NE(replay.output().find(kFarewell), std::string::npos) << replay.output();
}

// Without --board the board goes to a temporary directory, which is gone
// once the demonstration ends; every line it shows fits 80 columns.
TEST(DemoScript, WithoutABoardDirectoryRemovesTheBoardItLaidOut) {
  TempDir scratch;
  Child child = Child::spawn_piped(demo_options({}, scratch), "Q");
  ASSERT_EQ(child.wait(60s), 0) << child.output() << child.error_output();

  const std::string& output = child.output();
  EXPECT_NE(output.find("Vantorix Installed!"), std::string::npos) << output;
  EXPECT_NE(output.find(kFarewell), std::string::npos) << output;
  EXPECT_EQ(closing_lines(output, "demo: "),
            std::vector<std::string>{
                "demo: the board is removed again; scripts/demo.sh --board DIR keeps it"})
      << output;
  for (const std::string& line : lines_of(output)) EXPECT_LE(columns(line), 80u) << line;
  EXPECT_TRUE(fs::is_empty(scratch.path())) << "left behind in " << scratch.path();
}

TEST(DemoScript, NoRunWithoutABoardDirectoryIsRefusedBeforeAnythingIsLaidOut) {
  TempDir scratch;
  Child child = Child::spawn_piped(demo_options({"--no-run"}, scratch), "");
  EXPECT_EQ(child.wait(), 2);
  EXPECT_NE(child.error_output().find("--no-run needs --board DIR"), std::string::npos)
      << child.error_output();
  EXPECT_TRUE(fs::is_empty(scratch.path()));
}

TEST(DemoScript, NoRunLaysOutTheBoardAndKeepsIt) {
  TempDir scratch;
  Child child =
      Child::spawn_piped(demo_options({"--no-run", "--board", scratch.file("b")}, scratch), "");
  ASSERT_EQ(child.wait(), 0) << child.output() << child.error_output();
  EXPECT_EQ(child.output().find("Your choice?"), std::string::npos) << child.output();
  EXPECT_EQ(scratch.read("b/DOORS/MENU/vantorix.cfg"), "C:\\DOORS\\MENU\\\r\nC:\\LORD\\\r\n");
  EXPECT_EQ(closing_lines(child.output(), "demo: ").size(), 5u) << child.output();
}

// The demonstration goes by Install's exit code: a program that ends on a
// failure stops it before any module is written, one that says it is done
// lets it go on (here a stand-in that leaves no configuration file behind).
TEST(DemoScript, GoesByTheInstallsExitCode) {
  struct Case {
    const char* install;
    int demo_status;
    bool modules_written;
  };
  const Case cases[] = {
      {"echo 'C:\\NOWHERE\\VANTORIX.EXE not found!'; exit 1", 1, false},
      {"echo 'Vantorix Installed!'; exit 0", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.install);
    TempDir scratch;
    TempDir build;
    build.write("vantorix", std::string("#!/bin/sh\ncat >/dev/null\n") + c.install + "\n");
    ASSERT_EQ(::chmod(build.file("vantorix").c_str(), 0755), 0);
    for (const char* tool : {"hostgame", "dosbatch"}) {
      fs::copy_file(e2e::program_path(tool), build.file(tool));
    }
    ChildOptions options = demo_options({"--no-run", "--board", scratch.file("b")}, scratch);
    options.env["VANTORIX_BUILD_DIR"] = build.path();
    Child child = Child::spawn_piped(options, "");
    EXPECT_EQ(child.wait(), c.demo_status) << child.output() << child.error_output();
    EXPECT_EQ(child.error_output().find("demo: the install did not finish") != std::string::npos,
              c.demo_status != 0)
        << child.error_output();
    EXPECT_EQ(fs::exists(scratch.file("b/LORD/4TH/garden")), c.modules_written);
  }
}

// ---- The shared install step -------------------------------------------------

// A board of stand-ins for the package tools: apt-get records its arguments
// and "installs" a package by creating the file its probe looks for; sudo
// (used when the tests do not run as root) runs its command as given.
class InstallDeps : public ::testing::Test {
 protected:
  void SetUp() override {
    tools_.write("bin/apt-get",
                 "#!/bin/sh\n"
                 "echo \"apt-get $*\" >>\"$APT_LOG\"\n"
                 "[ \"$1\" = install ] || exit 0\n"
                 "for p; do [ \"$p\" = fake-pkg ] && : >\"$FAKE_FILE\"; done\n"
                 "exit 0\n");
    tools_.write("bin/sudo", "#!/bin/sh\nexec \"$@\"\n");
    chmod(tools_.file("bin/apt-get").c_str(), 0755);
    chmod(tools_.file("bin/sudo").c_str(), 0755);
  }

  Child run(std::vector<std::string> packages) const {
    ChildOptions options;
    options.argv = {"/bin/bash", std::string(VANTORIX_SOURCE_DIR) + "/scripts/install-deps.sh",
                    "caller.sh"};
    options.argv.insert(options.argv.end(), packages.begin(), packages.end());
    options.env = {{"PATH", tools_.file("bin") + ":/usr/bin:/bin"},
                   {"APT_LOG", tools_.file("apt.log")},
                   {"FAKE_FILE", tools_.file("installed")}};
    return Child::spawn_piped(options, "");
  }

  std::string apt_log() const {
    return tools_.exists("apt.log") ? tools_.read("apt.log") : std::string();
  }
  std::string probe() const { return tools_.file("installed"); }

  TempDir tools_;
};

TEST_F(InstallDeps, NothingMissingRunsNoPackageTool) {
  Child child = run({"sh", "bash=bash|no-such-command", "coreutils=/bin/l*"});
  EXPECT_EQ(child.wait(), 0) << child.error_output();
  EXPECT_EQ(child.error_output(), "");
  EXPECT_EQ(apt_log(), "");
}

TEST_F(InstallDeps, InstallsOnlyTheMissingPackagesOnceEach) {
  Child child = run({"sh", "fake-pkg=" + probe(), "fake-pkg=no-such-command|" + probe()});
  EXPECT_EQ(child.wait(), 0) << child.error_output();
  EXPECT_EQ(child.error_output(), "caller.sh: installing fake-pkg\n");
  EXPECT_EQ(apt_log(), "apt-get update -qq\napt-get install -y -qq fake-pkg\n");
}

TEST_F(InstallDeps, APackageStillMissingAfterTheInstallIsAnError) {
  Child child = run({"other-pkg=" + probe()});
  EXPECT_EQ(child.wait(), 1);
  EXPECT_NE(child.error_output().find("caller.sh: other-pkg still missing"), std::string::npos)
      << child.error_output();
}

}  // namespace
}  // namespace vantorix
