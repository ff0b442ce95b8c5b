/*
 * Sets up the bench's clock and files in the constructor body, once the member doubles exist, with
 * numbered_modules supplying the module list.
 */
#include "testing/visit_bench.h"

#include <vector>

#include "core/files.h"

namespace vantorix::testing {

std::string numbered_modules(int count) {
  std::vector<std::string> texts;
  for (int i = 1; i <= count; ++i) {
    // Two lines per entry: a count of 3 gives six lines.
    texts.push_back("CMD" + std::to_string(i) + " *");
    texts.push_back("Module " + std::to_string(i));
  }
  return crlf_lines(texts);
}

VisitBench::VisitBench(const DropFile& drop) {
  clock.set(12, 0, 0, 30);
  files.put(std::string(kConfigurationFile), crlf_lines({kProgramDir, kGameDir}));
  files.put(kGameDir + "info.3", drop.text());
  files.put(kModuleList, numbered_modules(3));
}

}  // namespace vantorix::testing
