// Tests of the POSIX file services on a real temporary directory: how DOS
// names find host files, and that every replacement is atomic whatever
// happens part way (failures, a writer dropped, a signal, many writers).
#include "posix/file_system_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/dos_names.h"
#include "posix/exit_guard.h"
#include "testing/name_cases.h"
#include "testing/recorded_log.h"

namespace vantorix {
namespace {

using namespace std::string_literals;

class PosixFileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vantorix-fs-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    char* cwd = ::getcwd(nullptr, 0);
    ASSERT_NE(cwd, nullptr);
    old_cwd_ = cwd;
    std::free(cwd);
    ASSERT_EQ(::chdir(root_.c_str()), 0);
    env_["VANTORIX_DRIVE_C"] = root_ + "/c";
  }

  void TearDown() override {
    EXPECT_EQ(::chdir(old_cwd_.c_str()), 0);
    EXPECT_EQ(std::system(("chmod -R u+rwx '" + root_ + "' && rm -rf '" + root_ + "'").c_str()), 0);
  }

  PosixFileSystem files() {
    auto env = env_;
    return PosixFileSystem([env](std::string_view name) -> std::optional<std::string> {
      auto found = env.find(std::string(name));
      if (found == env.end()) return std::nullopt;
      return found->second;
    });
  }

