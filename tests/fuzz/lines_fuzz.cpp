// Fuzz target: reading lines and whole numbers out of a file's bytes.
//
// A simple model of the reading rules walks the same bytes beside the
// LineReader: every line, every number, every end test and every failure
// must agree, each read must make progress, no line holds a line-end byte,
// and lines free of line-end bytes come back unchanged after being written,
// and also when each is ended by a LF alone, as Linux editors write them.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/failure.h"
#include "core/file_system.h"
#include "core/text_conventions.h"

namespace vantorix {
namespace {

constexpr char kNul = 0;
constexpr char kLineFeed = 10;
constexpr char kReturn = 13;
constexpr char kEndMark = 26;

void require(bool holds, const char* property) {
  if (holds) return;
  std::fprintf(stderr, "broken property: %s\n", property);
  std::abort();
}

// The reading rules over the raw bytes: NUL bytes count as absent wherever
// they stand, a byte 26 ends the data.
class ReadingModel {
 public:
  explicit ReadingModel(std::string_view bytes) : bytes_(bytes) {}

  bool at_end() const {
    const std::size_t next = skip_nul(position_);
    return next >= bytes_.size() || bytes_[next] == kEndMark;
  }

  // nullopt: the read fails because no byte is left.
  std::optional<std::string> read_line() {
    if (at_end()) return std::nullopt;
    std::string line;
    while (!at_end()) {
      position_ = skip_nul(position_);
      const char c = bytes_[position_];
      if (c == kReturn || c == kLineFeed) {
        take_line_end();
        return line;
      }
      line += c;
      ++position_;
    }
    return line;
  }

  enum class WholeResult { value, past_end, overflow };
  WholeResult read_whole(std::int16_t& value) {
    skip_blanks();
    if (at_end()) return WholeResult::past_end;
    std::string item;
    while (!at_end()) {
      position_ = skip_nul(position_);
      const char c = bytes_[position_];
      if (c == ' ' || c == ',' || c == kReturn || c == kLineFeed) break;
      item += c;
      ++position_;
    }
    skip_blanks();
    if (!at_end()) {
      position_ = skip_nul(position_);
      if (bytes_[position_] == ',') {
        ++position_;
      } else {
        take_line_end();
      }
    }
    const double rounded = std::nearbyint(numeric_value(item));
    if (!(rounded >= -32768 && rounded <= 32767)) return WholeResult::overflow;
    value = static_cast<std::int16_t>(rounded);
    return WholeResult::value;
  }

 private:
  std::size_t skip_nul(std::size_t from) const {
    while (from < bytes_.size() && bytes_[from] == kNul) ++from;
    return from;
  }
  // CR LF (NULs between them are nothing), a CR alone or a LF alone; at the
  // next byte that counts, which the caller has moved to.
  void take_line_end() {
    const char c = bytes_[position_];
    if (c != kReturn && c != kLineFeed) return;
    ++position_;
    if (c == kReturn) {
      const std::size_t after = skip_nul(position_);
      if (after < bytes_.size() && bytes_[after] == kLineFeed) position_ = after + 1;
    }
  }
  void skip_blanks() {
    for (;;) {
      const std::size_t next = skip_nul(position_);
      if (next >= bytes_.size() || bytes_[next] != ' ') return;
      position_ = next + 1;
    }
  }

  std::string_view bytes_;
  std::size_t position_ = 0;
};

bool line_is_clean(const std::string& line) {
  for (char c : line) {
    if (c == kNul || c == kEndMark || c == kReturn || c == kLineFeed) return false;
  }
  return true;
}

class StringWriter : public FileWriter {
 public:
  void write(std::string_view bytes) override { content += bytes; }
  void commit() override {}
  std::string content;
};

// Reads with a mix of read_line and read_whole chosen by `pattern`, checking
// each step against the model.
void check_reading(const std::string& bytes, std::uint64_t pattern) {
  LineReader reader(bytes);
  ReadingModel model(bytes);
  // Every successful read takes at least one byte, so this many steps reach
  // the end; one more checks that the end holds.
  const std::size_t most_steps = bytes.size() + 2;
  for (std::size_t step = 0; step < most_steps; ++step) {
    require(reader.at_end() == model.at_end(),
            "at_end is true exactly when no byte is left or the next is 26");
    const bool whole = (pattern >> (step % 64)) & 1;
    if (!whole) {
      const std::optional<std::string> expected = model.read_line();
      try {
        const std::string line = reader.read_line();
        require(expected.has_value(), "read_line fails when no byte is left");
        require(line_is_clean(line), "a line holds no NUL, no 26, no CR and no LF");
        require(line == *expected, "read_line gives the line of the reading rule");
      } catch (const Failure& failure) {
        require(!expected.has_value(), "read_line fails only when no byte is left");
        require(failure.kind() == FailureKind::input_past_end, "read_line fails as past end");
        return;
      }
    } else {
      std::int16_t expected = 0;
      const ReadingModel::WholeResult result = model.read_whole(expected);
      try {
        const std::optional<std::int16_t> value = reader.read_whole();
        if (!value) {
          require(result == ReadingModel::WholeResult::past_end,
                  "read_whole answers nothing only past the last item");
          return;
        }
        require(result == ReadingModel::WholeResult::value, "read_whole fails when it should");
        require(*value == expected, "read_whole gives the item's whole number");
      } catch (const Failure& failure) {
        require(result == ReadingModel::WholeResult::overflow,
                "read_whole fails only when it should");
        require(failure.kind() == FailureKind::overflow, "read_whole out of range is overflow");
        return;
      }
    }
  }
  require(reader.at_end(), "reading reaches the end");
}

// Lines free of CR, LF, NUL and 26, written and read back.
void check_round_trip(std::string_view text) {
  std::vector<std::string> lines(1);
  for (char c : text) {
    if (c == kReturn || c == kLineFeed || c == kNul || c == kEndMark) {
      lines.emplace_back();
    } else {
      lines.back() += c;
    }
  }
  std::string content;
  StringWriter writer;
  for (const std::string& line : lines) {
    append_line(content, line);
    write_line(writer, line);
  }
  require(writer.content == content, "write_line and append_line write the same bytes");
  require(content.size() == text.size() + lines.size() * 2 - (lines.size() - 1),
          "each line is its bytes and CR LF");

  LineReader reader(content);
  for (const std::string& line : lines) {
    require(!reader.at_end(), "a written line is there to read");
    require(reader.read_line() == line, "a written line reads back unchanged");
  }
  require(reader.at_end(), "after the last written line the data has ended");

  std::string linux_content;
  for (const std::string& line : lines) linux_content += line + kLineFeed;
  LineReader linux_reader(linux_content);
  for (const std::string& line : lines) {
    require(!linux_reader.at_end(), "a line ended by a LF is there to read");
    require(linux_reader.read_line() == line, "a line ended by a LF reads back unchanged");
  }
  require(linux_reader.at_end(), "after the last LF-ended line the data has ended");
}

int fuzz_one(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::uint64_t pattern = input.ConsumeIntegral<std::uint64_t>();
  const std::string bytes = input.ConsumeRemainingBytesAsString();
  check_reading(bytes, 0);
  check_reading(bytes, ~std::uint64_t{0});
  check_reading(bytes, pattern);
  check_round_trip(bytes);
  return 0;
}

}  // namespace
}  // namespace vantorix

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return vantorix::fuzz_one(data, size);
}
