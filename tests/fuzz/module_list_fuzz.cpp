// Fuzz target: the module list's pairs read out of arbitrary file content.
//
// The pair rule is walked by a small model over the file's lines; the reader
// must agree with it entry for entry, keep its tables in shape, never take a
// comment line as a value except as the file's very last line, fail only
// by reading past the end, and read the same lines ended by a LF alone as the
// same list.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/failure.h"
#include "core/files.h"
#include "core/text_conventions.h"
#include "testing/memory_file_system.h"

namespace vantorix {
namespace {

constexpr std::size_t kTableSize = kMostModules + 3;
constexpr int kCountStop = kMostModules + 1;

void require(bool holds, const char* property) {
  if (holds) return;
  std::fprintf(stderr, "broken property: %s\n", property);
  std::abort();
}

bool is_comment(std::string_view line) {
  return !line.empty() && line[0] == ';';
}

std::vector<std::string> lines_of(const std::string& content) {
  std::vector<std::string> lines;
  LineReader reader(content);
  while (!reader.at_end()) lines.push_back(reader.read_line());
  return lines;
}

// The model keeps its own copies; the reader's entries are views.
struct ModelList {
  int entry_count = 0;
  std::vector<std::string> command_lines = std::vector<std::string>(kTableSize);
  std::vector<std::string> menu_texts = std::vector<std::string>(kTableSize);
};

bool same_entries(const std::vector<std::string_view>& read,
                  const std::vector<std::string>& modelled) {
  return std::equal(read.begin(), read.end(), modelled.begin(), modelled.end());
}

// nullopt: a menu text would have to be read past the end.
std::optional<ModelList> model_list(const std::vector<std::string>& lines) {
  ModelList list;
  std::size_t next = 0;
  while (next < lines.size()) {
    ++list.entry_count;
    if (list.entry_count == kCountStop) break;
    std::string& command = list.command_lines[list.entry_count];
    command = lines[next++];
    bool file_ended = false;
    for (;;) {
      if (next == lines.size()) {
        file_ended = true;
        break;
      }
      if (!is_comment(command)) break;
      command = lines[next++];
    }
    if (file_ended) break;
    std::string& menu = list.menu_texts[list.entry_count];
    menu = lines[next++];
    while (is_comment(menu)) {
      if (next == lines.size()) return std::nullopt;
      menu = lines[next++];
    }
  }
  return list;
}

void check_shape(const ModuleList& list, const std::vector<std::string>& lines) {
  require(list.entry_count >= 0 && list.entry_count <= kCountStop, "entry_count is 0 to 81");
  require(list.command_lines.size() == kTableSize && list.menu_texts.size() == kTableSize,
          "the tables hold entries 0 to 82");
  const int filled = list.entry_count < kMostModules ? list.entry_count : kMostModules;
  for (std::size_t e = 0; e < kTableSize; ++e) {
    const bool readable = e >= 1 && static_cast<int>(e) <= filled;
    if (!readable) {
      require(list.command_lines[e].empty() && list.menu_texts[e].empty(),
              "entry 0 and entries never read are empty");
    }
    require(!is_comment(list.menu_texts[e]), "no menu text is a comment line");
    if (is_comment(list.command_lines[e])) {
      require(static_cast<int>(e) == list.entry_count && list.menu_texts[e].empty() &&
                  !lines.empty() && lines.back() == list.command_lines[e],
              "a comment is a command line only as the file's last line");
    }
  }
}

int fuzz_one(const std::uint8_t* data, std::size_t size) {
  const std::string content(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> lines = lines_of(content);
  const std::optional<ModelList> expected = model_list(lines);

  std::optional<ModuleList> parsed;
  try {
    parsed = parse_module_list(content);
  } catch (const Failure& failure) {
    require(failure.kind() == FailureKind::input_past_end,
            "the only failure is reading past the end");
  } catch (const std::exception& other) {
    std::fprintf(stderr, "unexpected exception: %s\n", other.what());
    std::abort();
  }
  require(parsed.has_value() == expected.has_value(),
          "the list fails exactly when a menu text runs past the end");
  if (!parsed) return 0;

  check_shape(*parsed, lines);
  require(parsed->entry_count == expected->entry_count, "entry_count follows the pair rule");
  require(same_entries(parsed->command_lines, expected->command_lines),
          "command lines follow the pair rule");
  require(same_entries(parsed->menu_texts, expected->menu_texts),
          "menu texts follow the pair rule");

  // The same lines ended by a LF alone, as a Linux editor saves them, give
  // the same list.
  std::string linux_content;
  for (const std::string& line : lines) linux_content += line + "\n";
  const ModuleList linux_list = parse_module_list(linux_content);
  require(linux_list.entry_count == parsed->entry_count &&
              linux_list.command_lines == parsed->command_lines &&
              linux_list.menu_texts == parsed->menu_texts,
          "a list with LF line ends reads as the same list");

  // Read through the file services, the list is the same.
  testing::MemoryFileSystem files;
  files.put("C:\\DOORS\\MENU\\4thparty.dat", content);
  const FileRead<ModuleList> through_files =
      read_module_list(files, "C:\\DOORS\\MENU\\4thparty.dat");
  require(through_files.content() != nullptr, "a list that parses reads through the files");
  const ModuleList& read = *through_files.content();
  require(read.entry_count == parsed->entry_count && read.command_lines == parsed->command_lines &&
              read.menu_texts == parsed->menu_texts,
          "reading the file gives the parsed list");
  return 0;
}

}  // namespace
}  // namespace vantorix

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return vantorix::fuzz_one(data, size);
}