  // Host files below the root; each holds its own relative path unless told.
  void put(const std::string& relative, std::optional<std::string> content = std::nullopt) {
    const std::string path = root_ + "/" + relative;
    ASSERT_EQ(std::system(("mkdir -p \"$(dirname '" + path + "')\"").c_str()), 0);
    std::ofstream(path, std::ios::binary) << content.value_or(relative);
  }
  void make_directory(const std::string& relative) {
    ASSERT_EQ(std::system(("mkdir -p '" + root_ + "/" + relative + "'").c_str()), 0);
  }
  std::string host_content(const std::string& relative) const {
    std::ifstream in(root_ + "/" + relative, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  std::vector<std::string> names_in(const std::string& relative) const {
    std::vector<std::string> names;
    DIR* listing = ::opendir((root_ + "/" + relative).c_str());
    if (listing == nullptr) return names;
    while (const dirent* entry = ::readdir(listing)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(listing);
    std::sort(names.begin(), names.end());
    return names;
  }
  mode_t mode_of(const std::string& relative) const {
    struct stat status{};
    EXPECT_EQ(::stat((root_ + "/" + relative).c_str(), &status), 0) << relative;
    return status.st_mode & 07777;
  }
  // The root in DOS spelling, e.g. "\tmp\vantorix-fs-1a2b3c".
  std::string dos_root() const {
    std::string name = root_;
    std::replace(name.begin(), name.end(), '/', '\\');
    return name;
  }

  std::string root_;
  std::string old_cwd_;
  std::map<std::string, std::string> env_;
};

using testing::failure_of;

std::optional<Failure> failure_in(const std::function<void()>& action) {
  try {
    action();
  } catch (const Failure& failure) {
    return failure;
  }
  return std::nullopt;
}

// The name rules themselves are a table of their own over a tree in memory;
// the table of names shared with the in-memory file system checks that the
// real tree answers them alike.
TEST_F(PosixFileSystemTest, NamesFindHostFilesTheWayDosMatchesThem) {
  for (const std::string& file : testing::kNameCaseFiles) put(file);
  for (const std::string& directory : testing::kNameCaseDirectories) make_directory(directory);
  for (const auto& [letter, directory] : testing::name_case_drives(root_)) {
    env_["VANTORIX_DRIVE_"s + letter] = directory;
  }
  auto fs = files();
  EXPECT_EQ(testing::name_case_mismatches(fs, root_), std::vector<std::string>{});
}

// Under a hold the same table, asked twice: the second time every directory
// on the way, and every listing, is one the hold remembers.
TEST_F(PosixFileSystemTest, UnderAHoldEveryNameFindsWhatItFindsWithoutOne) {
  for (const std::string& file : testing::kNameCaseFiles) put(file);
  for (const std::string& directory : testing::kNameCaseDirectories) make_directory(directory);
  for (const auto& [letter, directory] : testing::name_case_drives(root_)) {
    env_["VANTORIX_DRIVE_"s + letter] = directory;
  }
  auto fs = files();
  const auto held = fs.hold_lookups();
  for (const char* pass : {"first", "second"}) {
    SCOPED_TRACE(pass);
    EXPECT_EQ(testing::name_case_mismatches(fs, root_), std::vector<std::string>{});
  }
}

// A hold answers as the tree was when it first looked (another writer's
// file, made meanwhile, comes with the next hold); an inner hold ends
// nothing. What the file system itself creates or removes is seen at once.
TEST_F(PosixFileSystemTest, AHoldRemembersUntilItEndsOrTheFileSystemWrites) {
  put("c/menu/vantorix.cfg");
  auto fs = files();
  {
    const auto held = fs.hold_lookups();
    EXPECT_EQ(fs.read_file_if_present("C:\\MENU\\VANTORIX.001"), std::nullopt);
    put("c/menu/vantorix.001", "theirs");
    {
      const auto inner = fs.hold_lookups();
    }
    EXPECT_EQ(fs.read_file_if_present("C:\\MENU\\vantorix.001"), std::nullopt);
  }
  EXPECT_EQ(fs.read_file_if_present("C:\\MENU\\VANTORIX.001"), "theirs");

  // A writer made before the hold, committed under it; one made under it;
  // a removal.
  auto early = fs.create("C:\\MENU\\EARLY.TXT");
  early->write("early");
  const auto held = fs.hold_lookups();
  EXPECT_EQ(fs.read_file_if_present("C:\\MENU\\early.txt"), std::nullopt);
  early->commit();
  EXPECT_EQ(fs.read_file_if_present("C:\\MENU\\early.txt"), "early");
  EXPECT_EQ(fs.read_file_if_present("C:\\MENU\\late.txt"), std::nullopt);
  fs.write_file("C:\\MENU\\Late.txt", "late");
  EXPECT_EQ(fs.read_file_if_present("C:\\MENU\\LATE.TXT"), "late");
  EXPECT_EQ(fs.existing_path("C:\\MENU\\late.txt"), root_ + "/c/menu/Late.txt");
  fs.remove_file("C:\\MENU\\LATE.TXT");
  EXPECT_EQ(fs.read_file_if_present("C:\\MENU\\Late.txt"), std::nullopt);
}

// A name found by the whole path as spelt is opened by the look-up that
// finds it; what no plain file is there answers as the look-ups tell it. A
// link is there wherever it leads: one that leads nowhere is the file the
// name finds (and cannot be opened), however another spelling would fare.
TEST_F(PosixFileSystemTest, ReadingAnswersLinksAndDirectoriesAsTheLookUpsFindThem) {
  put("elsewhere/target", "target");
  put("c/MENU/INFO.1", "upper");
  make_directory("c/MENU/SUB");
  const std::string menu = root_ + "/c/MENU/";
  ASSERT_EQ(::symlink((root_ + "/elsewhere/target").c_str(), (menu + "LINK.TXT").c_str()), 0);
  ASSERT_EQ(::symlink((root_ + "/elsewhere/none").c_str(), (menu + "info.1").c_str()), 0);
  ASSERT_EQ(::symlink((menu + "SUB").c_str(), (menu + "TODIR").c_str()), 0);
  struct Case {
    std::string name;
    std::optional<std::string> content;  // or the failure, and its system text
    std::optional<FailureKind> failure = std::nullopt;
    std::string system_text = "";
  };
  const Case cases[] = {
      {"C:\\MENU\\LINK.TXT", "target"},
      {"C:\\MENU\\link.txt", "target"},
      {"C:\\MENU\\info.1", {}, FailureKind::file_not_found, std::strerror(ENOENT)},
      {"C:\\MENU\\Info.1", "upper"},
      {"C:\\MENU\\SUB", {}, FailureKind::path_file_access, "a directory"},
      {"C:\\MENU\\todir", {}, FailureKind::path_file_access, "a directory"},
  };
  auto fs = files();
  for (const bool held : {false, true}) {
    const auto hold = held ? fs.hold_lookups() : nullptr;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name + (held ? " under a hold" : ""));
      std::optional<std::string> read;
      std::optional<std::string> present;
      const std::optional<Failure> read_failure = failure_in([&] { read = fs.read_file(c.name); });
      const std::optional<Failure> present_failure =
          failure_in([&] { present = fs.read_file_if_present(c.name); });
      EXPECT_EQ(read, c.content);
      EXPECT_EQ(present, c.content);
      EXPECT_EQ(failure_of([&] { fs.probe(c.name); }), c.failure);
      for (const std::optional<Failure>& failure : {read_failure, present_failure}) {
        ASSERT_EQ(failure.has_value(), c.failure.has_value());
        if (!failure) continue;
        EXPECT_EQ(failure->kind(), c.failure);
        EXPECT_EQ(failure->system_text(), c.system_text);
      }
    }
  }
}

// What a read's look-ups found, the hold remembers as any look-up's: a name
// found missing stays missing, and a file found stays the one found, when
// the tree changes behind the hold's back.
TEST_F(PosixFileSystemTest, AHoldRemembersWhatAReadFound) {
  put("c/MENU/INFO.1", "upper");
  put("c/MENU/CFG.TXT", "cfg");
  auto fs = files();
  {
    const auto held = fs.hold_lookups();
    EXPECT_EQ(fs.read_file("C:\\MENU\\info.1"), "upper");
    EXPECT_EQ(fs.read_file("C:\\MENU\\CFG.TXT"), "cfg");
    put("c/MENU/info.1", "lower");
    ASSERT_EQ(::rename((root_ + "/c/MENU/CFG.TXT").c_str(), (root_ + "/c/MENU/cfg.txt").c_str()),
              0);
    EXPECT_EQ(fs.read_file("C:\\MENU\\info.1"), "upper");
    EXPECT_EQ(failure_of([&] { fs.read_file("C:\\MENU\\CFG.TXT"); }), FailureKind::file_not_found);
  }
  EXPECT_EQ(fs.read_file("C:\\MENU\\info.1"), "lower");
  EXPECT_EQ(fs.read_file("C:\\MENU\\CFG.TXT"), "cfg");
}

// A listing longer than one read of the directory: names past the first
// read are found, in any spelling, and their case twins too.
TEST_F(PosixFileSystemTest, ALongDirectoryIsListedWhole) {
  for (int i = 0; i < 300; ++i) {
    put("c/many/a-file-with-a-name-long-enough-to-fill-the-reads-" + std::to_string(i) + ".dat");
  }
  put("c/many/Last.Txt", "last");
  put("c/many/Twin.dat");
  put("c/many/twin.DAT");
  auto fs = files();
  EXPECT_EQ(fs.read_file("C:\\MANY\\last.txt"), "last");
  EXPECT_EQ(fs.read_file("C:\\MANY\\A-FILE-WITH-A-NAME-LONG-ENOUGH-TO-FILL-THE-READS-299.DAT"),
            "c/many/a-file-with-a-name-long-enough-to-fill-the-reads-299.dat");
  EXPECT_EQ(fs.case_twins("C:\\MANY\\"),
            (std::vector<std::vector<std::string>>{{"Twin.dat", "twin.DAT"}}));
}

TEST_F(PosixFileSystemTest, ExistingPathGivesPlainHostPathsAndDirectories) {
  put("c/lord/INFO.2");
  auto fs = files();
  EXPECT_EQ(fs.existing_path("C:\\LORD\\info.2"), root_ + "/c/lord/INFO.2");
  EXPECT_EQ(fs.existing_path("c:\\lord\\"), root_ + "/c/lord");
  EXPECT_EQ(fs.existing_path("C:"), root_ + "/c");
  EXPECT_EQ(fs.existing_path("c\\LORD"), "c/lord");
  struct stat status{};
  ASSERT_EQ(::stat(fs.existing_path("C:\\LORD\\.").c_str(), &status), 0);
  EXPECT_TRUE(S_ISDIR(status.st_mode));
  EXPECT_EQ(failure_of([&] { fs.existing_path("C:\\LORD\\INFO.2\\"); }),
            FailureKind::path_not_found);
  EXPECT_EQ(failure_of([&] { fs.existing_path("C:\\NOPE\\."); }), FailureKind::path_not_found);
}

// A name from the root is on the drive of the current directory, found by
// where the drive's directory really lies (here through a link), and a ".."
// is the parent DOS means: C:\\OUT\\.. is C:\\, wherever the host's link OUT
// leads.
TEST_F(PosixFileSystemTest, ARootedNameIsOnTheCurrentDriveAndDotDotFollowsNoLinkOut) {
  put("c/lord/INFO.2");
  put("elsewhere/secret.txt");
  make_directory("c/menu");
  make_directory("elsewhere/dir");
  ASSERT_EQ(::symlink((root_ + "/c").c_str(), (root_ + "/drive").c_str()), 0);
  ASSERT_EQ(::symlink((root_ + "/elsewhere/dir").c_str(), (root_ + "/c/out").c_str()), 0);
  env_["VANTORIX_DRIVE_C"] = root_ + "/drive";
  ASSERT_EQ(::chdir((root_ + "/c/menu").c_str()), 0);
  auto fs = files();
  EXPECT_EQ(fs.read_file("\\LORD\\info.2"), "c/lord/INFO.2");
  fs.write_file("\\LORD\\NEW.TXT", "new");
  EXPECT_EQ(host_content("c/lord/NEW.TXT"), "new");
  EXPECT_EQ(failure_of([&] { fs.read_file("C:\\OUT\\..\\secret.txt"); }),
            FailureKind::file_not_found);
  EXPECT_EQ(failure_of([&] { fs.read_file("..\\OUT\\..\\..\\elsewhere\\secret.txt"); }),
            FailureKind::path_not_found);
}

TEST_F(PosixFileSystemTest, PathForCreatingKeepsAMatchOrTheSpellingGiven) {
  put("c/lord/3rdparty.dat");
  auto fs = files();
  EXPECT_EQ(fs.path_for_creating("C:\\LORD\\3RDPARTY.DAT"), root_ + "/c/lord/3rdparty.dat");
  EXPECT_EQ(fs.path_for_creating("C:\\LORD\\!IGMRUN!.BAT "), root_ + "/c/lord/!IGMRUN!.BAT");
  EXPECT_EQ(failure_of([&] { fs.path_for_creating("C:\\NOPE\\X"); }), FailureKind::path_not_found);
}

TEST_F(PosixFileSystemTest, NewFileGetsTheSpellingGivenAndTheUmaskMode) {
  make_directory("c/menu");
  const mode_t old_umask = ::umask(027);
  auto fs = files();
  fs.write_file("C:\\MENU\\Vantorix.Cfg ", "C:\\MENU\\\r\n");
  fs.write_file("C:\\MENU\\vantorix.007.", "");
  ::umask(old_umask);
  EXPECT_EQ(names_in("c/menu"), (std::vector<std::string>{"Vantorix.Cfg", "vantorix.007"}));
  EXPECT_EQ(host_content("c/menu/Vantorix.Cfg"), "C:\\MENU\\\r\n");
  EXPECT_EQ(host_content("c/menu/vantorix.007"), "");
  EXPECT_EQ(mode_of("c/menu/Vantorix.Cfg"), 0640u);
}

TEST_F(PosixFileSystemTest, ReplacingKeepsTheExistingSpellingAndPermissionBits) {
  put("c/lord/3rdParty.Dat", "old\r\n");
  ASSERT_EQ(::chmod((root_ + "/c/lord/3rdParty.Dat").c_str(), 0751), 0);
  put("c/lord/readonly.dat", "old\r\n");
  ASSERT_EQ(::chmod((root_ + "/c/lord/readonly.dat").c_str(), 0444), 0);
  auto fs = files();
  fs.write_file("C:\\LORD\\3RDPARTY.DAT", "new\r\n");
  fs.write_file("c:\\lord\\READONLY.DAT", "new\r\n");
  EXPECT_EQ(names_in("c/lord"), (std::vector<std::string>{"3rdParty.Dat", "readonly.dat"}));
  EXPECT_EQ(host_content("c/lord/3rdParty.Dat"), "new\r\n");
  EXPECT_EQ(mode_of("c/lord/3rdParty.Dat"), 0751u);
  EXPECT_EQ(host_content("c/lord/readonly.dat"), "new\r\n");
  EXPECT_EQ(mode_of("c/lord/readonly.dat"), 0444u);
}

TEST_F(PosixFileSystemTest, ReplacingThroughALinkReplacesWhatItPointsAt) {
  put("elsewhere/3rdparty.dat", "old");
  make_directory("c/lord");
  ASSERT_EQ(::symlink((root_ + "/elsewhere/3rdparty.dat").c_str(),
                      (root_ + "/c/lord/3RDPARTY.DAT").c_str()),
            0);
  auto fs = files();
  fs.write_file("C:\\LORD\\3rdparty.dat", "new");
  struct stat status{};
  ASSERT_EQ(::lstat((root_ + "/c/lord/3RDPARTY.DAT").c_str(), &status), 0);
  EXPECT_TRUE(S_ISLNK(status.st_mode));
  EXPECT_EQ(host_content("elsewhere/3rdparty.dat"), "new");
  EXPECT_EQ(names_in("elsewhere"), std::vector<std::string>{"3rdparty.dat"});
}

TEST_F(PosixFileSystemTest, NothingIsVisibleBeforeCommitAndADroppedWriterLeavesNoTrace) {
  put("c/menu/!IGMRUN!.BAT", "CD C:\\MENU\\.\r\n");
  auto fs = files();
  {
    auto writer = fs.create("C:\\MENU\\!igmrun!.bat");
    writer->write("@ECHO OFF\r\n");
    EXPECT_EQ(fs.read_file("C:\\MENU\\!IGMRUN!.BAT"), "CD C:\\MENU\\.\r\n");
    const auto names = names_in("c/menu");
    ASSERT_EQ(names.size(), 2u);  // the old file and one hidden temporary beside it
    EXPECT_EQ(names[0], "!IGMRUN!.BAT");
    EXPECT_EQ(names[1].front(), '.');
  }
  EXPECT_EQ(names_in("c/menu"), std::vector<std::string>{"!IGMRUN!.BAT"});
  EXPECT_EQ(host_content("c/menu/!IGMRUN!.BAT"), "CD C:\\MENU\\.\r\n");

  auto writer = fs.create("C:\\MENU\\!IGMRUN!.BAT");
  writer->write("@ECHO OFF\r\n");
  writer->write("CD C:\\LORD\\.\r\n");
  writer->commit();
  EXPECT_EQ(names_in("c/menu"), std::vector<std::string>{"!IGMRUN!.BAT"});
  EXPECT_EQ(host_content("c/menu/!IGMRUN!.BAT"), "@ECHO OFF\r\nCD C:\\LORD\\.\r\n");
  // A finished writer cannot be used again.
  EXPECT_EQ(failure_of([&] { writer->write("x"); }), FailureKind::path_file_access);
  EXPECT_EQ(failure_of([&] { writer->commit(); }), FailureKind::path_file_access);
}

TEST_F(PosixFileSystemTest, CreatingFailsOnBadPlacesWithoutLeavingFiles) {
  make_directory("c/lord/sub");
  put("c/lord/info.1");
  auto fs = files();
  EXPECT_EQ(failure_of([&] { fs.create("C:\\NOPE\\X.DAT"); }), FailureKind::path_not_found);
  EXPECT_EQ(failure_of([&] { fs.create("C:\\LORD\\INFO.1\\X.DAT"); }), FailureKind::path_not_found);
  EXPECT_EQ(failure_of([&] { fs.create("C:\\LORD\\SUB"); }), FailureKind::path_file_access);
  EXPECT_EQ(failure_of([&] { fs.create("Z:\\X.DAT"); }), FailureKind::path_not_found);
  EXPECT_EQ(names_in("c/lord"), (std::vector<std::string>{"info.1", "sub"}));
}

// Runs `action` without the power to ignore permissions: in a child process
// that has given up root, when the tests run as root.
std::optional<FailureKind> failure_as_ordinary_user(const std::function<void()>& action,
                                                    bool& skipped) {
  skipped = false;
  if (::geteuid() != 0) return failure_of(action);
  int result_pipe[2];
  if (::pipe(result_pipe) != 0) return std::nullopt;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(result_pipe[0]);
    char outcome = 'S';
    if (::setgid(65534) == 0 && ::setuid(65534) == 0) {
      const auto failure = failure_of(action);
      outcome = failure ? static_cast<char>('a' + static_cast<int>(*failure)) : 'N';
    }
    [[maybe_unused]] auto ignored = ::write(result_pipe[1], &outcome, 1);
    ::_exit(0);
  }
  ::close(result_pipe[1]);
  char outcome = 'S';
  [[maybe_unused]] auto ignored = ::read(result_pipe[0], &outcome, 1);
  ::close(result_pipe[0]);
  ::waitpid(child, nullptr, 0);
  if (outcome == 'S') skipped = true;
  if (outcome == 'S' || outcome == 'N') return std::nullopt;
  return static_cast<FailureKind>(outcome - 'a');
}

