// Every player runs their own pick: through the whole chain (the game
// stand-in, the batch stand-in running the wrapper batch Install wrote, the
// program on each node's pseudo-terminal line), players on many nodes who
// pick at the same moment each get their own module with their own node; a
// wrapper batch written by an earlier install still works; and a visit that
// ends early, or is ended by a signal, leaves nothing for the wrapper to run.
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/files.h"
#include "support/board.h"
#include "support/board_files.h"
#include "support/child_process.h"
#include "testing/drop_file.h"

namespace vantorix {
namespace {

using namespace std::chrono_literals;
using e2e::Child;
using e2e::ChildOptions;
using e2e::crlf_joined;
using e2e::program_path;
using e2e::PtyPair;
using SteadyClock = std::chrono::steady_clock;

constexpr int kModules = 8;
constexpr const char* kHostPrompt = "Your choice? : [Q] :";
constexpr const char* kMenuPrompt = "Whats your pleasure? : [Q] :";

// A module: tells which it is and the node it was given, then waits for a
// line, so that the test sees it run while the host waits for it.
std::string module_script(int number) {
  const std::string n = std::to_string(number);
  return "#!/bin/sh\n"
         "printf 'module " +
         n +
         " ran for node %s\\n' \"$1\"\n"
         "read -r answer\n";
}

std::string ran(int module, int node) {
  return "module " + std::to_string(module) + " ran for node " + std::to_string(node) + "\n";
}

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
                    std::chrono::milliseconds timeout = 30s) {
  const auto deadline = SteadyClock::now() + timeout;
  while (occurrences(child.output(), needle) < count) {
    if (SteadyClock::now() >= deadline) return false;
    // A needle that never comes: this only collects what arrives meanwhile.
    child.wait_for(std::string("\x01\x02"), 20ms);
  }
  return true;
}

// The wrapper batch as an install before per-node launch batches wrote it.
std::string old_wrapper() {
  return crlf_joined({":START", "@ECHO OFF", "CD C:\\DOORS\\MENU\\.", "CALL VANTORIX.EXE %1",
                      "IF EXIST C:\\DOORS\\MENU\\!IGMRUN!.BAT CALL C:\\DOORS\\MENU\\!IGMRUN!.BAT",
                      "CD C:\\LORD\\."});
}

std::string pick_batch(int module, const std::string& node) {
  return crlf_joined({"@ECHO OFF", "CD C:\\LORD\\.",
                      "CALL C:\\LORD\\4TH\\MOD" + std::to_string(module) + ".EXE " + node,
                      "CD C:\\DOORS\\MENU\\."});
}

// A board installed by the program itself, with eight modules.
class InstalledBoard : public e2e::Board {
 public:
  InstalledBoard() {
    namespace fs = std::filesystem;
    fs::create_directories(file("LORD/4TH"));
    fs::copy_file(program_path("vantorix"), file("DOORS/MENU/vantorix"));
    fs::create_symlink(program_path("hostgame"), file("LORD/lord"));
    write("LORD/3RDPARTY.DAT", "");
    ChildOptions options;
    options.argv = {file("DOORS/MENU/vantorix"), "install"};
    options.env = environment();
    options.cwd = program_dir();
    Child installing = Child::spawn_piped(options, "C:\\DOORS\\MENU\nC:\\LORD\n");
    if (installing.wait() != 0 || !exists("DOORS/MENU/vantorix.cfg")) {
      throw std::runtime_error("install: " + installing.output());
    }

    std::vector<std::string> modules = {";the board's modules"};
    for (int i = 1; i <= kModules; ++i) {
      const std::string n = std::to_string(i);
      write("LORD/4TH/mod" + n, module_script(i));
      fs::permissions(file("LORD/4TH/mod" + n), fs::perms::owner_all | fs::perms::group_read |
                                                    fs::perms::group_exec | fs::perms::others_read |
                                                    fs::perms::others_exec);
      modules.push_back("C:\\LORD\\4TH\\MOD" + n + ".EXE *");
      modules.push_back("Module " + n);
    }
    write("DOORS/MENU/4thparty.dat", crlf_joined(modules));
  }

