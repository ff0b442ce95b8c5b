// The visit's readers against files far larger than any the program writes,
// on a real file system: each file over the size limit is refused as an
// unreadable one is, with the visit's fallback for that file and a log line
// that tells the size; a file right at the limit is read.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "door/visit.h"
#include "posix/file_system_posix.h"
#include "testing/drop_file.h"
#include "testing/visit_bench.h"

namespace vantorix {
namespace {

using testing::crlf_lines;

// 2147483648 bytes, one more than a signed 32-bit size can hold. The 1 is made an off_t before the
// shift because the result would not fit an int.
constexpr off_t kHuge = off_t{1} << 31;
constexpr auto kJustOver = static_cast<off_t>(kMostFileBytes) + 1;

// Lays out a small drive C: under a temporary directory, with the program in c/menu and the game
// in c/lord, and runs whole visits on it. Each test starts from files that make a working visit
// for node 3 with one module.
class OversizedFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this has to be an array that can be changed.
    char pattern[] = "/tmp/vantorix-big-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    ASSERT_EQ(std::system(("mkdir -p " + root_ + "/c/menu " + root_ + "/c/lord").c_str()), 0);
    char* cwd = ::getcwd(nullptr, 0);
    old_cwd_ = cwd;
    std::free(cwd);
    // The configuration is opened by its bare name, so the visit finds it only from the program
    // directory.
    ASSERT_EQ(::chdir((root_ + "/c/menu").c_str()), 0);
    put("c/menu/vantorix.cfg", "C:\\MENU\\\r\nC:\\LORD\\\r\n");
    put("c/lord/info.3", testing::DropFile{.graphics = "0"}.text());
    put("c/menu/4thparty.dat", crlf_lines({"CMD1 *", "Module 1"}));
  }
  void TearDown() override {
    // Leaves the temporary tree before it is deleted; the process would otherwise stand in a
    // directory that no longer exists.
    EXPECT_EQ(::chdir(old_cwd_.c_str()), 0);
    EXPECT_EQ(std::system(("rm -rf '" + root_ + "'").c_str()), 0);
  }