TEST_F(PosixFileSystemTest, AReadOnlyDirectoryRefusesTheReplacementAndKeepsTheOldFile) {
  put("c/menu/vantorix.cfg", "old\r\n");
  ASSERT_EQ(::chmod(root_.c_str(), 0755), 0);
  ASSERT_EQ(::chmod((root_ + "/c").c_str(), 0755), 0);
  ASSERT_EQ(::chmod((root_ + "/c/menu").c_str(), 0555), 0);
  ASSERT_EQ(::chmod((root_ + "/c/menu/vantorix.cfg").c_str(), 0666), 0);
  auto fs = files();
  bool skipped = false;
  const auto failure = failure_as_ordinary_user(
      [&] { fs.write_file("C:\\MENU\\VANTORIX.CFG", "new\r\n"); }, skipped);
  if (skipped) GTEST_SKIP() << "running as root and unable to drop privileges";
  EXPECT_EQ(failure, FailureKind::permission_denied);
  EXPECT_EQ(host_content("c/menu/vantorix.cfg"), "old\r\n");
  EXPECT_EQ(names_in("c/menu"), std::vector<std::string>{"vantorix.cfg"});
}

TEST_F(PosixFileSystemTest, AnUnreadableFileIsPermissionDenied) {
  put("c/lord/info.1", "secret");
  ASSERT_EQ(::chmod(root_.c_str(), 0755), 0);
  ASSERT_EQ(::chmod((root_ + "/c").c_str(), 0755), 0);
  ASSERT_EQ(::chmod((root_ + "/c/lord").c_str(), 0755), 0);
  ASSERT_EQ(::chmod((root_ + "/c/lord/info.1").c_str(), 0200), 0);
  auto fs = files();
  bool skipped = false;
  const auto failure = failure_as_ordinary_user([&] { fs.read_file("C:\\LORD\\INFO.1"); }, skipped);
  if (skipped) GTEST_SKIP() << "running as root and unable to drop privileges";
  EXPECT_EQ(failure, FailureKind::permission_denied);
}

// No such directory is an answer (nothing in it); a directory on the way that
// may not be searched is a failure, kept as it is, not taken for nothing.
TEST_F(PosixFileSystemTest, WhatCannotBeReachedIsAFailureWhereWhatIsNotThereIsNothing) {
  put("c/lord/sub/info.1", "data");
  ASSERT_EQ(::chmod(root_.c_str(), 0755), 0);
  ASSERT_EQ(::chmod((root_ + "/c").c_str(), 0755), 0);
  ASSERT_EQ(::chmod((root_ + "/c/lord").c_str(), 0000), 0);
  auto fs = files();
  const struct {
    const char* name;
    std::function<void(const std::string&)> ask;
  } questions[] = {
      {"leftovers", [&](const std::string& directory) { fs.stale_temporary_files(directory); }},
      {"host entry", [&](const std::string& directory) { fs.host_entry(directory + "INFO.1"); }},
      {"host nodes", [&](const std::string& directory) { fs.host_nodes(directory + "INFO.1"); }},
  };
  for (const auto& question : questions) {
    SCOPED_TRACE(question.name);
    bool skipped = false;
    EXPECT_EQ(failure_as_ordinary_user([&] { question.ask("C:\\NOWHERE\\"); }, skipped),
              std::nullopt);
    const auto failure =
        failure_as_ordinary_user([&] { question.ask("C:\\LORD\\SUB\\"); }, skipped);
    if (skipped) GTEST_SKIP() << "running as root and unable to drop privileges";
    EXPECT_EQ(failure, FailureKind::permission_denied);
  }
  EXPECT_EQ(fs.stale_temporary_files("C:\\NOWHERE\\"), std::vector<std::string>{});
  EXPECT_EQ(fs.host_entry("C:\\NOWHERE\\INFO.1"), std::nullopt);
  EXPECT_EQ(fs.host_nodes("C:\\NOWHERE\\INFO.1"), std::nullopt);
  ASSERT_EQ(::chmod((root_ + "/c/lord").c_str(), 0755), 0);
}

// The way to a file as the board check judges it: each directory from the
// root down with its owner and mode, and which of them the name rules had
// to list, because the name spells the next component otherwise.
TEST_F(PosixFileSystemTest, TheWayToAFileWithEachDirectorysModeAndWhichAreListed) {
  put("c/Doors/menu/4thparty.dat");
  put("vantorix.cfg");
  ASSERT_EQ(::chmod((root_ + "/c/Doors").c_str(), 0751), 0);
  ASSERT_EQ(::chmod((root_ + "/c/Doors/menu/4thparty.dat").c_str(), 0640), 0);
  auto fs = files();
  const std::optional<std::vector<FileReader::HostNode>> nodes =
      fs.host_nodes("C:\\DOORS\\MENU\\4thparty.dat");
  ASSERT_TRUE(nodes);
  std::vector<std::string> seen;
  for (const FileReader::HostNode& node : *nodes) {
    seen.push_back(node.path + (node.directory ? "/" : "") + (node.listed ? " listed" : ""));
    if (node.path.starts_with(root_)) {
      EXPECT_EQ(node.owner_id, ::geteuid()) << node.path;
    }
    EXPECT_FALSE(node.access_acl) << node.path;
  }
  std::vector<std::string> expected;
  for (const std::string& directory : path_from_root(root_)) {
    expected.push_back(directory == "/" ? "//" : directory + "/");
  }
  for (const char* below :
       {"/c/ listed", "/c/Doors/ listed", "/c/Doors/menu/", "/c/Doors/menu/4thparty.dat"}) {
    expected.push_back(root_ + below);
  }
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(nodes->back().mode, 0640u);
  EXPECT_EQ((*nodes)[nodes->size() - 3].mode, 0751u);
  const passwd* user = ::getpwuid(::geteuid());
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(nodes->back().owner, user->pw_name);

  // A name without a directory is the current one's; a missing one is none.
  const auto current = fs.host_nodes("vantorix.cfg");
  ASSERT_TRUE(current);
  EXPECT_EQ(current->back().path, root_ + "/vantorix.cfg");
  EXPECT_EQ(fs.host_nodes("C:\\DOORS\\MENU\\NONE.DAT"), std::nullopt);
  EXPECT_EQ(fs.names_in("C:\\DOORS\\MENU\\"), std::vector<std::string>{"4thparty.dat"});
  EXPECT_EQ(fs.names_in("C:\\NOWHERE\\"), std::vector<std::string>{});
}

// Searched but not listed: the spelling asked for and its upper-case
// spelling are found (the latter is what a listing would give first); no
// other spelling can be.
TEST_F(PosixFileSystemTest, ADirectoryThatCannotBeListedStillGivesItsExactSpellings) {
  put("c/locked/SECRET.DAT");
  put("c/locked/Mixed.txt");
  ASSERT_EQ(::chmod(root_.c_str(), 0755), 0);
  ASSERT_EQ(::chmod((root_ + "/c").c_str(), 0755), 0);
  // Searched but never listed, by its owner too (the tests may run as that owner).
  ASSERT_EQ(::chmod((root_ + "/c/locked").c_str(), 0111), 0);
  ASSERT_EQ(::chmod((root_ + "/c/locked/SECRET.DAT").c_str(), 0644), 0);
  ASSERT_EQ(::chmod((root_ + "/c/locked/Mixed.txt").c_str(), 0644), 0);
  auto fs = files();
  bool skipped = false;
  const auto exact =
      failure_as_ordinary_user([&] { fs.read_file("C:\\LOCKED\\SECRET.DAT"); }, skipped);
  if (skipped) GTEST_SKIP() << "running as root and unable to drop privileges";
  EXPECT_EQ(exact, std::nullopt);
  EXPECT_EQ(failure_as_ordinary_user([&] { fs.read_file("C:\\LOCKED\\secret.dat"); }, skipped),
            std::nullopt);
  EXPECT_EQ(failure_as_ordinary_user([&] { fs.read_file("C:\\LOCKED\\mixed.txt"); }, skipped),
            FailureKind::file_not_found);
}