  // The game stand-in for a node whose player is on `line` (its COM1).
  ChildOptions host(int node, const PtyPair& line) const {
    ChildOptions options;
    options.argv = {file("LORD/lord"), std::to_string(node),
                    "--graphics",      "0",
                    "--minutes",       "30",
                    "--port",          "1"};
    options.env = environment();
    options.env["VANTORIX_COM1"] = line.slave_path();
    options.unset_env = {"VANTORIX_DOSBATCH"};
    options.cwd = file("LORD");
    return options;
  }

  // The game's entry run as the game runs it: the wrapper batch for a node.
  ChildOptions wrapper(const std::string& node, const std::string& com1) const {
    ChildOptions options;
    options.argv = {program_path("dosbatch"), "C:\\DOORS\\MENU\\VANTORIX.BAT", node};
    options.env = environment();
    options.env["VANTORIX_COM1"] = com1;
    options.cwd = file("LORD");
    return options;
  }
};

// A plain-text player on COM1.
testing::DropFile plain_drop() {
  testing::DropFile drop;
  drop.graphics = "0";
  drop.rate = "0";
  return drop;
}

// The module the player on a node picks: neighbours pick different ones.
int pick_for(int node) {
  return (node * 3) % kModules + 1;
}

class PicksAtOnce : public ::testing::TestWithParam<int> {};

TEST_P(PicksAtOnce, PickingInTheSameMillisecondEachRunsTheirOwnPick) {
  const int nodes = GetParam();
  InstalledBoard board;
  std::vector<std::unique_ptr<PtyPair>> lines;
  std::vector<Child> hosts;
  for (int node = 1; node <= nodes; ++node) {
    lines.push_back(std::make_unique<PtyPair>());
    hosts.push_back(Child::spawn_piped(board.host(node, *lines.back()), "", true));
  }
  for (int index = 0; index < nodes; ++index) {
    ASSERT_TRUE(hosts[index].wait_for(kHostPrompt, 30s)) << hosts[index].output();
    hosts[index].write("1");  // More Other Places, the only entry
  }
  for (int index = 0; index < nodes; ++index) {
    ASSERT_TRUE(lines[index]->wait_for(kMenuPrompt, 30s))
        << "node " << index + 1 << ": " << lines[index]->received() << hosts[index].output()
        << hosts[index].error_output();
  }

  // Every player picks at once.
  const auto first = SteadyClock::now();
  for (int index = 0; index < nodes; ++index) {
    lines[index]->write(std::to_string(pick_for(index + 1)));
  }
  const auto spread =
      std::chrono::duration_cast<std::chrono::microseconds>(SteadyClock::now() - first);
  std::cout << "[ figures  ] " << nodes << " picks written within " << spread.count() << " us\n";

  for (int index = 0; index < nodes; ++index) {
    const int node = index + 1;
    Child& host = hosts[index];
    ASSERT_TRUE(host.wait_for(ran(pick_for(node), node), 30s))
        << "node " << node << ": " << host.output() << host.error_output();
    EXPECT_EQ(occurrences(host.output(), " ran for node "), 1u) << host.output();
    EXPECT_EQ(board.batch(std::to_string(node)), pick_batch(pick_for(node), std::to_string(node)));
  }
  // Each module ends, and each host offers its menu again.
  for (Child& host : hosts) host.write("\n");
  for (Child& host : hosts) {
    ASSERT_TRUE(wait_for_count(host, kHostPrompt, 2)) << host.output();
    host.write("Q");
  }
  for (int index = 0; index < nodes; ++index) {
    EXPECT_EQ(hosts[index].wait(30s), 0) << hosts[index].output();
    EXPECT_EQ(hosts[index].error_output(), "") << "node " << index + 1;
  }
  EXPECT_FALSE(board.exists("DOORS/MENU/!IGMRUN!.BAT"));
}

INSTANTIATE_TEST_SUITE_P(Nodes, PicksAtOnce, ::testing::Values(2, 10, 50),
                         [](const auto& info) { return std::to_string(info.param) + "Nodes"; });

// An install from before keeps its wrapper batch until the sysop installs
// again: the visit writes the shared batch that wrapper runs.
TEST(OldWrapper, RunsThePickThroughTheSharedLaunchBatch) {
  InstalledBoard board;
  board.write("DOORS/MENU/vantorix.bat", old_wrapper());
  PtyPair line;
  Child host = Child::spawn_piped(board.host(4, line), "", true);
  ASSERT_TRUE(host.wait_for(kHostPrompt, 30s)) << host.output();
  host.write("1");
  ASSERT_TRUE(line.wait_for(kMenuPrompt, 30s)) << line.received() << host.output();
  line.write("5");
  ASSERT_TRUE(host.wait_for(ran(5, 4), 30s)) << host.output() << host.error_output();
  EXPECT_EQ(board.read("DOORS/MENU/!IGMRUN!.BAT"), pick_batch(5, "4"));
  EXPECT_EQ(board.batch("4"), "<none>");
  host.write("\n");
  ASSERT_TRUE(wait_for_count(host, kHostPrompt, 2)) << host.output();
  host.write("Q");
  EXPECT_EQ(host.wait(30s), 0);
  EXPECT_EQ(host.error_output(), "");
}

// ---- early ends ---------------------------------------------------------------

// The previous player on node 1 picked module 3: its batch waits in the
// program directory for the wrapper.
void previous_player_picks(const InstalledBoard& board, const std::string& node,
                           const std::string& batch) {
  board.write("DOORS/MENU/" + batch, pick_batch(3, node));
}

TEST(EarlyEnd, EachWayOutBeforeTheMenuLeavesNothingToRun) {
  struct Case {
    const char* what;
    std::string node;
    std::string message;
    std::function<void(const InstalledBoard&)> arrange;
    bool old_wrapper = false;
  };
  const std::string line_message = "Port 1 on /nonexistent/ttyS9 cannot be opened";
  const Case cases[] = {
      {"no configuration", "1", "Vantorix was never installed!",
       [](const InstalledBoard& board) {
         std::filesystem::remove(board.file("DOORS/MENU/vantorix.cfg"));
       }},
      {"configuration emptied by remove", "1", "Vantorix was never installed!",
       [](const InstalledBoard& board) { board.write("DOORS/MENU/vantorix.cfg", ""); }},
      {"no drop file", "1", "C:\\LORD\\INFO.1 not found!",
       [](const InstalledBoard& board) { std::filesystem::remove(board.file("LORD/INFO.1")); }},
      {"drop file of 13 lines", "1", "C:\\LORD\\INFO.1 not found!",
       [](const InstalledBoard& board) {
         std::vector<std::string> lines = plain_drop().lines();
         lines.pop_back();
         board.write("LORD/INFO.1", crlf_joined(lines));
       }},
      {"no module list", "1", "Vantorix was never installed!",
       [](const InstalledBoard& board) {
         std::filesystem::remove(board.file("DOORS/MENU/4thparty.dat"));
       }},
      {"module list ending in comments after a command line", "1", "Vantorix was never installed!",
       [](const InstalledBoard& board) {
         board.write("DOORS/MENU/4thparty.dat", crlf_joined({"C:\\LORD\\4TH\\MOD1.EXE *", ";"}));
       }},
      {"a line that cannot be opened", "1", line_message,
       [](const InstalledBoard& board) {
         testing::DropFile drop = plain_drop();
         drop.port = "1";
         board.write_drop("1", drop);
       }},
      {"node text refused under the shared batch", "1/2", "Invalid node: 1/2",
       [](const InstalledBoard&) {}, true},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    InstalledBoard board;
    testing::DropFile drop = plain_drop();
    drop.port = "0";
    board.write_drop("1", drop);
    if (test.old_wrapper) board.write("DOORS/MENU/vantorix.bat", old_wrapper());
    const std::string batch =
        test.old_wrapper ? std::string(kSharedLaunchBatchFile) : node_launch_batch_file(test.node);
    previous_player_picks(board, "1", batch);
    test.arrange(board);
    const bool drop_there = board.exists("LORD/INFO.1");
    const std::string drop_before = drop_there ? board.read("LORD/INFO.1") : "";

    Child wrapper = Child::spawn_piped(board.wrapper(test.node, "/nonexistent/ttyS9"), "");
    EXPECT_EQ(wrapper.wait(30s), 0);
    EXPECT_NE(wrapper.output().find(test.message), std::string::npos) << wrapper.output();
    EXPECT_EQ(wrapper.output().find(" ran for node "), std::string::npos) << wrapper.output();
    EXPECT_FALSE(board.exists("DOORS/MENU/" + batch));
    if (drop_there) {
      EXPECT_EQ(board.read("LORD/INFO.1"), drop_before);
    }
    EXPECT_EQ(wrapper.error_output(), "");
  }
}

// The wrapper made the program directory current before it started the
// program; where the configuration's program directory cannot be reached
// from there, the earlier pick waiting in the current directory goes all the
// same, and only that: a link there is taken away, never what it leads to,
// and a wrapper there that runs an earlier install's shared batch has that
// batch left alone.
TEST(EarlyEnd, AProgramDirectoryOutOfReachLeavesNothingToRunWhereTheProgramRuns) {
  struct Case {
    const char* what;
    std::string message;
    // The drive's mapping: absent, or what VANTORIX_DRIVE_C is set to.
    std::function<std::optional<std::string>(const InstalledBoard&)> drive;
    std::string program_dir = "C:\\DOORS\\MENU\\";
    bool pick_a_link = false;
    bool old_wrapper = false;
  };
  const std::string not_found = "C:\\LORD\\INFO.1 not found!";
  const std::string never_installed = "Vantorix was never installed!";
  const auto mapped = [](const InstalledBoard& board) {
    return std::optional<std::string>(board.drive());
  };
  std::string long_directory = "C:\\";
  while (long_directory.size() < 300) long_directory += "ABCDEFGH\\";
  const Case cases[] = {
      {"drive C: unmapped", not_found + "\nDrive C: is not mapped",
       [](const InstalledBoard&) { return std::optional<std::string>(); }},
      {"drive C: mapped to no directory", not_found,
       [](const InstalledBoard&) { return std::optional<std::string>("/nonexistent"); }},
      {"drive C: mapped to the root", not_found,
       [](const InstalledBoard&) { return std::optional<std::string>("/"); }},
      {"drive C: mapped to a file", not_found,
       [](const InstalledBoard& board) {
         return std::optional<std::string>(board.file("LORD/3RDPARTY.DAT"));
       }},
      {"drive C: mapped to 100 kB of name", not_found,
       [](const InstalledBoard&) {
         return std::optional<std::string>("/" + std::string(100000, 'a'));
       }},
      {"program directory on an unmapped drive", never_installed + "\nDrive D: is not mapped",
       mapped, "D:\\DOORS\\MENU\\"},
      {"program directory a network name", never_installed, mapped, "\\\\SERVER\\SHARE\\"},
      {"program directory of 300 characters", never_installed, mapped, long_directory},
      {"program directory a device name", never_installed, mapped, "COM1"},
      {"program directory climbing above its drive's root, which stays there, to nothing",
       never_installed, mapped, "C:\\DOORS\\..\\..\\..\\NOWHERE\\"},
      {"the earlier pick a link of another user", not_found,
       [](const InstalledBoard&) { return std::optional<std::string>(); }, "C:\\DOORS\\MENU\\",
       true},
      {"an earlier install's wrapper", not_found,
       [](const InstalledBoard&) { return std::optional<std::string>(); }, "C:\\DOORS\\MENU\\",
       false, true},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    InstalledBoard board;
    testing::DropFile drop = plain_drop();
    drop.port = "0";
    board.write_drop("1", drop);
    board.write("DOORS/MENU/vantorix.cfg", crlf_joined({test.program_dir, "C:\\LORD\\"}));
    const std::string pick_file = board.file("DOORS/MENU/" + node_launch_batch_file("1"));
    if (test.old_wrapper) {
      board.write("DOORS/MENU/vantorix.bat", old_wrapper());
      previous_player_picks(board, "1", std::string(kSharedLaunchBatchFile));
    }
    if (test.pick_a_link) {
      // What it leads to is no batch of the board's.
      board.write("elsewhere", "someone's file\r\n");
      std::filesystem::create_symlink(board.file("elsewhere"), pick_file);
      if (geteuid() == 0) {
        ASSERT_EQ(::lchown(pick_file.c_str(), 65534, 65534), 0);
      }
    } else {
      previous_player_picks(board, "1", node_launch_batch_file("1"));
    }

    ChildOptions visit;
    visit.argv = {board.file("DOORS/MENU/vantorix"), "1"};
    visit.env = board.environment();
    visit.env.erase("VANTORIX_DRIVE_C");
    if (const std::optional<std::string> drive = test.drive(board)) {
      visit.env["VANTORIX_DRIVE_C"] = *drive;
    } else {
      visit.unset_env.push_back("VANTORIX_DRIVE_C");
    }
    visit.unset_env.push_back("VANTORIX_COM1");
    visit.cwd = board.program_dir();
    Child child = Child::spawn_piped(visit, "");
    EXPECT_EQ(child.wait(30s), 0);
    const std::string output = child.output();
    EXPECT_NE(output.find("\f" + test.message), std::string::npos) << output;
    EXPECT_EQ(child.error_output(), "");
    EXPECT_EQ(board.read("LORD/INFO.1"), drop.text());
    if (test.old_wrapper) {
      EXPECT_EQ(board.read("DOORS/MENU/!IGMRUN!.BAT"), pick_batch(3, "1"));
    } else {
      EXPECT_EQ(std::filesystem::symlink_status(pick_file).type(),
                std::filesystem::file_type::not_found);
    }
    if (test.pick_a_link) {
      EXPECT_EQ(board.read("elsewhere"), "someone's file\r\n");
    }
  }
}

// A failure from outside the program's own (here the test build's injected
// exception while the module list is read) ends through the failure report,
// and takes the earlier pick away all the same.
TEST(EarlyEnd, AFailureOfAnyKindLeavesNothingToRun) {
  InstalledBoard board;
  testing::DropFile drop = plain_drop();
  drop.port = "0";
  board.write_drop("1", drop);
  previous_player_picks(board, "1", node_launch_batch_file("1"));
  ChildOptions visit;
  visit.argv = {program_path("vantorix_faults"), "1"};
  visit.env = board.environment();
  visit.env["VANTORIX_FAULT_READ"] = "4THPARTY.DAT";
  visit.cwd = board.file("DOORS/MENU");
  Child child = Child::spawn_piped(visit, "");
  EXPECT_EQ(child.wait(10s), 0);
  EXPECT_NE(child.output().find("Hit any key to return to system"), std::string::npos)
      << child.output();
  EXPECT_FALSE(board.exists("DOORS/MENU/!IGM1.BAT"));
  EXPECT_EQ(board.read("LORD/INFO.1"), drop.text());
}

// A signal at the prompt, or while the player's XOFF holds a page half sent:
// the earlier player's pick goes, the drop file stays as the game wrote it.
TEST(EarlyEnd, ASignalAtThePromptOrMidPageLeavesNothingToRun) {
  for (const bool mid_page : {false, true}) {
    SCOPED_TRACE(mid_page ? "mid-page" : "at the prompt");
    InstalledBoard board;
    testing::DropFile drop = plain_drop();
    board.write_drop("1", drop);
    // XON/XOFF for the node, so that the player's XOFF holds the page.
    board.write("DOORS/MENU/vantorix.001", crlf_joined({"4", "8", "0", "1", "1"}));
    previous_player_picks(board, "1", node_launch_batch_file("1"));
    PtyPair line;
    if (mid_page) line.write("\x13");

    ChildOptions visit;
    visit.argv = {board.file("DOORS/MENU/vantorix"), "1"};
    visit.env = board.environment();
    visit.env["VANTORIX_COM1"] = line.slave_path();
    visit.cwd = board.file("DOORS/MENU");
    Child child = Child::spawn_piped(visit, "", true);
    if (mid_page) {
      // The header is on its way, held at the player's XOFF.
      ASSERT_TRUE(child.wait_for("Other Options", 15s)) << child.output();
      EXPECT_FALSE(line.wait_for(kMenuPrompt, 300ms)) << line.received();
    } else {
      ASSERT_TRUE(line.wait_for(kMenuPrompt, 15s)) << line.received() << child.output();
    }
    ASSERT_EQ(kill(child.pid(), SIGTERM), 0);
    EXPECT_NE(child.wait(10s), -1);
    EXPECT_FALSE(board.exists("DOORS/MENU/!IGM1.BAT"));
    EXPECT_EQ(board.read("LORD/INFO.1"), drop.text());

    // What the wrapper does next finds nothing to run.
    ChildOptions rest;
    rest.argv = {program_path("dosbatch"), board.file("rest.bat")};
    rest.env = board.environment();
    rest.cwd = board.file("LORD");
    board.write("rest.bat",
                "IF EXIST C:\\DOORS\\MENU\\!IGM1.BAT CALL C:\\DOORS\\MENU\\!IGM1.BAT\r\n");
    Child after = Child::spawn_piped(rest, "");
    EXPECT_EQ(after.wait(10s), 0);
    EXPECT_EQ(after.output(), "");
  }
}

// ---- a line that cannot be opened -------------------------------------------

// The sysop's board is set up wrong for the node's port: the visit ends at
// once, tells the port, the device and the system's reason on the local
// screen, leaves the drop file as the game wrote it and nothing to run, and
// the player's line gets nothing.
TEST(LineNotOpened, EndsTheVisitAtOnceWithTheReason) {
  struct Case {
    const char* what;
    std::function<std::string(const InstalledBoard&, const PtyPair&)> device;
    std::string driver = "DIRECT";
    std::string rate = "38400";
    bool other_user = false;  // run where the device is not this user's
    std::string reason;
    std::string hint;
  };
  const std::string set_device =
      "Set VANTORIX_COM1 to the node's serial device, or to stdio for the standard streams";
  const Case cases[] = {
      {"missing device",
       [](const InstalledBoard&, const PtyPair&) { return std::string("/dev/ttyUSB77"); }, "DIRECT",
       "38400", false, "cannot be opened: No such file or directory", set_device},
      {"a directory",
       [](const InstalledBoard& board, const PtyPair&) { return board.file("LORD"); }, "DIRECT",
       "38400", false, "cannot be opened: Is a directory", set_device},
      {"a regular file",
       [](const InstalledBoard& board, const PtyPair&) { return board.file("LORD/3RDPARTY.DAT"); },
       "DIRECT", "38400", false, "cannot be opened: not a line device (a file or a directory)",
       set_device},
      // Devices that are no terminal: as a line, /dev/zero would hand the
      // menu endless NULs to answer, /dev/null an end before the player saw
      // anything.
      {"/dev/zero", [](const InstalledBoard&, const PtyPair&) { return std::string("/dev/zero"); },
       "DIRECT", "38400", false, "cannot be opened: neither a terminal nor a socket", set_device},
      {"/dev/null under the FOSSIL rules",
       [](const InstalledBoard&, const PtyPair&) { return std::string("/dev/null"); }, "FOSSIL",
       "38400", false, "cannot be opened: neither a terminal nor a socket", set_device},
      {"a rate the FOSSIL rules cannot set",
       [](const InstalledBoard&, const PtyPair& line) { return line.slave_path(); }, "FOSSIL",
       "57600", false, "cannot be opened: 57600 bps is not a rate the FOSSIL rules can set",
       "Under the FOSSIL rules only 300, 1200, 2400, 4800, 9600, 19200 and 38400 bps can be set"},
      {"no permission",
       [](const InstalledBoard&, const PtyPair& line) {
         ::chmod(line.slave_path().c_str(), 0);
         return line.slave_path();
       },
       "DIRECT", "38400", true, "cannot be opened: Permission denied", ""},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    InstalledBoard board;
    PtyPair line;
    testing::DropFile drop = plain_drop();
    drop.driver = test.driver;
    drop.rate = test.rate;
    board.write_drop("1", drop);
    previous_player_picks(board, "1", node_launch_batch_file("1"));
    const std::string device = test.device(board, line);
    ChildOptions options = board.wrapper("1", device);
    std::string hint = test.hint;
    if (test.other_user) {
      hint = "The user the door runs as needs read and write access to " + device +
             " (on Debian: membership of the group dialout)";
      if (geteuid() == 0) {
        // Root opens any device: the visit runs as an ordinary user, on a
        // board that user may read and change.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(board.file(""))) {
          ::chmod(entry.path().c_str(), 0777);
        }
        ::chmod(board.file("").c_str(), 0777);
        options.argv.insert(options.argv.begin(), {"/usr/bin/setpriv", "--reuid=65534",
                                                   "--regid=65534", "--clear-groups"});
      }
    }

    const auto started = SteadyClock::now();
    Child wrapper = Child::spawn_piped(options, "", true);
    EXPECT_EQ(wrapper.wait(10s), 0) << wrapper.output() << wrapper.error_output();
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - started);
    std::cout << "[ figures  ] " << test.what << ": the visit ended after " << took.count()
              << " ms\n";

