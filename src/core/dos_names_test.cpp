// The DOS name rules as a table, over a host tree held in memory: which host
// path each name gives, or which failure.
#include "core/dos_names.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/failure.h"
#include "testing/memory_tree.h"

namespace vantorix {
namespace {

using namespace std::string_literals;

class DosNames : public ::testing::Test {
 protected:
  DosNames()
      : tree_({"/board/c/lord/INFO.2", "/board/c/lord/lord", "/board/c/lord/real.exe",
               "/board/c/lord/real", "/board/c/lord/Both.txt", "/board/c/lord/both.txt",
               "/board/c/lord/3rdparty.dat", "/board/c/menu/vantorix", "/board/c/menu/vantorix.cfg",
               "/board/c/DIR/x.txt", "/board/c/Dir/x.txt", "/board/c/locked/SECRET.DAT",
               "/board/c/locked/TOOL", "/board/c/locked/Mixed.txt", "/board/c/empty/",
               "/board/c/private/INFO.1", "/work/top.txt", "/work/c/lord/INFO.2"},
              "/work") {
    tree_.lock("/board/c/locked");
    tree_.deny("/board/c/private");
  }

  // Without `root_mapped`, no drive stands for the host's root (R:).
  Environment environment(bool root_mapped = true) const {
    return [root_mapped](std::string_view name) -> std::optional<std::string> {
      static const std::map<std::string, std::string, std::less<>> drives = {
          {"VANTORIX_DRIVE_C", "/board/c"},       {"VANTORIX_DRIVE_D", "/board/c/lord/"},
          {"VANTORIX_DRIVE_E", "/board/missing"}, {"VANTORIX_DRIVE_F", ""},
          {"VANTORIX_DRIVE_G", "/board/c//"},     {"VANTORIX_DRIVE_R", "/"},
      };
      if (!root_mapped && name == "VANTORIX_DRIVE_R") return std::nullopt;
      const auto found = drives.find(name);
      if (found == drives.end()) return std::nullopt;
      return found->second;
    };
  }