TEST_F(PosixFileSystemTest, AFullDiskFailsTheWriteAndKeepsTheOldFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  make_directory("c/lord");
  const std::string mount_point = root_ + "/c/lord";
  if (::mount("tmpfs", mount_point.c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here (errno " << errno << ")";
  }
  put("c/lord/info.1", "old drop file\r\n");
  auto fs = files();
  const std::string big(1 << 20, 'x');
  const auto failure = failure_of([&] {
    auto writer = fs.create("C:\\LORD\\INFO.1");
    for (int i = 0; i < 4; ++i) writer->write(big);
    writer->commit();
  });
  EXPECT_EQ(failure, FailureKind::disk_full);
  EXPECT_EQ(host_content("c/lord/info.1"), "old drop file\r\n");
  EXPECT_EQ(names_in("c/lord"), std::vector<std::string>{"info.1"});
  // The space given back, the next write goes through.
  fs.write_file("C:\\LORD\\INFO.1", "new\r\n");
  EXPECT_EQ(host_content("c/lord/info.1"), "new\r\n");
  EXPECT_EQ(::umount(mount_point.c_str()), 0);
}

// What a signal's end removes: the file the name stands for when it was
// armed, matched as DOS does; nothing once it is kept; nothing for a name in
// a directory that is not there.
TEST_F(PosixFileSystemTest, ASignalRemovesTheArmedFileUntilItIsKept) {
  make_directory("c/menu");
  auto fs = files();

  put("c/menu/!igm7.bat", "CALL OTHER.EXE 7\r\n");
  fs.remove_on_signal("C:\\MENU\\!IGM7.BAT");
  run_cleanups();
  EXPECT_EQ(names_in("c/menu"), std::vector<std::string>{});

  // Armed before the file is there, as before a visit writes its first.
  fs.remove_on_signal("C:\\MENU\\!IGM8.BAT");
  put("c/menu/!IGM8.BAT", "CD C:\\MENU\\.\r\n");
  run_cleanups();
  EXPECT_EQ(names_in("c/menu"), std::vector<std::string>{});

  put("c/menu/!IGM9.BAT", "CALL MINE.EXE 9\r\n");
  fs.remove_on_signal("C:\\MENU\\!IGM9.BAT");
  fs.keep_on_signal();
  run_cleanups();
  EXPECT_EQ(names_in("c/menu"), std::vector<std::string>{"!IGM9.BAT"});

  // A later name takes the place of the earlier one.
  put("c/menu/!IGM1.BAT", "CALL OTHER.EXE 1\r\n");
  fs.remove_on_signal("C:\\MENU\\!IGM9.BAT");
  fs.remove_on_signal("C:\\MENU\\!IGM1.BAT");
  run_cleanups();
  EXPECT_EQ(names_in("c/menu"), std::vector<std::string>{"!IGM9.BAT"});

  fs.remove_on_signal("C:\\NONE\\!IGM9.BAT");
  run_cleanups();
  EXPECT_EQ(names_in("c/menu"), std::vector<std::string>{"!IGM9.BAT"});
}

// The directory a refused write must be allowed into, as the host names it
// (links resolved), and the user the program runs as.
TEST_F(PosixFileSystemTest, WriteRightsNameTheRealDirectoryAndTheUser) {
  make_directory("c/Lord");
  ASSERT_EQ(::symlink((root_ + "/c/Lord").c_str(), (root_ + "/c/link").c_str()), 0);
  char* real_root = ::realpath(root_.c_str(), nullptr);
  ASSERT_NE(real_root, nullptr);
  const std::string real = real_root;
  std::free(real_root);
  const passwd* user = ::getpwuid(::geteuid());
  ASSERT_NE(user, nullptr);
  auto fs = files();
  for (const char* name : {"C:\\LORD\\INFO.1", "C:\\link\\info.1"}) {
    SCOPED_TRACE(name);
    const auto rights = fs.write_rights(name);
    ASSERT_TRUE(rights.has_value());
    EXPECT_EQ(rights->directory, real + "/c/Lord");
    EXPECT_EQ(rights->user, user->pw_name);
  }
  // A directory that is not there has nothing to say.
  EXPECT_EQ(fs.write_rights("C:\\NOWHERE\\INFO.1"), std::nullopt);
}

// Names in a real directory that differ only in case, by a drive's
// directory text and for the current directory; nothing where there is no
// such directory.
TEST_F(PosixFileSystemTest, CaseTwinsAreFoundInTheDirectoryListing) {
  put("c/menu/4thparty.dat");
  put("c/menu/4THPARTY.DAT");
  put("c/menu/vantorix.cfg");
  put("VANTORIX.CFG");
  put("vantorix.cfg");
  auto fs = files();
  using Groups = std::vector<std::vector<std::string>>;
  EXPECT_EQ(fs.case_twins("C:\\MENU\\"), (Groups{{"4THPARTY.DAT", "4thparty.dat"}}));
  EXPECT_EQ(fs.case_twins(""), (Groups{{"VANTORIX.CFG", "vantorix.cfg"}}));
  EXPECT_EQ(fs.case_twins("C:\\NOWHERE\\"), Groups{});
}

TEST_F(PosixFileSystemTest, RemovingAFileFindsItAsDosDoesAndAMissingOneIsNoFailure) {
  put("c/menu/!IGMRUN!.BAT", "CD C:\\MENU\\.\r\n");
  put("c/menu/keep.txt");
  put("elsewhere/target", "kept");
  ASSERT_EQ(::symlink((root_ + "/elsewhere/target").c_str(), (root_ + "/c/menu/link").c_str()), 0);
  make_directory("c/menu/sub");
  auto fs = files();

  fs.remove_file("C:\\MENU\\!igmrun!.bat ");
  EXPECT_EQ(names_in("c/menu"), (std::vector<std::string>{"keep.txt", "link", "sub"}));
  // Nothing there to remove: the file, or the directory it would be in.
  EXPECT_EQ(failure_of([&] { fs.remove_file("C:\\MENU\\!IGMRUN!.BAT"); }), std::nullopt);
  EXPECT_EQ(failure_of([&] { fs.remove_file("C:\\NONE\\!IGMRUN!.BAT"); }), std::nullopt);
  // A link goes, what it points at stays.
  fs.remove_file("C:\\MENU\\LINK");
  EXPECT_EQ(names_in("c/menu"), (std::vector<std::string>{"keep.txt", "sub"}));
  EXPECT_EQ(host_content("elsewhere/target"), "kept");
  // A directory is no file to remove.
  EXPECT_EQ(failure_of([&] { fs.remove_file("C:\\MENU\\SUB"); }), FailureKind::path_file_access);
  EXPECT_EQ(failure_of([&] { fs.remove_file("X:\\A"); }), std::nullopt);
  EXPECT_EQ(failure_of([&] { fs.remove_file(""); }), FailureKind::bad_file_name);
  EXPECT_EQ(names_in("c/menu"), (std::vector<std::string>{"keep.txt", "sub"}));
}

// Every signal that ends the program, whichever role set the exit code.
TEST_F(PosixFileSystemTest, ASignalWhileWritingRemovesTheTemporaryFile) {
  const struct {
    int signal_number;
    SignalExit way;
    int exit_code;
  } cases[] = {
      {SIGTERM, SignalExit::zero, 0}, {SIGINT, SignalExit::signal_number, 128 + SIGINT},
      {SIGALRM, SignalExit::zero, 0}, {SIGUSR1, SignalExit::signal_number, 128 + SIGUSR1},
      {SIGUSR2, SignalExit::zero, 0}, {SIGVTALRM, SignalExit::signal_number, 128 + SIGVTALRM},
      {SIGPROF, SignalExit::zero, 0},
  };
  put("c/menu/vantorix.001", "old");
  auto fs = files();
  for (const auto& test : cases) {
    SCOPED_TRACE(test.signal_number);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(ready[0]);
      install_exit_signal_handlers();
      set_signal_exit(test.way);
      auto writer = fs.create("C:\\MENU\\VANTORIX.001");
      writer->write("half");
      [[maybe_unused]] auto ignored = ::write(ready[1], "r", 1);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    EXPECT_EQ(names_in("c/menu").size(), 2u);
    ASSERT_EQ(::kill(child, test.signal_number), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), test.exit_code);
    EXPECT_EQ(names_in("c/menu"), std::vector<std::string>{"vantorix.001"});
    EXPECT_EQ(host_content("c/menu/vantorix.001"), "old");
  }
}