    std::string expected = "\fPort 1 on " + device + " " + test.reason + "\n";
    if (!hint.empty()) expected += hint + "\n";
    EXPECT_EQ(wrapper.output(), expected);
    EXPECT_EQ(wrapper.error_output(), "");
    EXPECT_EQ(board.read("LORD/INFO.1"), drop.text());
    EXPECT_FALSE(board.exists("DOORS/MENU/!IGM1.BAT"));
    EXPECT_EQ(line.drain(100ms), "");
  }
}

// A port beyond the whole numbers in the drop file (99999 typed for 9) is
// named with its number as written and the device that number maps to, not
// cut to port 32767.
TEST(LineNotOpened, APortBeyondTheWholeNumbersIsNamedAsWritten) {
  InstalledBoard board;
  testing::DropFile drop = plain_drop();
  drop.port = "99999";
  board.write_drop("1", drop);
  ChildOptions options = board.wrapper("1", "");
  options.env.erase("VANTORIX_COM1");
  Child wrapper = Child::spawn_piped(options, "", true);
  EXPECT_EQ(wrapper.wait(10s), 0) << wrapper.output() << wrapper.error_output();
  EXPECT_EQ(wrapper.output(),
            "\fPort 99999 on /dev/ttyS99998 cannot be opened: No such file or directory\n"
            "Set VANTORIX_COM99999 to the node's serial device, or to stdio for the standard "
            "streams\n");
  EXPECT_EQ(board.read("LORD/INFO.1"), drop.text());
}

}  // namespace
}  // namespace vantorix