  testing::MemoryTree tree_;
};

enum class Use { existing, creating };

// Expected: the host path, or (when `failure` is set) the failure.
struct NameCase {
  Use use;
  std::string name;
  std::string path;
  std::optional<FailureKind> failure;
};

constexpr Use kFind = Use::existing;
constexpr Use kCreate = Use::creating;
constexpr auto kFileNotFound = FailureKind::file_not_found;
constexpr auto kPathNotFound = FailureKind::path_not_found;
constexpr auto kBadFileName = FailureKind::bad_file_name;

TEST_F(DosNames, GiveTheHostPathTheWayDosMatchesNames) {
  const NameCase cases[] = {
      // Either separator, any case, doubled separators, blanks and points that do not count.
      {kFind, "C:\\LORD\\INFO.2", "/board/c/lord/INFO.2", {}},
      {kFind, "c:/lord/info.2", "/board/c/lord/INFO.2", {}},
      {kFind, "C:\\Lord/Info.2 ", "/board/c/lord/INFO.2", {}},
      {kFind, "C:\\\\LORD\\\\INFO.2", "/board/c/lord/INFO.2", {}},
      {kFind, "C:\\LORD \\INFO.2", "/board/c/lord/INFO.2", {}},
      {kFind, "C:\\MENU\\vantorix.", "/board/c/menu/vantorix", {}},
      {kFind, "C:\\MENU\\VANTORIX.CFG", "/board/c/menu/vantorix.cfg", {}},
      // "." is left in the path for the host to follow; ".." takes off the
      // component before it, as DOS's parent is, whatever the host holds there.
      {kFind, "C:\\MENU\\..\\LORD\\.\\INFO.2", "/board/c/lord/./INFO.2", {}},
      {kFind, "C:\\LORD\\.", "/board/c/lord/.", {}},
      {kFind, "C:\\LORD\\..", "/board/c", {}},
      {kFind, "C:\\LORD\\.\\..\\MENU\\VANTORIX.CFG", "/board/c/menu/vantorix.cfg", {}},
      {kFind, "C:\\EMPTY\\.", "/board/c/empty/.", {}},
      // Drives: with or without a separator after the colon, trailing slashes of
      // the mapping dropped, the root itself as a drive.
      {kFind, "C:LORD\\INFO.2", "/board/c/lord/INFO.2", {}},
      {kFind, "d:info.2", "/board/c/lord/INFO.2", {}},
      {kFind, "D:\\INFO.2", "/board/c/lord/INFO.2", {}},
      {kFind, "G:\\LORD\\INFO.2", "/board/c/lord/INFO.2", {}},
      {kFind, "R:\\WORK\\TOP.TXT", "/work/top.txt", {}},
      {kFind, "c:\\lord\\", "/board/c/lord", {}},
      {kFind, "C:\\", "/board/c", {}},
      {kFind, "C:", "/board/c", {}},
      // Programs carry no extension on this host.
      {kFind, "C:\\MENU\\VANTORIX.EXE", "/board/c/menu/vantorix", {}},
      {kFind, "C:\\LORD\\LORD.EXE", "/board/c/lord/lord", {}},
      {kFind, "C:\\LORD\\REAL.EXE", "/board/c/lord/real.exe", {}},
      // The exact spelling first, otherwise the first match in byte order.
      {kFind, "C:\\LORD\\both.txt", "/board/c/lord/both.txt", {}},
      {kFind, "C:\\LORD\\Both.txt", "/board/c/lord/Both.txt", {}},
      {kFind, "C:\\LORD\\BOTH.TXT", "/board/c/lord/Both.txt", {}},
      {kFind, "C:\\dir\\X.TXT", "/board/c/DIR/x.txt", {}},
      {kFind, "C:\\Dir\\X.TXT", "/board/c/Dir/x.txt", {}},
      // A directory that cannot be listed still gives its exact spellings.
      {kFind, "C:\\LOCKED\\SECRET.DAT", "/board/c/locked/SECRET.DAT", {}},
      {kFind, "C:\\LOCKED\\TOOL.EXE", "/board/c/locked/TOOL", {}},
      // Not listed, but the upper-case spelling is looked for as it stands:
      // it is what a listing would give first.
      {kFind, "C:\\LOCKED\\secret.dat", "/board/c/locked/SECRET.DAT", {}},
      {kFind, "C:\\LOCKED\\Secret.Dat", "/board/c/locked/SECRET.DAT", {}},
      {kFind, "C:\\LOCKED\\Tool", "/board/c/locked/TOOL", {}},
      {kFind, "C:\\LOCKED\\mixed.txt", "", kFileNotFound},
      // Relative to the current directory.
      {kFind, "top.txt", "top.txt", {}},
      {kFind, "TOP.TXT", "top.txt", {}},
      {kFind, "C\\LORD\\INFO.2", "c/lord/INFO.2", {}},
      {kFind, "c\\LORD", "c/lord", {}},
      {kFind, ".\\c\\lord\\info.2", "./c/lord/INFO.2", {}},
      {kFind, ".", ".", {}},
      {kFind, ".\\", ".", {}},
      {kFind, "1:\\X", "", kPathNotFound},
      // What is not there.
      {kFind, "C:\\LORD\\NOPE.DAT", "", kFileNotFound},
      {kFind, "C:\\LORD\\NOPE.EXE", "", kFileNotFound},
      {kFind, "C:\\LORD\\.EXE", "", kFileNotFound},
      {kFind, "C:\\NOPE\\INFO.2", "", kPathNotFound},
      {kFind, "C:\\NOPE\\.", "", kPathNotFound},
      {kFind, "C:\\LORD\\INFO.2\\X", "", kPathNotFound},
      {kFind, "C:\\LORD\\INFO.2\\..\\INFO.2", "", kPathNotFound},
      {kFind, "C:\\LORD\\INFO.2\\", "", kPathNotFound},
      // ".." never climbs above a drive's root: there it stays, as CD .. does.
      {kFind, "C:\\..\\top.txt", "", kFileNotFound},
      {kFind, "C:\\LORD\\..\\..\\MENU\\VANTORIX.CFG", "/board/c/menu/vantorix.cfg", {}},
      {kFind, "D:..", "/board/c/lord", {}},
      {kFind, "D:\\..\\..\\INFO.2", "/board/c/lord/INFO.2", {}},
      // Drives not mapped, mapped to nothing or to a missing directory.
      {kFind, "Q:\\INFO.2", "", kPathNotFound},
      {kFind, "F:\\INFO.2", "", kPathNotFound},
      {kFind, "E:\\INFO.2", "", kPathNotFound},
      {kFind, "E:", "", kPathNotFound},
      // Names DOS refuses.
      {kFind, "", "", kBadFileName},
      {kFind, "C:\\LORD\\ \\INFO.2", "", kBadFileName},
      {kFind, "C:\\LORD\\...", "", kBadFileName},
      {kFind, "C:\\LORD\\INFO.2\0.TXT"s, "", kBadFileName},

      // Creating keeps an existing match, otherwise the spelling given.
      {kCreate, "C:\\LORD\\3RDPARTY.DAT", "/board/c/lord/3rdparty.dat", {}},
      {kCreate, "C:\\LORD\\BOTH.TXT", "/board/c/lord/Both.txt", {}},
      {kCreate, "C:\\LORD\\!IGMRUN!.BAT ", "/board/c/lord/!IGMRUN!.BAT", {}},
      {kCreate, "C:\\MENU\\Vantorix.001.", "/board/c/menu/Vantorix.001", {}},
      {kCreate, "new.txt", "new.txt", {}},
      // The program-name rule is for finding programs, never for choosing what to replace.
      {kCreate, "C:\\MENU\\VANTORIX.EXE", "/board/c/menu/VANTORIX.EXE", {}},
      {kCreate, "C:\\NOPE\\X", "", kPathNotFound},
      {kCreate, "Q:\\X", "", kPathNotFound},
      {kCreate, "C:\\..\\X", "/board/c/X", {}},
      {kCreate, "C:\\LORD\\", "", kBadFileName},
      {kCreate, "C:\\LORD\\.", "", kBadFileName},
      {kCreate, "C:\\LORD\\..", "", kBadFileName},
      {kCreate, "C:", "", kBadFileName},
      {kCreate, "", "", kBadFileName},
  };
  const Environment drives = environment();
  for (const NameCase& test_case : cases) {
    SCOPED_TRACE((test_case.use == kFind ? "find "s : "create "s) + test_case.name);
    try {
      const std::string path = test_case.use == kFind
                                   ? existing_host_path(test_case.name, drives, tree_)
                                   : host_path_for_creating(test_case.name, drives, tree_);
      EXPECT_FALSE(test_case.failure) << "gave " << path;
      EXPECT_EQ(path, test_case.path);
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.kind(), test_case.failure);
      EXPECT_EQ(failure.where(), test_case.name);
    }
  }
}

// A name from the root ("\\LORD\\") is on the current drive, never at the
// host's root: the drive whose directory holds the current directory, the
// deepest where drives nest (D: is C:\\LORD). A relative name climbs to its
// drive's root and stays there. Where the current directory lies on no
// drive, a rooted name, and one that climbs out of the current directory,
// is not found.
TEST_F(DosNames, ARootedNameIsOnTheCurrentDriveAndNoNameLeavesTheDrives) {
  struct Case {
    const char* current;
    bool root_mapped;
    Use use;
    std::string name;
    std::string path;
    std::optional<FailureKind> failure;
  };
  const Case cases[] = {
      {"/board/c/menu", false, kFind, "\\LORD\\INFO.2", "/board/c/lord/INFO.2", {}},
      {"/board/c/menu", false, kFind, "/lord/info.2", "/board/c/lord/INFO.2", {}},
      {"/board/c/menu", false, kFind, "\\", "/board/c", {}},
      {"/board/c/menu", false, kFind, "\\..\\LORD\\INFO.2", "/board/c/lord/INFO.2", {}},
      {"/board/c/menu", false, kFind, "\\WORK\\TOP.TXT", "", kPathNotFound},
      {"/board/c/menu", false, kFind, "\\board\\c\\lord\\INFO.2", "", kPathNotFound},
      {"/board/c/menu", false, kCreate, "\\LORD\\NEW.TXT", "/board/c/lord/NEW.TXT", {}},
      {"/board/c/menu", false, kFind, "..\\LORD\\INFO.2", "../lord/INFO.2", {}},
      {"/board/c/menu", false, kFind, "..\\..\\..\\LORD\\INFO.2", "../lord/INFO.2", {}},
      {"/board/c/menu", false, kFind, "..\\..\\..\\work\\top.txt", "", kPathNotFound},
      {"/board/c/lord", false, kFind, "\\INFO.2", "/board/c/lord/INFO.2", {}},
      {"/board/c/lord", false, kFind, "\\LORD\\INFO.2", "", kPathNotFound},
      {"/board/c/lord", false, kFind, "..\\MENU\\VANTORIX.CFG", "", kPathNotFound},
      // On no drive: names in the current directory and below it only.
      {"/work", false, kFind, "\\WORK\\TOP.TXT", "", kPathNotFound},
      {"/work", false, kFind, "\\", "", kPathNotFound},
      {"/work", false, kCreate, "\\NEW.TXT", "", kPathNotFound},
      {"/work", false, kFind, "..\\work\\top.txt", "", kPathNotFound},
      {"/work", false, kFind, "C\\LORD\\..\\..\\..\\top.txt", "", kPathNotFound},
      {"/work", false, kFind, "C\\LORD\\..\\..\\top.txt", "top.txt", {}},
      {"/work", false, kFind, "top.txt", "top.txt", {}},
      // A drive the sysop maps at the host's root holds every directory.
      {"/work", true, kFind, "\\WORK\\TOP.TXT", "/work/top.txt", {}},
      {"/work", true, kFind, "\\..\\WORK\\TOP.TXT", "/work/top.txt", {}},
      {"/work", true, kFind, "..\\..\\work\\top.txt", "../work/top.txt", {}},
  };
  for (const Case& test_case : cases) {
    SCOPED_TRACE(std::string(test_case.use == kFind ? "find " : "create ") + test_case.name +
                 " in " + test_case.current);
    tree_.set_current_directory(test_case.current);
    const Environment drives = environment(test_case.root_mapped);
    try {
      const std::string path = test_case.use == kFind
                                   ? existing_host_path(test_case.name, drives, tree_)
                                   : host_path_for_creating(test_case.name, drives, tree_);
      EXPECT_FALSE(test_case.failure) << "gave " << path;
      EXPECT_EQ(path, test_case.path);
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.kind(), test_case.failure);
      EXPECT_EQ(failure.where(), test_case.name);
    }
  }
}

