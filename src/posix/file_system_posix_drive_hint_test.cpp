// Which names lie on a drive with no mapping, as the host file system tells
// it from the environment, and the hint line for them.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "core/file_system.h"
#include "posix/file_system_posix.h"

namespace vantorix {
namespace {

TEST(DriveHint, OnlyForADriveWithoutAMapping) {
  const std::map<std::string, std::string> variables = {{"VANTORIX_DRIVE_C", "/srv/bbs"},
                                                        {"VANTORIX_DRIVE_E", ""}};
  PosixFileSystem files([&variables](std::string_view name) -> std::optional<std::string> {
    const auto found = variables.find(std::string(name));
    if (found == variables.end()) return std::nullopt;
    return found->second;
  });
  struct Case {
    const char* name;
    std::optional<std::string> hint;
  };
  const Case cases[] = {
      {"C:\\LORD\\INFO.3", std::nullopt},
      {"c:\\lord\\info.3", std::nullopt},
      {"D:\\LORD\\INFO.3", "Drive D: is not mapped: set VANTORIX_DRIVE_D to its directory"},
      {"d:lord", "Drive D: is not mapped: set VANTORIX_DRIVE_D to its directory"},
      {"E:\\", "Drive E: is not mapped: set VANTORIX_DRIVE_E to its directory"},
      {"\\LORD\\INFO.3", std::nullopt},
      {"vantorix.cfg", std::nullopt},
      {"1:\\X", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(drive_hint(files, c.name), c.hint) << c.name;
  }
  EXPECT_FALSE(files.current_directory().empty());
}

}  // namespace
}  // namespace vantorix