// A write past the file-size limit (ulimit -f) would raise SIGXFSZ, whose
// own action ends the process with the temporary file left: it fails as a
// full disk instead, leaving the old file whole and nothing beside it.
TEST_F(PosixFileSystemTest, AWritePastTheFileSizeLimitFailsAsADiskFull) {
  put("c/menu/!IGMRUN!.BAT", "old");
  auto fs = files();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    install_exit_signal_handlers();
    const rlimit limit{4096, 4096};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(2);
    const auto failure =
        failure_of([&] { fs.write_file("C:\\MENU\\!IGMRUN!.BAT", std::string(10000, 'x')); });
    ::_exit(failure == FailureKind::disk_full ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(names_in("c/menu"), std::vector<std::string>{"!IGMRUN!.BAT"});
  EXPECT_EQ(host_content("c/menu/!IGMRUN!.BAT"), "old");
}

TEST_F(PosixFileSystemTest, ManyProcessesWritingOneFileLeaveOneWholeContent) {
  put("c/menu/!IGMRUN!.BAT", std::string(8192, '.'));
  auto fs = files();
  constexpr int kWriters = 24;
  constexpr int kRounds = 10;
  std::vector<pid_t> children;
  for (int writer = 0; writer < kWriters; ++writer) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int code = 0;
      for (int round = 0; round < kRounds; ++round) {
        if (failure_of([&] {
              fs.write_file("C:\\MENU\\!igmrun!.bat",
                            std::string(8192, static_cast<char>('A' + writer)));
            })) {
          code = 1;
        }
      }
      ::_exit(code);
    }
    children.push_back(child);
  }
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(names_in("c/menu"), std::vector<std::string>{"!IGMRUN!.BAT"});
  const std::string content = host_content("c/menu/!IGMRUN!.BAT");
  ASSERT_EQ(content.size(), 8192u);
  EXPECT_GE(content[0], 'A');
  EXPECT_LT(content[0], 'A' + kWriters);
  EXPECT_EQ(content, std::string(8192, content[0]));
}

TEST_F(PosixFileSystemTest, OnlyAPlainFileIsReplacedAndAnythingElseIsAWriteFailure) {
  make_directory("c/menu/sub");
  make_directory("elsewhere");
  const std::string menu = root_ + "/c/menu/";
  ASSERT_EQ(::mkfifo((menu + "fifo.bat").c_str(), 0644), 0);
  ASSERT_EQ(::mkfifo((root_ + "/elsewhere/fifo").c_str(), 0644), 0);
  ASSERT_EQ(::symlink((root_ + "/elsewhere/fifo").c_str(), (menu + "tofifo.bat").c_str()), 0);
  ASSERT_EQ(::symlink("/dev/null", (menu + "null.bat").c_str()), 0);
  const bool root = ::geteuid() == 0;
  if (root) {
    // A node of its own, the same device as /dev/null.
    ASSERT_EQ(::mknod((menu + "device.bat").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
  }
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = menu + "socket.bat";
  ASSERT_LT(socket_path.size(), sizeof(address.sun_path));
  std::copy(socket_path.begin(), socket_path.end(), address.sun_path);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);

  struct Case {
    std::string name;
    std::string host;  // what the name stands for, its kind kept after the write
    std::string what;
  };
  std::vector<Case> cases = {
      {"C:\\MENU\\FIFO.BAT", menu + "fifo.bat", "a FIFO"},
      {"C:\\MENU\\TOFIFO.BAT", root_ + "/elsewhere/fifo", "a FIFO"},
      {"C:\\MENU\\NULL.BAT", "/dev/null", "a character device"},
      {"C:\\MENU\\SOCKET.BAT", socket_path, "a socket"},
      {"C:\\MENU\\SUB", menu + "sub", "a directory"},
  };
  if (root) cases.push_back({"C:\\MENU\\DEVICE.BAT", menu + "device.bat", "a character device"});
  auto fs = files();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    struct stat before{};
    ASSERT_EQ(::stat(c.host.c_str(), &before), 0);
    // The write fails at once: nothing opens the FIFO, which would wait for
    // a reader.
    const std::optional<Failure> failure = failure_in([&] { fs.write_file(c.name, "CD\r\n"); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), FailureKind::path_file_access);
    EXPECT_EQ(failure->system_text(), c.what + ", not a file to replace");
    struct stat after{};
    ASSERT_EQ(::stat(c.host.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT);
    EXPECT_EQ(after.st_ino, before.st_ino);
  }
  ::close(listener);
  std::vector<std::string> expected = {"fifo.bat", "null.bat", "socket.bat", "sub", "tofifo.bat"};
  if (root) expected.insert(expected.begin(), "device.bat");
  EXPECT_EQ(names_in("c/menu"), expected);
  EXPECT_EQ(names_in("elsewhere"), std::vector<std::string>{"fifo"});
  // Read, each is refused as what it is.
  EXPECT_EQ(failure_in([&] { fs.read_file("C:\\MENU\\FIFO.BAT"); })->system_text(), "a FIFO");
}

// Replaces C:\LORD\INFO.1 in a child running as user 1234 in the groups
// given, and gives the warnings the replacement logged ("S" alone when the
// child could not take that identity).
std::vector<std::string> warnings_replacing_as(const std::vector<gid_t>& groups,
                                               const std::function<PosixFileSystem(Log&)>& make) {
  int result_pipe[2];
  if (::pipe(result_pipe) != 0) return {"S"};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(result_pipe[0]);
    std::string report = "S";
    if (::setgroups(groups.size(), groups.data()) == 0 && ::setgid(1234) == 0 &&
        ::setuid(1234) == 0) {
      testing::RecordedLog log;
      PosixFileSystem fs = make(log);
      const auto failure = failure_of([&] { fs.write_file("C:\\LORD\\INFO.1", "new\r\n"); });
      report = failure ? "failed\n" : "";
      for (const std::string& line : log.lines()) report += line + "\n";
    }
    [[maybe_unused]] auto ignored = ::write(result_pipe[1], report.data(), report.size());
    ::_exit(0);
  }
  ::close(result_pipe[1]);
  std::string report;
  char buffer[512];
  for (ssize_t got; (got = ::read(result_pipe[0], buffer, sizeof buffer)) > 0;) {
    report.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(result_pipe[0]);
  ::waitpid(child, nullptr, 0);
  std::vector<std::string> lines;
  std::istringstream in(report);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST_F(PosixFileSystemTest, ReplacingKeepsTheGroupWhereTheOwnerCannotBeKept) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to lay out files of other users";
  struct Case {
    const char* name;
    std::vector<gid_t> groups;
    gid_t group_after;
    std::vector<std::string> warnings;
  };
  const std::string not_permitted = " (Operation not permitted)";
  // The file replaced is named as the disk spells it.
  const Case cases[] = {
      {"a writer in the file's group keeps the group",
       {5000},
       5000,
       {"warning: owner of C:\\LORD\\info.1 not kept on replacing it: 1000 became 1234" +
        not_permitted}},
      {"a writer outside it keeps neither",
       {},
       1234,
       {"warning: group of C:\\LORD\\info.1 not kept on replacing it: 5000 became 1234" +
            not_permitted,
        "warning: owner of C:\\LORD\\info.1 not kept on replacing it: 1000 became 1234" +
            not_permitted}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    put("c/lord/info.1", "old\r\n");
    const std::string file = root_ + "/c/lord/info.1";
    ASSERT_EQ(::chown(file.c_str(), 1000, 5000), 0);
    ASSERT_EQ(::chmod(file.c_str(), 0664), 0);
    ASSERT_EQ(::chmod(root_.c_str(), 0755), 0);
    ASSERT_EQ(::chmod((root_ + "/c").c_str(), 0755), 0);
    ASSERT_EQ(::chmod((root_ + "/c/lord").c_str(), 0777), 0);
    auto env = env_;
    const auto warnings = warnings_replacing_as(c.groups, [env](Log& log) {
      return PosixFileSystem(
          [env](std::string_view name) -> std::optional<std::string> {
            auto found = env.find(std::string(name));
            if (found == env.end()) return std::nullopt;
            return found->second;
          },
          log);
    });
    if (warnings == std::vector<std::string>{"S"}) GTEST_SKIP() << "cannot take user 1234";
    EXPECT_EQ(warnings, c.warnings);
    struct stat status{};
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    EXPECT_EQ(host_content("c/lord/info.1"), "new\r\n");
    EXPECT_EQ(status.st_uid, 1234u);
    EXPECT_EQ(status.st_gid, c.group_after);
    EXPECT_EQ(status.st_mode & 07777, 0664u);
  }
}

TEST_F(PosixFileSystemTest, RootKeepsOwnerAndGroupWithoutAWord) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to lay out files of other users";
  put("c/lord/info.1", "old\r\n");
  const std::string file = root_ + "/c/lord/info.1";
  ASSERT_EQ(::chown(file.c_str(), 1000, 5000), 0);
  ASSERT_EQ(::chmod(file.c_str(), 0664), 0);
  auto fs = files();
  fs.write_file("C:\\LORD\\INFO.1", "new\r\n");
  struct stat status{};
  ASSERT_EQ(::stat(file.c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, 1000u);
  EXPECT_EQ(status.st_gid, 5000u);
  EXPECT_EQ(status.st_mode & 07777, 0664u);
}

// A child that takes the lock of `name` and says so on `report`: "L" when
// it holds it, "F" when taking it failed. It then holds it until killed.
pid_t lock_holder(PosixFileSystem& fs, const std::string& name, int report) {
  const pid_t child = ::fork();
  if (child != 0) return child;
  char outcome = 'F';
  std::unique_ptr<FileLock> held;
  if (!failure_of([&] { held = fs.lock(name); })) outcome = 'L';
  [[maybe_unused]] auto ignored = ::write(report, &outcome, 1);
  for (;;) ::pause();
}

// The byte a child reported within `milliseconds`, or 0.
char report_within(int fd, int milliseconds) {
  pollfd ready{fd, POLLIN, 0};
  char byte = 0;
  if (::poll(&ready, 1, milliseconds) == 1 && ::read(fd, &byte, 1) == 1) return byte;
  return 0;
}

TEST_F(PosixFileSystemTest, ALockKeepsOutEverySpellingOfTheNameUntilItsHolderLetsGo) {
  put("c/lord/3rdparty.dat", "list");
  auto fs = files();
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  auto held = fs.lock("C:\\LORD\\3RDPARTY.DAT");
  const pid_t waiter = lock_holder(fs, "c:\\lord\\3rdParty.dat", report[1]);
  ASSERT_GE(waiter, 0);
  // Held here, the waiter cannot have it; the pause only gives it the chance
  // to take it wrongly.
  EXPECT_EQ(report_within(report[0], 200), 0);
  held.reset();
  EXPECT_EQ(report_within(report[0], 20000), 'L');
  ::kill(waiter, SIGKILL);
  ::waitpid(waiter, nullptr, 0);
  ::close(report[0]);
  ::close(report[1]);
}

TEST_F(PosixFileSystemTest, AHolderKilledOutrightLeavesNoLockBehind) {
  make_directory("c/lord");  // the list itself need not exist yet
  auto fs = files();
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t holder = lock_holder(fs, "C:\\LORD\\3RDPARTY.DAT", report[1]);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(report_within(report[0], 20000), 'L');
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  ::close(report[0]);
  ::close(report[1]);
  // The killed run's lock file is still there, its lock gone with the run.
  EXPECT_EQ(names_in("c/lord"), std::vector<std::string>{".3RDPARTY.DAT.lock"});
  {
    auto held = fs.lock("C:\\LORD\\3rdparty.dat");
    fs.write_file("C:\\LORD\\3rdparty.dat", "list\r\n");
  }
  EXPECT_EQ(names_in("c/lord"), std::vector<std::string>{"3rdparty.dat"});
}

TEST_F(PosixFileSystemTest, ASignalThatEndsTheHolderTakesTheLockFileWithIt) {
  make_directory("c/lord");
  auto fs = files();
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    install_exit_signal_handlers();
    auto held = fs.lock("C:\\LORD\\3RDPARTY.DAT");
    [[maybe_unused]] auto ignored = ::write(report[1], "L", 1);
    for (;;) ::pause();
  }
  ASSERT_EQ(report_within(report[0], 20000), 'L');
  EXPECT_EQ(names_in("c/lord"), std::vector<std::string>{".3RDPARTY.DAT.lock"});
  ASSERT_EQ(::kill(holder, SIGTERM), 0);
  ::waitpid(holder, nullptr, 0);
  ::close(report[0]);
  ::close(report[1]);
  EXPECT_EQ(names_in("c/lord"), std::vector<std::string>{});
}

TEST_F(PosixFileSystemTest, ALockWhereNoFileMayBeMadeIsAFailure) {
  auto fs = files();
  EXPECT_EQ(failure_of([&] { fs.lock("C:\\NOPE\\3RDPARTY.DAT"); }), FailureKind::path_not_found);
  EXPECT_EQ(failure_of([&] { fs.lock("Z:\\3RDPARTY.DAT"); }), FailureKind::path_not_found);
}

// A process number no process has: a child's, once it has ended.
pid_t ended_process() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

TEST_F(PosixFileSystemTest, ARunKilledBeforeItsCommitLeavesATemporaryFileTheNextWriteRemoves) {
  put("c/menu/vantorix.001", "old");
  put("c/menu/keep.txt", "keep");
  auto fs = files();
  // Two writers stopped half way: one is killed outright, the other still
  // runs.
  std::vector<pid_t> writers;
  for (const char* target : {"C:\\MENU\\VANTORIX.001", "C:\\MENU\\!IGMRUN!.BAT"}) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      auto writer = fs.create(target);
      writer->write("half");
      [[maybe_unused]] auto ignored = ::write(ready[1], "r", 1);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    writers.push_back(child);
  }
  ASSERT_EQ(::kill(writers[0], SIGKILL), 0);
  ::waitpid(writers[0], nullptr, 0);
  const auto names = names_in("c/menu");
  ASSERT_EQ(names.size(), 4u);
  const std::string killed_file = names[0].starts_with(".vantorix") ? names[0] : names[1];
  const std::string live_file = names[0].starts_with(".vantorix") ? names[1] : names[0];
  ASSERT_TRUE(killed_file.starts_with(".vantorix.001." + std::to_string(writers[0]) + "."));
  ASSERT_TRUE(live_file.starts_with(".!IGMRUN!.BAT." + std::to_string(writers[1]) + "."));

  // Told, and gone with the next write there; the live writer's stays.
  EXPECT_EQ(fs.stale_temporary_files("C:\\MENU\\"), std::vector<std::string>{killed_file});
  fs.write_file("C:\\MENU\\VANTORIX.CFG", "cfg");
  EXPECT_EQ(names_in("c/menu"),
            (std::vector<std::string>{live_file, "VANTORIX.CFG", "keep.txt", "vantorix.001"}));
  EXPECT_EQ(host_content("c/menu/vantorix.001"), "old");

  ASSERT_EQ(::kill(writers[1], SIGKILL), 0);
  ::waitpid(writers[1], nullptr, 0);
  EXPECT_EQ(fs.stale_temporary_files("c:\\menu"), std::vector<std::string>{live_file});
  fs.write_file("C:\\MENU\\VANTORIX.CFG", "cfg");
  EXPECT_EQ(names_in("c/menu"),
            (std::vector<std::string>{"VANTORIX.CFG", "keep.txt", "vantorix.001"}));
}