TEST_F(DosNames, AHostFailureIsReportedUnderTheName) {
  const Environment drives = environment();
  const std::string names[] = {"C:\\PRIVATE\\INFO.1", "C:\\PRIVATE\\info.1"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    try {
      existing_host_path(name, drives, tree_);
      ADD_FAILURE() << "no failure";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.kind(), FailureKind::permission_denied);
      EXPECT_EQ(failure.where(), name);
    }
  }
}

// A listing's names that DOS takes for one, and which of them a name opens:
// the exact spelling, else the first in byte order, as the name rules find it.
TEST(CaseTwins, GroupsNamesThatDifferOnlyInCase) {
  const std::vector<std::vector<std::string>> groups = case_twin_groups(
      {"info.1", "4thparty.dat", "INFO.1", "Info.1", "4THPARTY.DAT", "lord", "INFO.2", "info.1 "});
  EXPECT_EQ(groups, (std::vector<std::vector<std::string>>{{"4THPARTY.DAT", "4thparty.dat"},
                                                           {"INFO.1", "Info.1", "info.1"}}));
  EXPECT_TRUE(case_twin_groups({"a", "b", "C"}).empty());

  struct Case {
    std::vector<std::string> group;
    const char* component;
    const char* opened;
  };
  const Case cases[] = {
      {{"4THPARTY.DAT", "4thparty.dat"}, "4thparty.dat", "4thparty.dat"},
      {{"4THPARTY.DAT", "4thparty.dat"}, "4ThParty.dat", "4THPARTY.DAT"},
      {{"Info.1", "info.1"}, "INFO.1", "Info.1"},
      {{"INFO.1", "Info.1", "info.1"}, "iNFO.1", "INFO.1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.component);
    EXPECT_EQ(spelling_opened(c.group, c.component), c.opened);
  }
}

}  // namespace
}  // namespace vantorix

