// Fuzz target: putting the entry pair into the host module list and taking
// it out again, on arbitrary list content and program directories.
//
// After the append the list reads as its own lines followed by exactly the
// two entry lines, whatever line ends (CR LF, CR, LF alone) it used; the
// removal drops only each entry line and the line right after it; removing
// what was just appended gives the list back; and the pair is found (and
// every entry line counted) exactly where a plain scan of the lines says.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/files.h"
#include "core/text_conventions.h"

namespace vantorix {
namespace {

constexpr char kEndMark = 26;
// Appending looks for the end mark only this far back from the end.
constexpr std::size_t kEndMarkSearch = 128;
// The check of dropped lines takes time in lines times lines kept.
constexpr std::size_t kMostLinesCompared = 1000;

void require(bool holds, const char* property) {
  if (holds) return;
  std::fprintf(stderr, "broken property: %s\n", property);
  std::abort();
}

std::vector<std::string> lines_of(std::string_view content) {
  std::vector<std::string> lines;
  LineReader reader{std::string(content)};
  while (!reader.at_end()) lines.push_back(reader.read_line());
  return lines;
}

// The removal rule: a line equal to the entry text goes, and so does the
// line after it, unexamined.
std::vector<std::string> model_without_entry(const std::vector<std::string>& lines,
                                             const std::string& entry) {
  std::vector<std::string> kept;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] == entry) {
      ++i;
      continue;
    }
    kept.push_back(lines[i]);
  }
  return kept;
}

// Whether `kept` can be had from `lines` by dropping only entry lines and
// lines right after one, the kept lines in their order. reachable[k]: the
// lines so far can give the first k kept lines.
bool drops_only_entries(const std::vector<std::string>& lines, const std::vector<std::string>& kept,
                        const std::string& entry) {
  std::vector<char> reachable(kept.size() + 1, 0);
  reachable[0] = 1;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const bool droppable = lines[i] == entry || (i > 0 && lines[i - 1] == entry);
    std::vector<char> next(kept.size() + 1, 0);
    for (std::size_t k = 0; k <= kept.size(); ++k) {
      if (!reachable[k]) continue;
      if (droppable) next[k] = 1;
      if (k < kept.size() && kept[k] == lines[i]) next[k + 1] = 1;
    }
    reachable = std::move(next);
  }
  return reachable[kept.size()] != 0;
}

// An end mark before the stretch that appending searches hides everything
// appended after it from every reader, by the DOS rule itself.
bool append_is_hidden(std::string_view list) {
  const std::size_t search_from = list.size() > kEndMarkSearch ? list.size() - kEndMarkSearch : 0;
  const std::size_t first_mark = list.find(kEndMark);
  return first_mark < search_from;
}

int fuzz_one(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  // The program directory is a line of the configuration file: it holds no
  // CR, LF, NUL or end mark.
  std::string program_dir = input.ConsumeRandomLengthString(64);
  std::erase_if(program_dir,
                [](char c) { return c == '\r' || c == '\n' || c == '\0' || c == kEndMark; });
  const std::string list = input.ConsumeRemainingBytesAsString();
  const std::string entry = entry_text(program_dir);
  require(entry == "CALL " + program_dir + "VANTORIX.BAT *", "the entry text");

  const std::vector<std::string> own_lines = lines_of(list);

  // Taking the entry out.
  const std::vector<std::string> kept = lines_without_entry(list, program_dir);
  if (own_lines.size() <= kMostLinesCompared) {
    require(drops_only_entries(own_lines, kept, entry),
            "removal drops only entry lines and the line right after one");
  }
  require(std::find(kept.begin(), kept.end(), entry) == kept.end(), "no entry line is left");
  require(kept == model_without_entry(own_lines, entry), "removal follows the removal rule");

  // Finding the pair and counting its lines.
  std::vector<int> model_entry_lines;
  bool model_holds = false;
  for (std::size_t i = 0; i < own_lines.size(); ++i) {
    if (own_lines[i] != entry) continue;
    model_entry_lines.push_back(static_cast<int>(i) + 1);
    if (i + 1 < own_lines.size() && own_lines[i + 1] == kEntryMenuText) model_holds = true;
  }
  require(entry_text_lines(list, program_dir) == model_entry_lines,
          "every line equal to the entry text is counted, by its number");
  require(holds_entry_pair(list, program_dir) == model_holds,
          "the pair is found where an entry line has the menu text right after it");

  // Putting the entry in.
  if (append_is_hidden(list)) return 0;
  const std::string appended = append_entry_pair(list, program_dir);
  require(appended.size() >= entry.size() + kEntryMenuText.size() + 4, "the pair is appended");
  const std::vector<std::string> new_lines = lines_of(appended);
  require(new_lines.size() >= 2 && new_lines[new_lines.size() - 2] == entry &&
              new_lines.back() == kEntryMenuText,
          "after the append the list ends with exactly the two entry lines");
  require(appended.size() >= 2 && appended.compare(appended.size() - 2, 2, "\r\n") == 0,
          "the appended menu text ends with CR LF");
  require(holds_entry_pair(appended, program_dir), "an appended pair is found");
  const std::vector<std::string> before(new_lines.begin(), new_lines.end() - 2);
  require(before == own_lines, "the list's own lines stay in front of the entry pair");
  if (kept == own_lines) {
    require(lines_without_entry(appended, program_dir) == own_lines,
            "removing the appended pair gives the list's own lines back");
  }
  return 0;
}

}  // namespace
}  // namespace vantorix

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return vantorix::fuzz_one(data, size);
}