TEST_F(PosixFileSystemTest, OnlyTemporaryFilesOfEndedWritersAreTakenForLeftovers) {
  const std::string own = std::to_string(::getpid());
  const std::string ended = std::to_string(ended_process());
  struct Case {
    std::string name;
    bool removed;
  };
  const Case cases[] = {
      // The form whose writer holds its lock until the rename: a leftover
      // whenever the lock can be taken, whatever runs under its number here
      // (a writer in another PID namespace or on another host has a number
      // that means nothing here).
      {".INFO.1." + ended + ".0.locked.tmp", true},
      {".INFO.1." + own + ".1.locked.tmp", true},
      {".INFO.1.1.2.locked.tmp", true},
      {".INFO.1." + ended + "-1.3.locked.tmp", false},
      // The earlier forms, written without a lock, go by their process.
      {".INFO.1." + ended + "-12345.0.tmp", true},
      {".INFO.1." + ended + ".7.tmp", true},  // the older form, without the start
      {".some.name.with.dots." + ended + "-1.3.tmp", true},
      // This process's number, but started at another time: a writer that
      // had the number before it.
      {".INFO.1." + own + "-1.0.tmp", true},
      // Running now, and the older form that cannot tell: kept.
      {".INFO.1." + own + ".0.tmp", false},
      // Not of this pattern.
      {".INFO.1.tmp", false},
      {".INFO.1.abc.0.tmp", false},
      {".INFO.1." + ended + "-x.0.tmp", false},
      {"INFO.1." + ended + ".0.tmp", false},
      {".." + ended + ".0.tmp", false},
      {".INFO.1." + ended + ".0.TMP", false},
      {".3RDPARTY.DAT.lock", false},
  };
  for (const Case& c : cases) put("c/lord/" + c.name, "x");
  make_directory("c/lord/.sub." + ended + ".0.tmp");  // a directory is never taken
  // A live writer's file, locked by another opening in this very process:
  // a cleaner here must see it as live too.
  const std::string live = ".INFO.1." + ended + ".4.locked.tmp";
  put("c/lord/" + live, "x");
  const int live_fd = ::open((root_ + "/c/lord/" + live).c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(live_fd, 0);
  struct flock whole{};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  ASSERT_EQ(::fcntl(live_fd, F_OFD_SETLK, &whole), 0);
  // Named like a leftover but no plain file: a link to a file elsewhere
  // (whose directory the cleaner never enters) and a FIFO (which must not
  // hang it).
  put("elsewhere/victim", "victim");
  const std::string link = ".INFO.1." + ended + ".5.locked.tmp";
  ASSERT_EQ(::symlink((root_ + "/elsewhere/victim").c_str(), (root_ + "/c/lord/" + link).c_str()),
            0);
  const std::string fifo = ".INFO.1." + ended + ".6.locked.tmp";
  ASSERT_EQ(::mkfifo((root_ + "/c/lord/" + fifo).c_str(), 0666), 0);
  auto fs = files();
  std::vector<std::string> expected_stale;
  std::vector<std::string> expected_kept = {".sub." + ended + ".0.tmp", "INFO.1", live, link, fifo};
  for (const Case& c : cases) (c.removed ? expected_stale : expected_kept).push_back(c.name);
  std::sort(expected_stale.begin(), expected_stale.end());
  std::sort(expected_kept.begin(), expected_kept.end());

  EXPECT_EQ(fs.stale_temporary_files("C:\\LORD\\"), expected_stale);
  fs.write_file("C:\\LORD\\INFO.1", "new");
  EXPECT_EQ(names_in("c/lord"), expected_kept);
  EXPECT_EQ(host_content("elsewhere/victim"), "victim");
  // Its writer gone, the live one's file is a leftover like any other.
  ::close(live_fd);
  EXPECT_EQ(fs.stale_temporary_files("C:\\LORD\\"), std::vector<std::string>{live});
}

// A replace through a link writes the file it leads to, but the leftovers
// cleaned are those of the directory the name was given in: the cleaner
// never follows a link into another directory.
TEST_F(PosixFileSystemTest, ReplacingThroughALinkCleansOnlyTheDirectoryOfTheName) {
  const std::string ended = std::to_string(ended_process());
  const std::vector<std::string> elsewhere = {".info.1." + ended + ".0.locked.tmp",
                                              ".other." + ended + "-1.0.tmp", "info.1"};
  for (const std::string& name : elsewhere) put("elsewhere/" + name, "x");
  put("c/lord/.own." + ended + ".0.locked.tmp", "x");
  ASSERT_EQ(::symlink((root_ + "/elsewhere/info.1").c_str(), (root_ + "/c/lord/INFO.1").c_str()),
            0);
  auto fs = files();
  fs.write_file("C:\\LORD\\INFO.1", "new");
  EXPECT_EQ(host_content("elsewhere/info.1"), "new");
  EXPECT_EQ(names_in("elsewhere"),
            (std::vector<std::string>{elsewhere[0], elsewhere[1], "info.1"}));
  EXPECT_EQ(names_in("c/lord"), std::vector<std::string>{"INFO.1"});
}

// A file of `size` bytes that takes no room: a hole, read back as NULs.
void make_sparse(const std::string& path, off_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0) << path;
  EXPECT_EQ(::ftruncate(fd, size), 0);
  ::close(fd);
}

