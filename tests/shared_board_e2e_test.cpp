// The built program on a board that other runs share at the same moment:
// a writer in another PID namespace whose rename is held (containers on one
// board directory), and install and remove ended by a signal at every
// moment of their two-file change. Renames are held with strace's fault
// injection, the namespace made with unshare.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/board.h"
#include "support/child_process.h"

namespace vantorix {
namespace {

using namespace std::chrono_literals;
using e2e::Child;
using e2e::ChildOptions;
using e2e::program_path;
using e2e::TempDir;

constexpr const char* kEntry = "CALL C:\\DOORS\\MENU\\VANTORIX.BAT *\r\n";
constexpr const char* kHostList = "A.EXE\r\nA module\r\n";

// Every rename of the run held this long, on each of the names the C
// library may give the call.
std::vector<std::string> renames_held(int microseconds, bool on_entry) {
  return {
      "strace",
      "-f",
      "-qq",
      "-o",
      "/dev/null",
      "-e",
      "trace=rename,renameat,renameat2",
      "-e",
      "inject=rename,renameat,renameat2:" + std::string(on_entry ? "delay_enter=" : "delay_exit=") +
          std::to_string(microseconds)};
}

bool tool_missing(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) != 0;
}

std::vector<std::string> names_in(const std::string& directory) {
  std::vector<std::string> names;
  if (DIR* listing = ::opendir(directory.c_str())) {
    while (const dirent* entry = ::readdir(listing)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(listing);
  }
  return names;
}

bool holds_temporary(const std::string& directory, const std::string& prefix) {
  for (const std::string& name : names_in(directory)) {
    if (name.starts_with(prefix) && name.ends_with(".tmp")) return true;
  }
  return false;
}

// Waits until a temporary file of `prefix` is in the directory.
bool wait_for_temporary(const std::string& directory, const std::string& prefix,
                        std::chrono::milliseconds timeout = 10s) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (holds_temporary(directory, prefix)) return true;
    std::this_thread::sleep_for(1ms);
  }
  return false;
}

// The child of `parent` that runs `program`: the process strace runs a
// program in (strace also starts short-lived children of its own to probe
// the kernel), or strace itself under unshare.
pid_t traced_child(pid_t parent, const std::string& program) {
  const std::string children =
      "/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children";
  for (int tries = 0; tries < 1000; ++tries) {
    std::ifstream in(children);
    for (pid_t child = 0; in >> child;) {
      std::ifstream command("/proc/" + std::to_string(child) + "/cmdline");
      std::string first;
      if (std::getline(command, first, '\0') && first == program) return child;
    }
    std::this_thread::sleep_for(1ms);
  }
  return -1;
}

// Whether the process has stopped (on SIGSTOP), as its stat says, waiting
// for it up to `timeout`.
bool stopped(pid_t pid, std::chrono::milliseconds timeout = 10s) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    const std::string content((std::istreambuf_iterator<char>(stat)),
                              std::istreambuf_iterator<char>());
    const std::size_t name_end = content.rfind(')');
    if (name_end != std::string::npos && content.size() > name_end + 2 &&
        content[name_end + 2] == 'T') {
      return true;
    }
    std::this_thread::sleep_for(1ms);
  }
  return false;
}

// Whether the process is in a rename, held there by strace: its call as
// /proc gives it while the process is stopped in it.
bool in_rename(pid_t pid) {
  std::ifstream call("/proc/" + std::to_string(pid) + "/syscall");
  long number = -1;
  if (!(call >> number)) return false;
#ifdef SYS_rename
  if (number == SYS_rename) return true;
#endif
  return number == SYS_renameat || number == SYS_renameat2;
}

// Waits until one of the processes strace runs is held in a rename.
bool rename_held(pid_t tracer, std::chrono::milliseconds timeout = 10s) {
  const std::string children =
      "/proc/" + std::to_string(tracer) + "/task/" + std::to_string(tracer) + "/children";
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    std::ifstream in(children);
    for (pid_t child = 0; in >> child;) {
      if (in_rename(child)) return true;
    }
    std::this_thread::sleep_for(1ms);
  }
  return false;
}

