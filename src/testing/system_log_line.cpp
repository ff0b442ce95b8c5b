/*
 * Matches the head of a log line from the left, cutting off each part once it fits: priority,
 * optional time, then tag with process id. The first mismatch gives nullopt. An empty string
 * therefore means a matching head with no text after it.
 */
#include "testing/system_log_line.h"

#include <array>
#include <cctype>

namespace vantorix::testing {

namespace {

constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The cast matters because isdigit is undefined for negative char values.
bool digit(char c) {
  return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

// "Mmm dd hh:mm:ss", the day padded with a blank.
bool is_time(std::string_view text) {
  // The fixed indexes below rely on this length.
  if (text.size() != 15) return false;
  bool month = false;
  for (const std::string_view name : kMonths) month = month || text.substr(0, 3) == name;
  // A blank counts as zero tens, so " 5" gives 5; non-digits give a meaningless number, which the
  // digit tests below reject.
  const int day = (text[4] == ' ' ? 0 : text[4] - '0') * 10 + (text[5] - '0');
  return month && text[3] == ' ' && (text[4] == ' ' || digit(text[4])) && digit(text[5]) &&
         day >= 1 && day <= 31 && text[6] == ' ' && digit(text[7]) && digit(text[8]) &&
         text[9] == ':' && digit(text[10]) && digit(text[11]) && text[12] == ':' &&
         digit(text[13]) && digit(text[14]) && (text[7] - '0') * 10 + (text[8] - '0') < 24 &&
         text[10] < '6' && text[13] <= '6';
}

}  // namespace

std::optional<std::string> system_log_text(std::string_view line, int priority, long pid,
                                           bool with_time) {
  std::string head = "<";
  head += std::to_string(priority);
  head += '>';
  if (!line.starts_with(head)) return std::nullopt;
  line.remove_prefix(head.size());
  if (with_time) {
    // The size test must come first to keep line[15] in range.
    if (line.size() < 16 || !is_time(line.substr(0, 15)) || line[15] != ' ') return std::nullopt;
    line.remove_prefix(16);
  }
  const std::string tag = "vantorix[" + std::to_string(pid) + "]: ";
  if (!line.starts_with(tag)) return std::nullopt;
  line.remove_prefix(tag.size());
  return std::string(line);
}

}  // namespace vantorix::testing
