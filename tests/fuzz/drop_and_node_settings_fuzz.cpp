// Fuzz target: the drop file and the node settings file read from arbitrary
// content through the file services.
//
// The drop file gives its first 14 lines or fails, and its 15-line rewrite
// reads back the same; the node settings are the numbers read in order, each
// either read or left at its default, and reading them never fails.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "core/failure.h"
#include "core/files.h"
#include "core/text_conventions.h"
#include "testing/memory_file_system.h"

namespace vantorix {
namespace {

constexpr std::string_view kDropFile = "C:\\LORD\\info.3";
constexpr std::string_view kSettingsFile = "C:\\DOORS\\MENU\\vantorix.003";

// Aborting, where an assert could be compiled out, makes libFuzzer stop and keep the input that
// broke the property.
void require(bool holds, const char* property) {
  if (holds) return;
  std::fprintf(stderr, "broken property: %s\n", property);
  std::abort();
}

// This is the model for both the line count and the line texts, so it splits with the same
// LineReader the project offers rather than by a rule of its own.
std::vector<std::string> lines_of(const std::string& content) {
  std::vector<std::string> lines;
  LineReader reader(content);
  while (!reader.at_end()) lines.push_back(reader.read_line());
  return lines;
}

// Gives nullopt when the read holds no content. A failure has to come back as that value: an
// exception of the standard kind ends the run here. The lines are copied out because content()
// gives a pointer, and `read` ends with this function.
std::optional<DropLines> read_drop(testing::MemoryFileSystem& files) {
  try {
    const FileRead<DropLines> read = read_drop_file(files, kDropFile);
    if (const DropLines* lines = read.content()) return *lines;
    return std::nullopt;
  } catch (const std::exception& other) {
    std::fprintf(stderr, "unexpected exception: %s\n", other.what());
    std::abort();
  }
}

void check_drop_file(const std::string& content) {
  testing::MemoryFileSystem files;
  require(!read_drop(files).has_value(), "a missing drop file is a failure");

  files.put(kDropFile, content);
  const std::vector<std::string> lines = lines_of(content);
  const std::optional<DropLines> drop = read_drop(files);
  // With 13 lines there must be no result, with 14 or more there must be one.
  require(drop.has_value() == (lines.size() >= kDropLinesRead),
          "the drop file fails exactly when it has fewer than 14 lines");
  if (!drop) return;
  // DropLines is indexed by line number, so slot 0 stands for no line, and slot 15 is the line
  // that is written but not read.
  require((*drop)[0].empty() && (*drop)[kDropLinesWritten].empty(), "only lines 1 to 14 are held");
  for (int line = 1; line <= kDropLinesRead; ++line) {
    // The held lines count from 1 and the model from 0: slot 14 is compared with lines[13].
    require((*drop)[line] == lines[line - 1], "lines 1 to 14 are held as read");
  }

  const std::vector<std::string> rewritten = drop_file_lines(*drop);
  require(
      rewritten.size() == static_cast<std::size_t>(kDropLinesWritten) && rewritten.back().empty(),
      "the rewrite has 15 lines, the last one empty");
  // This replaces the fuzzed content under the same name, so the read below sees the rewrite
  // alone.
  write_lines(files, kDropFile, rewritten);
  std::string expected;
  for (const std::string& line : rewritten) append_line(expected, line);
  require(files.content(kDropFile) == expected, "the rewrite is its lines, each ended by CR LF");

  const std::optional<DropLines> again = read_drop(files);
  require(again.has_value() && *again == *drop, "the rewritten drop file reads back the same");
}

// The first read comes before any file is put, so it shows the defaults; the second is compared
// with a model that reads the same content.
void check_node_settings(const std::string& content) {
  testing::MemoryFileSystem files;
  LineSettings settings;
  const LineSettings defaults;
  try {
    settings = read_node_settings(files, kSettingsFile).settings;
  } catch (const std::exception&) {
    require(false, "a missing node settings file keeps the defaults");
  }
  require(settings.irq == defaults.irq && settings.word_length == defaults.word_length &&
              settings.parity == defaults.parity && settings.stop_bits == defaults.stop_bits &&
              settings.handshake == defaults.handshake,
          "a missing node settings file keeps the defaults");

  files.put(kSettingsFile, content);
  try {
    settings = read_node_settings(files, kSettingsFile).settings;
  } catch (const std::exception&) {
    require(false, "a node settings file that cannot be read keeps what it read");
  }

  // The five numbers in order; the first read that fails leaves it and every
  // later setting at its default.
  LineSettings expected;
  // The order of these pointers is the order of the numbers in the file, and the loop below relies
  // on it.
  std::int16_t* const fields[] = {&expected.irq, &expected.word_length, &expected.parity,
                                  &expected.stop_bits, &expected.handshake};
  LineReader reader(content);
  // A read can fail by giving no number or by throwing Failure, and both end the loop with the
  // earlier fields kept. If the third read fails, irq and word_length hold the file's numbers
  // while parity, stop_bits and handshake stay at their defaults.
  try {
    for (std::int16_t* field : fields) {
      const std::optional<std::int16_t> number = reader.read_whole();
      if (!number) break;
      *field = *number;
    }
  } catch (const Failure&) {
  }
  require(settings.irq == expected.irq, "the IRQ is the first number or the default");
  require(settings.word_length == expected.word_length,
          "the word length is the second number or the default");
  require(settings.parity == expected.parity, "the parity is the third number or the default");
  require(settings.stop_bits == expected.stop_bits,
          "the stop bits are the fourth number or the default");
  require(settings.handshake == expected.handshake,
          "the handshake is the fifth number or the default");
}

int fuzz_one(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  // The settings text must be taken first, at most 256 characters, because the drop file then
  // takes every byte left.
  const std::string settings = input.ConsumeRandomLengthString(256);
  const std::string drop = input.ConsumeRemainingBytesAsString();
  check_node_settings(settings);
  check_drop_file(drop);
  return 0;
}

}  // namespace
}  // namespace vantorix

// libFuzzer looks this function up by its unmangled C name and calls it many times in one process,
// so each check builds its own file system.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return vantorix::fuzz_one(data, size);
}
