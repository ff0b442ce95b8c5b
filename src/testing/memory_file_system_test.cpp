// The in-memory file system against the table of names the host file system
// passes, and the double's own services: laying a board out, counting and
// failing writes, locks, case twins, drives.
#include "testing/memory_file_system.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "testing/name_cases.h"

namespace vantorix::testing {
namespace {

using namespace std::string_literals;

// An empty list of mismatches is the whole check: each wrong answer is a line of its own, so one
// failing run shows them all.
TEST(MemoryFileSystem, FindsNamesAsTheHostFileSystemDoes) {
  const std::string root = "/board";
  MemoryFileSystem files;
  files.set_current_directory(root);
  // Each file holds its own path from the root, so the content read back tells which file a name
  // reached, Both.txt or both.txt for instance.
  for (const std::string& file : kNameCaseFiles) files.put_host_file(root + "/" + file, file);
  for (const std::string& directory : kNameCaseDirectories) {
    files.make_host_directory(root + "/" + directory);
  }
  // E stands for /board/missing, which is not laid out above, so that E:\INFO.2 fails for want of
  // its directory.
  for (const auto& [letter, directory] : name_case_drives(root)) files.map_drive(letter, directory);
  // The table expects Q:\INFO.2 to fail with path_not_found, so Q has to stand for no directory.
  files.unmap_drive('Q');
  EXPECT_EQ(name_case_mismatches(files, root), std::vector<std::string>{});
}

TEST(MemoryFileSystem, CreatesAsTheHostDoesAndCountsEveryWrite) {
  MemoryFileSystem files;
  files.put("C:\\MENU\\VANTORIX.CFG", "old");
  struct Case {
    std::string name;
    std::optional<FailureKind> failure;
  };
  const Case cases[] = {
      {"c:\\menu\\vantorix.cfg ", {}},  // replaces the file that is there
      {"C:\\MENU\\Vantorix.001.", {}},  // a new file, spelt as given
      {"C:\\NOPE\\X.DAT", FailureKind::path_not_found},
      {"C:\\MENU\\VANTORIX.CFG\\X", FailureKind::path_not_found},
      {"C:\\MENU\\", FailureKind::bad_file_name},
      {"C:\\MENU", FailureKind::path_file_access},  // a directory is no file to replace
  };
  // The content carries the name as the caller spelt it, so the snapshot below shows which case
  // wrote which file. The four refused cases must leave no trace there, nor in the operation
  // count, nor among the commits.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(failure_of([&] { files.write_file(c.name, "new " + c.name); }), c.failure);
  }
  // Replacing a file keeps the spelling the tree already has, while a new file takes the caller's,
  // trailing dot included.
  EXPECT_EQ(files.snapshot(), (std::map<std::string, std::string>{
                                  {"C:\\MENU\\VANTORIX.CFG", "new c:\\menu\\vantorix.cfg "},
                                  {"C:\\MENU\\Vantorix.001.", "new C:\\MENU\\Vantorix.001."},
                              }));
  EXPECT_EQ(files.operations(), 6);  // create, write, commit of each of the two
  // Commits keep the caller's spelling even where the file has another: the first name still has
  // its lower case and its trailing space.
  EXPECT_EQ(files.committed(),
            (std::vector<std::string>{"c:\\menu\\vantorix.cfg ", "C:\\MENU\\Vantorix.001."}));
  EXPECT_EQ(files.open_writers(), 0);
}

TEST(MemoryFileSystem, InjectedFailuresHitTheirOperationAndTheirPlace) {
  MemoryFileSystem files;
  files.put("C:\\LORD\\INFO.1", "drop");
  files.put_directory("C:\\MENU\\");
  files.fail_creating_under("c:\\lord\\", FailureKind::permission_denied);
  files.fail_creating_under("C:\\MENU\\!IGM1.BAT", FailureKind::disk_full);
  files.set_failure_system_text("refused");
  EXPECT_EQ(failure_of([&] { files.create("C:\\LORD\\info.1"); }), FailureKind::permission_denied);
  EXPECT_EQ(failure_of([&] { files.create("C:\\MENU\\!igm1.bat"); }), FailureKind::disk_full);
  EXPECT_EQ(failure_of([&] { files.write_file("C:\\MENU\\!IGM2.BAT", "x"); }), std::nullopt);
  EXPECT_EQ(files.operations(), 3);  // refused creations count nothing

  // The number is how many operations go through before the one that fails. Three are counted so
  // far, so the create below is the fourth and succeeds, and the write is the fifth and fails.
  files.fail_operation(4, FailureKind::disk_full);
  auto writer = files.create("C:\\MENU\\!IGM3.BAT");
  try {
    writer->write("x");
    ADD_FAILURE() << "the fifth operation went through";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.kind(), FailureKind::disk_full);
    EXPECT_EQ(failure.where(), "C:\\MENU\\!IGM3.BAT");
    EXPECT_EQ(failure.system_text(), "refused");
  }
  // Dropping the writer without a commit must leave no file behind under the name it was created
  // for.
  writer.reset();
  EXPECT_FALSE(files.exists("C:\\MENU\\!IGM3.BAT"));
  EXPECT_EQ(files.content("C:\\LORD\\INFO.1"), "drop");