namespace vantorix {
namespace {

// A message names a file as the disk spells it, where the host's name is
// the one asked for in another case; a name the rules found otherwise, or
// a directory's, stays as given.
TEST(SpeltAsFound, TheLastComponentTakesTheHostsSpelling) {
  const struct {
    const char* name;
    const char* host_path;
    const char* spelt;
  } cases[] = {
      {"C:\\LORD\\3rdparty.dat", "/board/c/lord/3RDPARTY.DAT", "C:\\LORD\\3RDPARTY.DAT"},
      {"C:\\LORD\\info.1", "/board/c/LORD/INFO.1", "C:\\LORD\\INFO.1"},
      {"C:/LORD/info.1", "/board/c/lord/Info.1", "C:/LORD/Info.1"},
      {"C:\\LORD\\INFO.2 ", "/board/c/lord/info.2", "C:\\LORD\\info.2"},
      {"vantorix.", "vantorix", "vantorix"},
      {"vantorix.cfg", "VANTORIX.CFG", "VANTORIX.CFG"},
      {"C:INFO.1", "/board/c/info.1", "C:info.1"},
      {"C:\\LORD\\3RDPARTY.DAT", "/board/c/lord/3RDPARTY.DAT", "C:\\LORD\\3RDPARTY.DAT"},
      // Found by another rule, or no file's name at all: as given.
      {"C:\\DOORS\\MENU\\VANTORIX.EXE", "/board/c/doors/menu/vantorix",
       "C:\\DOORS\\MENU\\VANTORIX.EXE"},
      {"C:\\LORD\\", "/board/c/lord", "C:\\LORD\\"},
      {"C:\\LORD\\..", "/board/c/lord/..", "C:\\LORD\\.."},
      {"C:\\LORD\\info.1", "/board/c/lord/info.10", "C:\\LORD\\info.1"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    EXPECT_EQ(spelt_as_found(test.name, test.host_path), test.spelt);
  }
}

}  // namespace
}  // namespace vantorix