// A failure names its file as the disk spells it, where the file is there
// in another case than the name asked for, so that the sysop finds it in a
// listing; a file that is not there keeps the name as given.
TEST_F(PosixFileSystemTest, AFailureNamesTheFileAsTheDiskSpellsIt) {
  make_directory("c/lord/3RDPARTY.DAT");
  ASSERT_EQ(::mkfifo((root_ + "/c/lord/Info.1").c_str(), 0666), 0);
  make_sparse(root_ + "/c/lord/INFO.2", off_t{1} << 21);
  auto fs = files();
  const struct {
    const char* what;
    std::function<void()> act;
    const char* where;
  } cases[] = {
      {"a directory read", [&] { fs.read_file("C:\\LORD\\3rdparty.dat"); },
       "C:\\LORD\\3RDPARTY.DAT"},
      {"a directory replaced", [&] { fs.write_file("C:\\LORD\\3rdparty.dat", ""); },
       "C:\\LORD\\3RDPARTY.DAT"},
      {"a FIFO probed", [&] { fs.probe("C:\\LORD\\INFO.1"); }, "C:\\LORD\\Info.1"},
      {"a FIFO read if present", [&] { fs.read_file_if_present("c:\\lord\\info.1"); },
       "c:\\lord\\Info.1"},
      {"a file too large", [&] { fs.read_file("C:\\LORD\\info.2"); }, "C:\\LORD\\INFO.2"},
      {"a file not there", [&] { fs.read_file("C:\\LORD\\info.3"); }, "C:\\LORD\\info.3"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    const std::optional<Failure> failure = failure_in(test.act);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->where(), test.where);
  }
  // A message made of a name spells it the same way.
  EXPECT_EQ(spelt_on_disk(fs, "C:\\LORD\\info.2"), "C:\\LORD\\INFO.2");
  EXPECT_EQ(spelt_on_disk(fs, "C:\\LORD\\info.3"), "C:\\LORD\\info.3");
  EXPECT_EQ(spelt_on_disk(fs, "Q:\\LORD\\info.2"), "Q:\\LORD\\info.2");
}

TEST_F(PosixFileSystemTest, AFileOverTheSizeLimitIsRefusedOnItsSizeBeforeItIsRead) {
  constexpr auto kLimit = static_cast<off_t>(kMostFileBytes);
  struct SizeCase {
    off_t size;
    bool read;
  };
  const SizeCase cases[] = {
      {0, true}, {kLimit - 1, true}, {kLimit, true}, {kLimit + 1, false}, {off_t{1} << 31, false},
  };
  make_directory("c/lord");
  auto fs = files();
  for (const auto& [size, read] : cases) {
    SCOPED_TRACE(size);
    make_sparse(root_ + "/c/lord/info.1", size);
    for (const auto& reading : std::vector<std::function<void()>>{
             [&] { EXPECT_EQ(fs.read_file("C:\\LORD\\INFO.1").size(), std::size_t(size)); },
             [&] {
               EXPECT_EQ(fs.read_file_if_present("C:\\LORD\\INFO.1").value_or("x").size(),
                         std::size_t(size));
             }}) {
      const std::optional<Failure> failure = failure_in(reading);
      if (read) {
        EXPECT_FALSE(failure) << failure->what();
        continue;
      }
      ASSERT_TRUE(failure);
      // What an unreadable file gives, and the size for the log: the size
      // is told, so it came from the file's status, not from reading it.
      EXPECT_EQ(failure->kind(), FailureKind::path_file_access);
      EXPECT_TRUE(is_oversized_file(*failure));
      EXPECT_EQ(failure->system_text(), "the file holds " + std::to_string(size) +
                                            " bytes, more than the 1048576 the program reads");
    }
    // Only probed, a file of any size is there.
    EXPECT_FALSE(failure_of([&] { fs.probe("C:\\LORD\\INFO.1"); }));
  }
}

