// The bench a door unit test runs a visit on: every double the door sees,
// and an installed board in memory for node 3 (configuration, drop file, a
// module list of three entries). A test changes what it tests and runs the
// visit; the door's own tests run it, the door being above this layer.
#pragma once

#include <string>

#include "testing/board_names.h"
#include "testing/clock_waiter.h"
#include "testing/drop_file.h"
#include "testing/memory_file_system.h"
#include "testing/recorded_console.h"
#include "testing/recorded_log.h"
#include "testing/recorded_remote_line.h"
#include "testing/settable_clock.h"

namespace vantorix::testing {

// The launch batch of node 3, and what it holds when the visit picked none.
inline const std::string kLaunchBatch = kProgramDir + "!IGM3.BAT";
inline const std::string kReturnBatch = "CD C:\\DOORS\\MENU\\.\r\n";

// Entries "CMD<i> *" / "Module <i>" for i from 1 to `count`, CR LF ended.
std::string numbered_modules(int count);

class VisitBench {
 public:
  // The board as above, `drop` as node 3's drop file; the clock at
  // 12:00:00.30.
  explicit VisitBench(const DropFile& drop = {});
  VisitBench(const VisitBench&) = delete;
  VisitBench& operator=(const VisitBench&) = delete;

  MemoryFileSystem files;
  RecordedConsole console;
  SettableClock clock;
  RecordedRemoteLine line;
  ClockWaiter waiter{clock};
  RecordedLog log;
};

}  // namespace vantorix::testing