class SharedBoard : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"strace", "unshare"}) {
      ASSERT_FALSE(tool_missing(tool)) << tool << " is missing: install the package "
                                       << (std::string(tool) == "unshare" ? "util-linux" : tool);
    }
    board().write(std::string(e2e::kLowerProgramFolder) + "/vantorix",
                  "stand-in for the program\n");
    board().write(std::string(e2e::kLowerGameFolder) + "/lord", "stand-in for the game\n");
    board().write(std::string(e2e::kLowerGameFolder) + "/3RDPARTY.DAT", kHostList);
  }

  ChildOptions options(const std::vector<std::string>& arguments,
                       const std::vector<std::string>& before = {}) const {
    ChildOptions result;
    result.argv = before;
    result.argv.push_back(program_path("vantorix"));
    result.argv.insert(result.argv.end(), arguments.begin(), arguments.end());
    result.env = {{"VANTORIX_DRIVE_C", board().path()}};
    // A sanitizer build's leak check stops the program with ptrace, which a
    // program strace already traces cannot be: it would end the run with 1.
    if (!before.empty()) result.env["ASAN_OPTIONS"] = "detect_leaks=0";
    result.cwd = board().file(e2e::kLowerProgramFolder);
    return result;
  }

  int run(const std::vector<std::string>& arguments, const std::string& keys) const {
    Child child = Child::spawn_piped(options(arguments), keys);
    return child.wait();
  }

  bool entry_listed() const {
    return board().read(std::string(e2e::kLowerGameFolder) + "/3RDPARTY.DAT").find(kEntry) !=
           std::string::npos;
  }
  bool configured() const {
    const std::string name = std::string(e2e::kLowerProgramFolder) + "/vantorix.cfg";
    return board().exists(name) && !board().read(name).empty();
  }

  const TempDir& board() const { return board_; }

 private:
  TempDir board_;
};

// A visit's node settings written from a PID namespace of its own, its
// rename held; meanwhile a run outside writes in the same directory, and its
// cleaner must not take the held writer's file for a leftover by its
// process number, which means nothing outside. The rename waits 3 seconds
// in strace, and strace is stopped in the meantime until the run outside has
// ended, however long that takes on a busy machine.
TEST_F(SharedBoard, AWriterInAnotherPidNamespaceKeepsItsTemporaryFile) {
  ASSERT_EQ(run({"install"}, e2e::kLowerCaseAnswers), 0);
  // A PID namespace alone: its process numbers mean nothing outside, which
  // is the point. A /proc of its own would need a mount namespace whose
  // root is a mount point, which a chroot's root is not.
  std::vector<std::string> inside = {"unshare", "--pid", "--fork"};
  for (const std::string& word : renames_held(3000000, true)) inside.push_back(word);
  Child held = Child::spawn_piped(options({"config"}, inside), "2\nY5\n8\n0\n1\n0\n");
  const std::string program_dir = board().file(e2e::kLowerProgramFolder);
  ASSERT_TRUE(wait_for_temporary(program_dir, ".vantorix.002."));
  const pid_t tracer = traced_child(held.pid(), "strace");
  ASSERT_GT(tracer, 0);
  // Stopped while it holds the writer in its rename, the file written and
  // locked: stopped sooner, it could hold it between the two.
  ASSERT_TRUE(rename_held(tracer));
  ASSERT_EQ(::kill(tracer, SIGSTOP), 0);
  ASSERT_TRUE(stopped(tracer));
  // Outside, another node's settings: a write in the same directory.
  const int outside = run({"config"}, "1\nY4\n8\n0\n1\n0\n");
  const bool still_held = holds_temporary(program_dir, ".vantorix.002.");
  ASSERT_EQ(::kill(tracer, SIGCONT), 0);
  EXPECT_EQ(outside, 0);
  EXPECT_TRUE(still_held);
  EXPECT_EQ(held.wait(), 0) << held.output();
  EXPECT_NE(held.output().find("configuration file complete!"), std::string::npos) << held.output();
  EXPECT_EQ(board().read(std::string(e2e::kLowerProgramFolder) + "/vantorix.002"),
            "5\r\n8\r\n0\r\n1\r\n0\r\n");
  EXPECT_EQ(board().read(std::string(e2e::kLowerProgramFolder) + "/vantorix.001"),
            "4\r\n8\r\n0\r\n1\r\n0\r\n");
  EXPECT_FALSE(holds_temporary(program_dir, "."));
}