TEST_F(PosixFileSystemTest, AFileThatTellsNoSizeIsReadNoFurtherThanTheLimit) {
  // A process's command line is a file of size 0 that holds its arguments:
  // here a little over the limit. The shell waits for its input to end,
  // without a process of its own that would outlive the test.
  std::vector<std::string> arguments = {"/bin/sh", "-c", "read line"};
  for (int i = 0; i < 10; ++i) arguments.push_back(std::string(110000, 'a' + i));
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  int input[2];
  ASSERT_EQ(::pipe(input), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::dup2(input[0], STDIN_FILENO);
    ::close(input[0]);
    ::close(input[1]);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(input[0]);
  // The command line is the new one once the program has started.
  const std::string cmdline = "/proc/" + std::to_string(child) + "/cmdline";
  for (int tries = 0; tries < 500; ++tries) {
    std::ifstream in(cmdline, std::ios::binary);
    std::string first;
    std::getline(in, first, '\0');
    if (first == "/bin/sh") break;
    ::usleep(10000);
  }
  env_["VANTORIX_DRIVE_P"] = "/proc";
  auto fs = files();
  const std::optional<Failure> failure =
      failure_in([&] { fs.read_file("P:\\" + std::to_string(child) + "\\cmdline"); });
  ::close(input[1]);
  ::waitpid(child, nullptr, 0);
  ASSERT_TRUE(failure);
  EXPECT_TRUE(is_oversized_file(*failure));
  EXPECT_EQ(failure->system_text(), "the file holds more bytes than the 1048576 the program reads");
}

// A plain file that holds more than its status told (one that grew, here
// one that tells size 0) is read on past that size until a read gives
// nothing, however many short pieces it comes in: a process's map of its
// memory is given a few kB a read. The process waits, its map unchanged,
// while it is read.
TEST_F(PosixFileSystemTest, AFileThatHoldsMoreThanItToldIsReadWholeInShortPieces) {
  int ready[2];
  int hold[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(hold), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ready[0]);
    ::close(hold[1]);
    // Pages of alternating protection, which the map cannot merge.
    for (int i = 0; i < 400; ++i) {
      ::mmap(nullptr, 4096, i % 2 == 0 ? PROT_READ : PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    }
    char byte = 'r';
    [[maybe_unused]] auto written = ::write(ready[1], &byte, 1);
    [[maybe_unused]] auto got = ::read(hold[0], &byte, 1);
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(hold[0]);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  const std::string maps = "/proc/" + std::to_string(child) + "/maps";
  std::ifstream in(maps, std::ios::binary);
  std::ostringstream expected;
  expected << in.rdbuf();
  struct stat status{};
  ASSERT_EQ(::stat(maps.c_str(), &status), 0);
  env_["VANTORIX_DRIVE_P"] = "/proc";
  auto fs = files();
  std::optional<std::string> read;
  const std::optional<Failure> failure =
      failure_in([&] { read = fs.read_file("P:\\" + std::to_string(child) + "\\maps"); });
  ::close(hold[1]);
  ::close(ready[0]);
  ::waitpid(child, nullptr, 0);
  EXPECT_EQ(status.st_size, 0);
  EXPECT_GT(expected.str().size(), 16384u);
  EXPECT_FALSE(failure) << failure->what();
  EXPECT_EQ(read, expected.str());
}

// Running as root, a replace follows a link only when the link (and every
// link on its way) is root's or the owner's of what it leads to; any other
// is a write failure that names both owners, and touches nothing. The lock
// of the name follows the same rule.
TEST_F(PosixFileSystemTest, AsRootOnlyALinkOfRootOrOfItsFilesOwnerIsFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to lay out links of other users";
  struct Case {
    const char* name;
    std::vector<uid_t> links;  // owners of the links, the one named first
    bool through_directory;    // the last link leads to a directory the path goes on in
    uid_t file_owner;
    bool followed;
  };
  const Case cases[] = {
      {"root's link to a user's file", {0}, false, 1234, true},
      {"a user's link to that user's file", {1234}, false, 1234, true},
      {"a user's link to root's file", {1234}, false, 0, false},
      {"a user's link to another user's file", {1234}, false, 1235, false},
      {"root's link to a user's link to root's file", {0, 1234}, false, 0, false},
      {"root's link through a user's directory link to root's file", {0, 1234}, true, 0, false},
      {"root's link to root's link to a user's file", {0, 0}, false, 1234, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(
        std::system(
            ("rm -rf '" + root_ + "/c' '" + root_ + "/elsewhere' '" + root_ + "'/link*").c_str()),
        0);
    put("elsewhere/dir/info.1", "old\r\n");
    make_directory("c/lord");
    const std::string file = root_ + "/elsewhere/dir/info.1";
    ASSERT_EQ(::chown(file.c_str(), c.file_owner, c.file_owner), 0);
    // The chain from the last link back to the one named, each leading to
    // the one made before it.
    std::string leads_to = c.through_directory ? root_ + "/elsewhere/dir" : file;
    for (std::size_t i = c.links.size(); i-- > 0;) {
      const std::string link =
          i == 0 ? root_ + "/c/lord/INFO.1" : root_ + "/link" + std::to_string(i);
      ASSERT_EQ(::symlink(leads_to.c_str(), link.c_str()), 0);
      ASSERT_EQ(::lchown(link.c_str(), c.links[i], c.links[i]), 0);
      leads_to = c.through_directory && i + 1 == c.links.size() ? link + "/info.1" : link;
    }
    auto fs = files();
    const std::optional<Failure> failure =
        failure_in([&] { fs.write_file("C:\\LORD\\INFO.1", "new\r\n"); });
    const std::optional<Failure> lock_failure = failure_in([&] { fs.lock("C:\\LORD\\INFO.1"); });
    if (c.followed) {
      EXPECT_FALSE(failure) << failure->what();
      EXPECT_FALSE(lock_failure);
      EXPECT_EQ(host_content("elsewhere/dir/info.1"), "new\r\n");
    } else {
      ASSERT_TRUE(failure);
      EXPECT_EQ(failure->kind(), FailureKind::permission_denied);
      // A directory link is held to the owner of the directory it leads to.
      const std::string account = failure_account(*failure);
      EXPECT_NE(account.find("a link of user with uid 1234 to " +
                             (c.through_directory ? root_ + "/elsewhere/dir, a directory"
                                                  : file + ", a file") +
                             " of user " + (c.file_owner == 0 ? "root" : "with uid 1235")),
                std::string::npos)
          << account;
      EXPECT_EQ(lock_failure ? lock_failure->kind() : FailureKind{},
                FailureKind::permission_denied);
      EXPECT_EQ(host_content("elsewhere/dir/info.1"), "old\r\n");
      EXPECT_EQ(names_in("elsewhere/dir"), std::vector<std::string>{"info.1"});
    }
    struct stat status{};
    ASSERT_EQ(::lstat((root_ + "/c/lord/INFO.1").c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
    EXPECT_EQ(names_in("c/lord"), std::vector<std::string>{"INFO.1"});
  }
}

// The same rule for every link on the way to the name, not only the name's
// own: a directory of the DOS path, or the drive's directory, that is a
// link of another user to root's directory is not followed, by a write or
// a lock, and the file system names that link for the operator's advice.
// One the sysop made as root, or as the owner of the directory it leads to,
// is followed.
TEST_F(PosixFileSystemTest, AsRootEveryLinkOnTheWayToAWriteIsHeldToTheRule) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to lay out links of other users";
  struct Case {
    const char* name;
    bool drive_is_link;  // else C:\LORD is
    uid_t link_owner;
    uid_t directory_owner;
    bool followed;
  };
  const Case cases[] = {
      {"a user's link as the game directory, to root's directory", false, 1234, 0, false},
      {"a user's link as the game directory, to another user's", false, 1234, 1235, false},
      {"a user's link as the game directory, to that user's directory", false, 1234, 1234, true},
      {"root's link as the game directory, to a user's directory", false, 0, 1234, true},
      {"a user's link as the drive's directory, to root's directory", true, 1234, 0, false},
      {"root's link as the drive's directory", true, 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(std::system(
                  ("rm -rf '" + root_ + "/c' '" + root_ + "/real' '" + root_ + "/drive'").c_str()),
              0);
    const std::string real = root_ + "/real";
    const std::string game = c.drive_is_link ? real + "/lord" : real;
    put((c.drive_is_link ? "real/lord" : "real") + std::string("/INFO.1"), "old\r\n");
    ASSERT_EQ(::chown(game.c_str(), c.directory_owner, c.directory_owner), 0);
    ASSERT_EQ(::chown(real.c_str(), c.directory_owner, c.directory_owner), 0);
    const std::string link = c.drive_is_link ? root_ + "/drive" : root_ + "/c/lord";
    if (!c.drive_is_link) make_directory("c");
    ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
    ASSERT_EQ(::lchown(link.c_str(), c.link_owner, c.link_owner), 0);
    env_["VANTORIX_DRIVE_C"] = c.drive_is_link ? link : root_ + "/c";
    auto fs = files();

    const std::optional<Failure> failure =
        failure_in([&] { fs.write_file("C:\\LORD\\INFO.1", "new\r\n"); });
    const std::optional<Failure> lock_failure = failure_in([&] { fs.lock("C:\\LORD\\INFO.1"); });
    const std::optional<FileSystem::RefusedLink> refused = fs.refused_link("C:\\LORD\\INFO.1");
    if (c.followed) {
      EXPECT_FALSE(failure) << failure->what();
      EXPECT_FALSE(lock_failure);
      EXPECT_FALSE(refused);
      EXPECT_EQ(host_content(std::string(c.drive_is_link ? "real/lord" : "real") + "/INFO.1"),
                "new\r\n");
      continue;
    }
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), FailureKind::permission_denied);
    const std::string owner = c.directory_owner == 0 ? "root" : "with uid 1235";
    EXPECT_NE(failure_account(*failure).find("a link of user with uid 1234 to " + real +
                                             ", a directory of user " + owner + ", at " + link),
              std::string::npos)
        << failure_account(*failure);
    EXPECT_EQ(lock_failure ? lock_failure->kind() : FailureKind{}, FailureKind::permission_denied);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->link, link);
    EXPECT_EQ(refused->owner, "with uid 1234");
    EXPECT_EQ(refused->target, real);
    EXPECT_EQ(refused->target_owner, owner);
    EXPECT_TRUE(refused->to_directory);
    EXPECT_EQ(host_content(std::string(c.drive_is_link ? "real/lord" : "real") + "/INFO.1"),
              "old\r\n");
    EXPECT_EQ(names_in(c.drive_is_link ? "real/lord" : "real"), std::vector<std::string>{"INFO.1"});
  }
}

// Not running as root, a link is followed whoever made it: the kernel's own
// rules guard what this user may write.
TEST_F(PosixFileSystemTest, NotRunningAsRootAnyLinkIsFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to lay out links of other users";
  put("elsewhere/info.1", "old\r\n");
  make_directory("c/lord");
  const std::string file = root_ + "/elsewhere/info.1";
  const std::string link = root_ + "/c/lord/INFO.1";
  ASSERT_EQ(::chown(file.c_str(), 1236, 1236), 0);
  ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
  ASSERT_EQ(::symlink(file.c_str(), link.c_str()), 0);
  ASSERT_EQ(::lchown(link.c_str(), 1235, 1235), 0);
  for (const std::string& directory :
       {root_, root_ + "/c", root_ + "/c/lord", root_ + "/elsewhere"}) {
    ASSERT_EQ(::chmod(directory.c_str(), 0777), 0);
  }
  auto fs = files();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(1234) != 0 || ::setuid(1234) != 0) ::_exit(2);
    ::_exit(failure_of([&] { fs.write_file("C:\\LORD\\INFO.1", "new\r\n"); }) ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(host_content("elsewhere/info.1"), "new\r\n");
}

// Whatever sits under the lock file's name that is no plain file fails the
// lock at once: a FIFO would otherwise hang the run before its patience
// starts, and a link would have the lock file made elsewhere. The failure
// carries the shared file's name, and its hint names the lock file and
// what is wrong with it.
TEST_F(PosixFileSystemTest, ALockFileThatIsNoPlainFileFailsAtOnce) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;
    const char* reason;  // what the hint says of the lock file
  };
  const std::string elsewhere = root_ + "/elsewhere/.3RDPARTY.DAT.lock";
  const Case cases[] = {
      {"a FIFO", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0); },
       "is a FIFO, not a plain file: remove it"},
      {"a directory", [](const std::string& path) { ASSERT_EQ(::mkdir(path.c_str(), 0777), 0); },
       "is a directory, not a plain file: remove it"},
      {"a link to a file elsewhere",
       [&](const std::string& path) { ASSERT_EQ(::symlink(elsewhere.c_str(), path.c_str()), 0); },
       "is a symbolic link, which a lock file may not be: remove it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(std::system(("rm -rf '" + root_ + "/c' '" + root_ + "/elsewhere'").c_str()), 0);
    make_directory("c/lord");
    make_directory("elsewhere");
    c.make(root_ + "/c/lord/.3RDPARTY.DAT.lock");
    auto fs = files();
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::alarm(5);  // a lock that hangs ends here, and the test fails
      std::string outcome = "locked";
      if (const auto failure = failure_in([&] { fs.lock("C:\\LORD\\3RDPARTY.DAT"); })) {
        outcome = std::to_string(static_cast<int>(failure->kind())) + " " + failure->where() +
                  "\n" + lock_file_hint(*failure).value_or("no hint");
      }
      [[maybe_unused]] auto ignored = ::write(report[1], outcome.data(), outcome.size());
      ::_exit(0);
    }
    ::close(report[1]);
    std::string outcome;
    char buffer[512];
    for (ssize_t got; (got = ::read(report[0], buffer, sizeof buffer)) > 0;) {
      outcome.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(report[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the lock hung";
    EXPECT_EQ(outcome, std::to_string(static_cast<int>(FailureKind::path_file_access)) +
                           " C:\\LORD\\3RDPARTY.DAT\nThe lock file " + root_ +
                           "/c/lord/.3RDPARTY.DAT.lock " + c.reason);
    EXPECT_EQ(names_in("elsewhere"), std::vector<std::string>{});
  }
}

// The lock file is made and its removal armed as one step, and its removal
// disarmed and made as one: a signal at any moment of a run that takes and
// lets go of the lock over and over leaves no lock file behind.
TEST_F(PosixFileSystemTest, ASignalAtAnyMomentOfTakingTheLockLeavesNoLockFile) {
  make_directory("c/lord");
  auto fs = files();
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      install_exit_signal_handlers();
      [[maybe_unused]] auto ignored = ::write(ready[1], "r", 1);
      for (;;) fs.lock("C:\\LORD\\3RDPARTY.DAT");
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    const timespec pause{0, 100000L + (round % 20) * 37000L};
    ::nanosleep(&pause, nullptr);
    ASSERT_EQ(::kill(child, SIGTERM), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(names_in("c/lord"), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace vantorix
