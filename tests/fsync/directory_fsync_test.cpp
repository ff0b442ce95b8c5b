// The POSIX file layer when the flush of a directory fails: a write or a
// removal is done only once the directory that names it is on the disk, so
// that failure is the operation's failure, as the file's own flush is.
//
// No file system at hand fails a directory's flush on request, so this one
// test program is linked with fsync wrapped (-Wl,--wrap=fsync): the wrapper
// fails it for directories while a test asks. The program itself is built
// without it.
#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "core/failure.h"
#include "posix/file_system_posix.h"

namespace {
bool fail_directory_flushes = false;
}  // namespace

extern "C" int __real_fsync(int fd);
extern "C" int __wrap_fsync(int fd) {
  struct stat status{};
  if (fail_directory_flushes && ::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
    errno = EIO;
    return -1;
  }
  return __real_fsync(fd);
}

namespace vantorix {
namespace {

namespace fs = std::filesystem;

class DirectoryFlush : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vantorix-fsync-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    fs::create_directories(root_ + "/menu");
  }
  void TearDown() override {
    fail_directory_flushes = false;
    fs::remove_all(root_);
  }
  PosixFileSystem files() const {
    const std::string drive = root_;
    return PosixFileSystem([drive](std::string_view name) -> std::optional<std::string> {
      if (name == "VANTORIX_DRIVE_C") return drive;
      return std::nullopt;
    });
  }
  std::string content(const std::string& relative) const {
    std::ifstream in(root_ + "/" + relative, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  int entries() const {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(root_ + "/menu")) ++count;
    return count;
  }

  std::string root_;
};

std::optional<Failure> failure_in(const std::function<void()>& action) {
  try {
    action();
  } catch (const Failure& failure) {
    return failure;
  }
  return std::nullopt;
}

TEST_F(DirectoryFlush, AFailedFlushOfTheDirectoryIsTheWritesFailure) {
  auto files = this->files();
  files.write_file("C:\\MENU\\VANTORIX.CFG", "old\r\n");
  fail_directory_flushes = true;
  const auto failure = failure_in([&] { files.write_file("C:\\MENU\\VANTORIX.CFG", "new\r\n"); });
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->kind(), FailureKind::device_io);
  EXPECT_EQ(failure->where(), "C:\\MENU\\VANTORIX.CFG");
  // The rename was made; only its lasting is in doubt. No temporary file.
  EXPECT_EQ(content("menu/VANTORIX.CFG"), "new\r\n");
  EXPECT_EQ(entries(), 1);
}

TEST_F(DirectoryFlush, AFailedFlushOfTheDirectoryIsTheRemovalsFailure) {
  auto files = this->files();
  files.write_file("C:\\MENU\\!IGMRUN!.BAT", "CD\r\n");
  fail_directory_flushes = true;
  const auto failure = failure_in([&] { files.remove_file("C:\\MENU\\!IGMRUN!.BAT"); });
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->kind(), FailureKind::device_io);
  EXPECT_EQ(entries(), 0);
}

TEST_F(DirectoryFlush, WithTheFlushesWorkingBothSucceed) {
  auto files = this->files();
  files.write_file("C:\\MENU\\!IGMRUN!.BAT", "CD\r\n");
  files.remove_file("C:\\MENU\\!IGMRUN!.BAT");
  EXPECT_EQ(entries(), 0);
}

}  // namespace
}  // namespace vantorix
