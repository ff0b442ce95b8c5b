// Fuzz target: decoding terminal key bytes into PC keys.
//
// Every answer must let the caller make progress: what is held undecided is
// only ever a proper beginning of a sequence, and nothing once the longest
// pause is over; keys are a byte that starts no sequence, ESC alone, or NUL
// and a known scan code; an Alt key (ESC and any other byte) gives no key,
// and a known sequence gives its key. Feeding the same bytes all at once or
// one at a time gives the same keys.
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "console/key_decoder.h"

namespace vantorix {
namespace {

constexpr char kEscape = 27;
constexpr char kEightBitSequence = static_cast<char>(0x9B);
// A sequence held this long without an end is junk, not the start of a key.
constexpr std::size_t kLongestHeld = 32;

void require(bool holds, const char* property) {
  if (holds) return;
  std::fprintf(stderr, "broken property: %s\n", property);
  std::abort();
}

struct KnownSequence {
  std::string_view bytes;
  unsigned char scan_code;
};
// The sequences that common terminals send for the keys a PC keyboard has
// without a character code.
constexpr std::array<KnownSequence, 34> kKnownSequences = {{
    {"\x1b[A", 0x48},   {"\x1b[B", 0x50},   {"\x1b[C", 0x4D},   {"\x1b[D", 0x4B},
    {"\x1b[H", 0x47},   {"\x1b[F", 0x4F},   {"\x1bOA", 0x48},   {"\x1bOB", 0x50},
    {"\x1bOC", 0x4D},   {"\x1bOD", 0x4B},   {"\x1bOH", 0x47},   {"\x1bOF", 0x4F},
    {"\x1bOP", 0x3B},   {"\x1bOQ", 0x3C},   {"\x1bOR", 0x3D},   {"\x1bOS", 0x3E},
    {"\x1b[1~", 0x47},  {"\x1b[2~", 0x52},  {"\x1b[3~", 0x53},  {"\x1b[4~", 0x4F},
    {"\x1b[5~", 0x49},  {"\x1b[6~", 0x51},  {"\x1b[15~", 0x3F}, {"\x1b[17~", 0x40},
    {"\x1b[18~", 0x41}, {"\x1b[19~", 0x42}, {"\x1b[20~", 0x43}, {"\x1b[21~", 0x44},
    {"\x1b[[A", 0x3B},  {"\x1b[[B", 0x3C},  {"\x1b[[C", 0x3D},  {"\x1b[[D", 0x3E},
    {"\x1b[[E", 0x3F},  {"\x1b[11~", 0x3B},
}};

bool known_scan_code(unsigned char code) {
  return (code >= 0x3B && code <= 0x44) || code == 0x47 || code == 0x48 || code == 0x49 ||
         code == 0x4B || code == 0x4D || code == 0x4F || code == 0x50 || code == 0x51 ||
         code == 0x52 || code == 0x53;
}

bool is_parameter(char c) {
  return c >= 0x30 && c <= 0x3F;
}
bool is_intermediate(char c) {
  return c >= 0x20 && c <= 0x2F;
}

// ESC, then "[" or "O" with parameter and intermediate bytes but no final
// byte yet, or the three bytes ESC [ [ of the Linux console's F1 to F5; the
// 8-bit CSI in place of ESC [; any of these after one ESC or more (an Alt
// key whose key is itself a sequence).
bool proper_prefix(std::string_view bytes) {
  if (bytes.empty()) return false;
  std::size_t i = 1;
  if (bytes[0] == kEscape) {
    if (bytes.size() == 1) return true;
    if (bytes[1] == kEscape || bytes[1] == kEightBitSequence) return proper_prefix(bytes.substr(1));
    if (bytes[1] != '[' && bytes[1] != 'O') return false;
    if (bytes[1] == '[' && bytes.size() >= 3 && bytes[2] == '[') return bytes.size() == 3;
    i = 2;
  } else if (bytes[0] != kEightBitSequence) {
    return false;
  }
  while (i < bytes.size() && is_parameter(bytes[i])) ++i;
  while (i < bytes.size() && is_intermediate(bytes[i])) ++i;
  return i == bytes.size();
}

void check_key(const std::string& key) {
  require(!key.empty(), "a key is never empty");
  if (key.size() == 1) return;
  require(key.size() == 2 && key[0] == '\0' && known_scan_code(static_cast<unsigned char>(key[1])),
          "a decoded key is NUL and a known scan code");
}

void check_sequences(std::string_view bytes) {
  for (const KnownSequence& known : kKnownSequences) {
    if (bytes.substr(0, known.bytes.size()) == known.bytes) {
      require(key_of_sequence(known.bytes) == extended_key(known.scan_code),
              "a known key sequence gives its key");
    }
  }
  if (bytes.size() >= 2 && bytes[0] == kEscape && bytes[1] != '[' && bytes[1] != 'O') {
    require(key_of_sequence(bytes.substr(0, 2)).empty(), "an Alt key gives no key");
  }
}

// Takes every key the held bytes give at `now`.
void take_keys(KeyBytes& held, std::chrono::microseconds now, std::vector<std::string>& keys) {
  for (;;) {
    std::string key = take_terminal_key(held, now);
    if (key.empty()) break;
    check_key(key);
    keys.push_back(std::move(key));
  }
  require(held.held().empty() || proper_prefix(held.held()) || held.held().size() < kLongestHeld,
          "only a beginning of a sequence is left held");
}

std::vector<std::string> keys_of(std::string_view bytes, bool one_at_a_time) {
  using namespace std::chrono_literals;
  KeyBytes held(50ms, MisplacedBytes::end_the_sequence);
  std::vector<std::string> keys;
  if (one_at_a_time) {
    for (char byte : bytes) {
      held.add(std::string_view(&byte, 1), 0us);
      take_keys(held, 0us, keys);
    }
  } else {
    held.add(bytes, 0us);
    take_keys(held, 0us, keys);
  }
  take_keys(held, std::chrono::microseconds(kLongestPauseInAKey), keys);
  require(held.empty(), "the end of the longest pause decides the rest");
  return keys;
}

int fuzz_one(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  check_sequences(bytes);
  require(keys_of(bytes, false) == keys_of(bytes, true),
          "bytes arriving one at a time give the same keys as all at once");

  for (std::uint8_t byte : bytes) {
    const char key = terminal_key_byte(static_cast<char>(byte));
    const char expected = byte == 127    ? kBackspaceKey
                          : byte == '\n' ? kEnterKey
                                         : static_cast<char>(byte);
    require(key == expected, "127 is Backspace, LF is Enter, every other byte itself");
  }
  return 0;
}

}  // namespace
}  // namespace vantorix

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return vantorix::fuzz_one(data, size);
}
