#include "app/program.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "core/files.h"
#include "door/visit.h"

namespace vantorix {
namespace {

// Where the visit's local screen goes: off the standard streams only when
// they are the player's, judged by the port the drop file named, or, where
// the visit stops before it knows its port, by any port on them.
TEST(PlayerOnStandardStreams, ByThePortReadOrAnyPortWhenNoneWasRead) {
  const std::optional<const char*> unknown;
  const struct {
    const char* what;
    std::vector<const char*> environment;
    std::optional<const char*> drop_port;  // none: the drop file was not read
    bool player_on_streams;
  } cases[] = {
      {"the port read is on them", {"VANTORIX_COM1=stdio"}, "1", true},
      {"another port is", {"VANTORIX_COM2=stdio"}, "1", false},
      {"port 0 has no line", {"VANTORIX_COM1=stdio"}, "0", false},
      {"the port read is a device",
       {"VANTORIX_COM1=/dev/ttyS0", "VANTORIX_COM2=stdio"},
       "1",
       false},
      {"the first entry of a name counts",
       {"VANTORIX_COM1=stdio", "VANTORIX_COM1=/dev/ttyS0"},
       "1",
       true},
      {"no port read, one on them", {"PATH=/bin", "VANTORIX_COM4=stdio"}, unknown, true},
      {"no port read, none on them", {"PATH=/bin", "VANTORIX_COM1=/dev/ttyS0"}, unknown, false},
      {"nothing mapped", {}, "1", false},
  };
  for (auto test : cases) {
    SCOPED_TRACE(test.what);
    test.environment.push_back(nullptr);
    VisitFiles visit_files;
    if (test.drop_port) {
      DropLines drop{};
      drop[kDropPortLine] = *test.drop_port;
      visit_files.drop_file.make([&] { return FileRead<DropLines>(drop); });
    }
    EXPECT_EQ(player_on_standard_streams(visit_files, test.environment.data()),
              test.player_on_streams);
  }
}

}  // namespace
}  // namespace vantorix