// Install and remove each change the host list and the configuration file
// as one: a SIGTERM at any moment, while each rename is held 200 ms before
// it is made (so that the temporary files stand that long), leaves
// the entry listed exactly when the configuration says installed, and no
// temporary or lock file behind.
TEST_F(SharedBoard, ASignalDuringInstallOrRemoveChangesBothFilesOrNeither) {
  const std::string game_dir = board().file(e2e::kLowerGameFolder);
  const std::string program_dir = board().file(e2e::kLowerProgramFolder);
  for (const bool installing : {false, true}) {
    int ended_by_signal = 0;
    // From the moment the host list's temporary file is there, the signal
    // comes after these many milliseconds: before the first rename is
    // done, while it is held, between the two, and after both.
    for (int after = 0; after <= 600; after += 50) {
      SCOPED_TRACE((installing ? "install, signal after " : "remove, signal after ") +
                   std::to_string(after) + " ms");
      if (installing) {
        if (configured()) {
          ASSERT_EQ(run({"remove"}, ""), 0);
        }
      } else if (!configured()) {
        ASSERT_EQ(run({"install"}, e2e::kLowerCaseAnswers), 0);
      }
      ASSERT_EQ(entry_listed(), configured());
      Child child = Child::spawn_piped(
          options({installing ? "install" : "remove"}, renames_held(200000, true)),
          installing ? e2e::kLowerCaseAnswers : "");
      ASSERT_TRUE(wait_for_temporary(game_dir, ".3RDPARTY.DAT.")) << child.output();
      const pid_t traced = traced_child(child.pid(), program_path("vantorix"));
      ASSERT_GT(traced, 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(after));
      ::kill(traced, SIGTERM);  // late ones find the run gone
      const int status = child.wait();
      // Ended by the signal, or done just before it came.
      EXPECT_TRUE(status == 0 || status == 128 + SIGTERM) << status;
      ended_by_signal += status == 128 + SIGTERM;
      EXPECT_EQ(entry_listed(), configured())
          << "entry " << (entry_listed() ? "listed" : "gone") << ", configuration "
          << (configured() ? "installed" : "empty");
      EXPECT_FALSE(holds_temporary(game_dir, "."));
      EXPECT_FALSE(holds_temporary(program_dir, "."));
      for (const std::string& name : names_in(game_dir)) EXPECT_FALSE(name.ends_with(".lock"));
    }
    // The early signals, at least, came while the run was still at work.
    EXPECT_GT(ended_by_signal, 0);
  }
}

// Install and remove killed with SIGKILL, which no program can hold off,
// between their two renames (the first made and held 2 seconds before it
// returns): the half change each leaves is finished by the command that the
// old rules refused on it. A killed install leaves the entry listed and the
// configuration empty, which remove takes out; a killed remove leaves the
// configuration installed and the entry gone, which install puts back.
TEST_F(SharedBoard, AKillBetweenTheTwoRenamesIsFinishedByTheNextCommand) {
  const std::string game_dir = board().file(e2e::kLowerGameFolder);
  const std::string program_dir = board().file(e2e::kLowerProgramFolder);
  for (const bool installing : {true, false}) {
    SCOPED_TRACE(installing ? "install killed, then remove" : "remove killed, then install");
    ASSERT_EQ(run({"install"}, e2e::kLowerCaseAnswers), 0);
    if (installing) {
      ASSERT_EQ(run({"remove"}, ""), 0);
    }
    ASSERT_EQ(entry_listed(), configured());
    Child killed = Child::spawn_piped(
        options({installing ? "install" : "remove"}, renames_held(2000000, false)),
        installing ? e2e::kLowerCaseAnswers : "");
    const pid_t traced = traced_child(killed.pid(), program_path("vantorix"));
    ASSERT_GT(traced, 0);
    // The host list's rename is the first of the two: once it shows, the
    // run is held before the configuration's.
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (entry_listed() != installing && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(entry_listed(), installing) << killed.output();
    ::kill(traced, SIGKILL);
    killed.wait();
    ASSERT_EQ(configured(), !installing) << "not killed between the renames";

    Child next = Child::spawn_piped(options({installing ? "remove" : "install"}),
                                    installing ? "" : e2e::kLowerCaseAnswers);
    EXPECT_EQ(next.wait(), 0) << next.output();
    EXPECT_NE(next.output().find(installing ? "Vantorix Removed!" : "Vantorix Installed!"),
              std::string::npos)
        << next.output();
    EXPECT_EQ(entry_listed(), !installing);
    EXPECT_EQ(configured(), !installing);
    EXPECT_EQ(board().read(std::string(e2e::kLowerGameFolder) + "/3RDPARTY.DAT"),
              installing ? kHostList : std::string(kHostList) + kEntry + "`%More Other Places\r\n");
    EXPECT_FALSE(holds_temporary(game_dir, "."));
    EXPECT_FALSE(holds_temporary(program_dir, "."));
    for (const std::string& name : names_in(game_dir)) EXPECT_FALSE(name.ends_with(".lock"));
    if (!installing) {
      ASSERT_EQ(run({"remove"}, ""), 0);
    }
  }
}

}  // namespace
}  // namespace vantorix