namespace vantorix {
namespace {

// ---- a drop file that cannot be written ---------------------------------------

constexpr const char* kPickNotStarted =
    "The module picked was not started: the minutes left could not be written back\n";

// The player on node 1 picks module 1 at the local keyboard; the game's drop
// file cannot be written. What the wrapper's run shows from the last
// message on, after checking that the module never ran and that the drop
// file and the program directory are as the game and the board left them.
std::string pick_whose_drop_file_fails(const InstalledBoard& board, ChildOptions wrapper,
                                       const std::string& drop_before) {
  Child run = Child::spawn_piped(wrapper, "1");
  EXPECT_EQ(run.wait(30s), 0) << run.output() << run.error_output();
  EXPECT_EQ(run.error_output(), "");
  const std::string output = run.output();
  EXPECT_EQ(output.find(" ran for node "), std::string::npos) << output;
  EXPECT_EQ(board.read("LORD/INFO.1"), drop_before);
  EXPECT_EQ(board.batch("1"), "<none>");
  const std::size_t message = output.rfind('\f');
  if (message == std::string::npos) return output;
  return output.substr(message);
}

// A game directory the door may not write in: the module would run with the
// minutes the player spent in the menu never written back, so the pick goes
// and the screen says why. Root writes anywhere: then the door runs as an
// ordinary user, on a board that user may read and change but for the game
// directory.
TEST(DropFileNotWritten, AGameDirectoryTheDoorMayNotWriteInRunsNoModule) {
  InstalledBoard board;
  testing::DropFile drop = plain_drop();
  drop.port = "0";
  board.write_drop("1", drop);
  ChildOptions wrapper = board.wrapper("1", "");
  wrapper.env.erase("VANTORIX_COM1");
  wrapper.unset_env.push_back("VANTORIX_COM1");
  std::string user = getpwuid(geteuid())->pw_name;
  if (geteuid() == 0) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(board.file(""))) {
      ::chmod(entry.path().c_str(), 0777);
    }
    ::chmod(board.file("").c_str(), 0777);
    wrapper.argv.insert(wrapper.argv.begin(),
                        {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    user = getpwuid(65534)->pw_name;
  }
  // Writable again at the end, so that the board can be taken away.
  struct Writable {
    std::string path;
    ~Writable() { ::chmod(path.c_str(), 0755); }
  } writable_again{board.file("LORD")};
  ASSERT_EQ(::chmod(board.file("LORD").c_str(), 0555), 0);
  char real[PATH_MAX];
  ASSERT_NE(::realpath(board.file("LORD").c_str(), real), nullptr);

  EXPECT_EQ(pick_whose_drop_file_fails(board, wrapper, drop.text()),
            "\fC:\\LORD\\INFO.1 cannot be written: Permission denied\nMake " + std::string(real) +
                " writable for user " + user +
                ": files there are replaced by a new file renamed over the old\n" +
                kPickNotStarted);
}

// Running as root, a drop file that is a link of another user to a file of
// root's is not followed: the same end, the pick taken away.
TEST(DropFileNotWritten, ADropFileLinkRefusedRunsNoModule) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to lay out a link of another user";
  InstalledBoard board;
  testing::DropFile drop = plain_drop();
  drop.port = "0";
  board.write("root's/INFO.1", drop.text());
  std::filesystem::create_symlink(board.file("root's/INFO.1"), board.file("LORD/INFO.1"));
  ASSERT_EQ(::lchown(board.file("LORD/INFO.1").c_str(), 65534, 65534), 0);
  ChildOptions wrapper = board.wrapper("1", "");
  wrapper.env.erase("VANTORIX_COM1");
  wrapper.unset_env.push_back("VANTORIX_COM1");

  const std::string shown = pick_whose_drop_file_fails(board, wrapper, drop.text());
  // Between the two, the advice for the refusal.
  EXPECT_TRUE(shown.starts_with("\fC:\\LORD\\INFO.1 cannot be written: Permission denied\n"))
      << shown;
  EXPECT_TRUE(shown.ends_with(kPickNotStarted)) << shown;
  EXPECT_TRUE(std::filesystem::is_symlink(board.file("LORD/INFO.1")));
}

}  // namespace
}  // namespace vantorix