  // An existing file's failure names it as the tree spells it; what was
  // committed is recorded as the caller named it.
  const auto where = [&](const std::function<void()>& act) -> std::string {
    try {
      act();
    } catch (const Failure& failure) {
      return failure.where();
    }
    return "no failure";
  };
  EXPECT_EQ(where([&] { files.create("C:\\LORD\\info.1"); }), "C:\\LORD\\INFO.1");
  // write_file creates first and writes second. Letting one operation more than the present count
  // go through therefore passes the create and fails the write.
  files.fail_operation(files.operations() + 1, FailureKind::disk_full);
  EXPECT_EQ(where([&] { files.write_file("C:\\MENU\\!igm2.bat", "y"); }), "C:\\MENU\\!IGM2.BAT");
  // The directory is named as the tree spells it, but the drive letter stays as the caller gave
  // it.
  EXPECT_EQ(where([&] { files.read_file("c:\\menu"); }), "c:\\MENU");
  // The injected failure was spent on its one operation, so the same write goes through now.
  files.write_file("C:\\MENU\\!igm2.bat", "z");
  EXPECT_EQ(files.committed().back(), "C:\\MENU\\!igm2.bat");
  EXPECT_EQ(files.content("C:\\MENU\\!IGM2.BAT"), "z");
}

TEST(MemoryFileSystem, RemovingFindsTheFileAsDosDoesAndAMissingOneIsNoFailure) {
  MemoryFileSystem files;
  files.put("C:\\MENU\\!IGM1.BAT", "CALL X\r\n");
  // The second name finds the file already gone and the third has no directory either; neither may
  // raise a failure.
  for (const char* name : {"c:\\menu\\!igm1.bat", "C:\\MENU\\!IGM1.BAT", "C:\\NOPE\\X"}) {
    EXPECT_EQ(failure_of([&] { files.remove_file(name); }), std::nullopt) << name;
  }
  EXPECT_FALSE(files.exists("C:\\MENU\\!IGM1.BAT"));
  // Each request is recorded in the caller's spelling, including the two that had nothing to
  // remove.
  EXPECT_EQ(files.removed(), (std::vector<std::string>{"c:\\menu\\!igm1.bat", "C:\\MENU\\!IGM1.BAT",
                                                       "C:\\NOPE\\X"}));
}

TEST(MemoryFileSystem, OneLockForEverySpellingOfAName) {
  MemoryFileSystem files;
  files.put("C:\\LORD\\3rdparty.dat", "pair");
  {
    // The lock lasts as long as this object, so the braces bound it. It is taken under a spelling
    // that differs from the file's, and the read and the write use two more.
    const auto held = files.lock("C:\\LORD\\3RDPARTY.DAT");
    files.read_file("c:\\lord\\3rdparty.dat ");
    files.write_file("C:\\LORD\\3rdParty.dat", "pairs");
  }
  // The lock went with the block, so this read must not show up in locked_reads().
  files.read_file("C:\\LORD\\3RDPARTY.DAT");
  EXPECT_EQ(files.locked_reads(), std::vector<std::string>{"c:\\lord\\3rdparty.dat "});
  EXPECT_EQ(files.locked_commits(), std::vector<std::string>{"C:\\LORD\\3rdParty.dat"});
  EXPECT_EQ(failure_of([&] { files.lock("C:\\NOPE\\3RDPARTY.DAT"); }), FailureKind::path_not_found);
}

TEST(MemoryFileSystem, ACaseTwinIsASecondFileThatTheExactSpellingReaches) {
  MemoryFileSystem files;
  files.put("C:\\MENU\\4thparty.dat", "list");
  files.put_case_twin("C:\\MENU\\4THPARTY.DAT");
  // Twins come as one group, in byte order: T (0x54) sorts before t (0x74).
  EXPECT_EQ(files.case_twins("C:\\MENU\\"),
            (std::vector<std::vector<std::string>>{{"4THPARTY.DAT", "4thparty.dat"}}));
  files.write_file("C:\\MENU\\4THPARTY.DAT", "upper");
  EXPECT_EQ(files.content("C:\\MENU\\4thparty.dat"), "list");
  // The directory is found in lower case all the same; the exact spelling of the last component
  // picks the twin.
  EXPECT_EQ(files.content("c:\\menu\\4THPARTY.DAT"), "upper");
  EXPECT_TRUE(files.case_twins("C:\\LORD\\").empty());
}

TEST(MemoryFileSystem, DrivesAreMappedUntilUnmapped) {
  MemoryFileSystem files;
  files.put("L:\\LORD\\INFO.1", "drop");
  EXPECT_EQ(files.unmapped_drive("L:\\LORD\\INFO.1"), std::nullopt);
  files.unmap_drive('l');
  // The letter comes back in upper case, however the name or the unmap_drive call spelt it.
  EXPECT_EQ(files.unmapped_drive("l:\\LORD\\INFO.1"), 'L');
  EXPECT_EQ(files.unmapped_drive("\\LORD\\INFO.1"), std::nullopt);
  for (const std::function<void()>& use : std::vector<std::function<void()>>{
           [&] { files.read_file("L:\\LORD\\INFO.1"); },
           [&] { files.probe("L:\\LORD\\INFO.1"); },
           [&] { files.create("L:\\LORD\\INFO.1"); },
       }) {
    EXPECT_EQ(failure_of(use), FailureKind::path_not_found);
  }
  // Unmapping only hid the file: once L stands for /L again, the content put there at the start is
  // back.
  files.map_drive('L', "/L");
  EXPECT_EQ(files.read_file("L:\\LORD\\INFO.1"), "drop");
}

}  // namespace
}  // namespace vantorix::testing