  void put(const std::string& relative, const std::string& content) {
    std::ofstream(root_ + "/" + relative, std::ios::binary) << content;
  }
  // Cutting to 0 first drops the old content, and growing the file again leaves a hole that reads
  // as zeros, so 2 GiB takes hardly any disk space. The file must exist already, as truncate
  // creates none.
  void make_sparse(const std::string& relative, off_t size) {
    ASSERT_EQ(::truncate((root_ + "/" + relative).c_str(), 0), 0);
    ASSERT_EQ(::truncate((root_ + "/" + relative).c_str(), size), 0);
  }
  std::string content(const std::string& relative) const {
    std::ifstream in(root_ + "/" + relative, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  struct Visit {
    std::string screen;
    std::string plain_screen;
    bool line_opened = false;
    std::vector<std::string> log;
  };
  // Only the variable for drive C: is answered, so the rest of the real environment cannot sway
  // the visit.
  Visit visit() {
    const std::string drive = root_ + "/c";
    PosixFileSystem files([drive](std::string_view name) -> std::optional<std::string> {
      if (name == "VANTORIX_DRIVE_C") return drive;
      return std::nullopt;
    });
    // The bench's doubles, on the real file system in place of its own.
    testing::VisitBench bench;
    // Quits from the menu, if the visit gets that far.
    bench.line.queue_bytes("Q");
    DoorPlatform platform{bench.console, files, bench.clock, bench.line, bench.waiter, bench.log};
    run_door(read_visit_files("3", platform.files), platform);
    return {bench.console.coloured_transcript(), bench.console.transcript(),
            bench.line.opened().has_value(), bench.log.lines()};
  }

  std::string root_;
  std::string old_cwd_;
};

// Both texts must be in the same line: what failed at its start, and the size anywhere after or
// within it.
bool logged(const std::vector<std::string>& log, const std::string& start,
            const std::string& size_text) {
  for (const std::string& line : log) {
    if (line.starts_with(start) && line.find(size_text) != std::string::npos) return true;
  }
  return false;
}

std::string holds(off_t size) {
  return "(the file holds " + std::to_string(size) +
         " bytes, more than the 1048576 the program reads)";
}

// `line_opened` tells how far the visit came: the configuration and drop file are needed before
// the line is opened, the module list only after it.
struct Row {
  const char* file;
  off_t size;
  std::string screen_end;
  bool line_opened;
  std::string logged_as;
};

TEST_F(OversizedFiles, EachReaderRefusesAFileOverTheLimitAndLogsItsSize) {
  const std::string never_installed = "\f{10}Vantorix was never installed!\n";
  const Row rows[] = {
      {"c/menu/vantorix.cfg", kHuge, never_installed, false,
       "error: node 3: configuration unreadable: "},
      {"c/menu/vantorix.cfg", kJustOver, never_installed, false,
       "error: node 3: configuration unreadable: "},
      {"c/lord/info.3", kHuge, "\f{10}C:\\LORD\\info.3 not found!\n", false,
       "error: node 3: drop file unreadable: "},
      {"c/menu/4thparty.dat", kHuge, never_installed, true,
       "error: node 3: module list unreadable: "},
      {"c/menu/4thparty.dat", kJustOver, never_installed, true,
       "error: node 3: module list unreadable: "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.file) + " of " + std::to_string(row.size));
    // Each row spoils one file and puts its content back at the end, so the next row fails for its
    // own file alone.
    const std::string kept = content(row.file);
    make_sparse(row.file, row.size);
    const Visit result = visit();
    EXPECT_TRUE(result.screen.ends_with(row.screen_end)) << result.screen;
    EXPECT_EQ(result.line_opened, row.line_opened);
    EXPECT_TRUE(logged(result.log, row.logged_as, holds(row.size)))
        << ::testing::PrintToString(result.log);
    put(row.file, kept);
  }
}

TEST_F(OversizedFiles, HugeNodeSettingsKeepTheDefaultsAndAreLogged) {
  // make_sparse needs a file to resize, and SetUp writes no node settings.
  put("c/menu/vantorix.003", "");
  make_sparse("c/menu/vantorix.003", kHuge);
  const Visit result = visit();
  EXPECT_TRUE(result.line_opened);
  // Unlike the other files, these settings have a fallback: the visit goes on to a working menu
  // and only the log tells of the refusal.
  EXPECT_NE(result.plain_screen.find("(1) Module 1"), std::string::npos) << result.plain_screen;
  EXPECT_TRUE(
      logged(result.log, "error: node 3: node settings unreadable, defaults kept: ", holds(kHuge)))
      << ::testing::PrintToString(result.log);
}

TEST_F(OversizedFiles, AModuleListOfExactlyTheLimitIsRead) {
  const std::string pair = crlf_lines({"CMD1 *", "Module 1"});
  // A comment line fills the list up to the limit. The 3 bytes subtracted besides the pair are the
  // semicolon and the CR LF that ends the line.
  const std::string list = ";" + std::string(kMostFileBytes - pair.size() - 3, '-') + "\r\n" + pair;
  ASSERT_EQ(list.size(), kMostFileBytes);
  put("c/menu/4thparty.dat", list);
  const Visit result = visit();
  EXPECT_NE(result.plain_screen.find("(1) Module 1"), std::string::npos) << result.plain_screen;
  // The filler must not count as a module, so the menu has no second entry.
  EXPECT_EQ(result.plain_screen.find("(2)"), std::string::npos) << result.plain_screen;
  EXPECT_EQ(content("c/menu/!IGM3.BAT"), "CD C:\\MENU\\.\r\n");
}

}  // namespace
}  // namespace vantorix
