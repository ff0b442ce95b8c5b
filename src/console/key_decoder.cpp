#include "console/key_decoder.h"

#include <array>
#include <charconv>

namespace vantorix {

namespace {

// No key sequence is longer; anything that runs on is junk and is dropped.
constexpr std::size_t kLongestSequence = 32;
// The 8-bit CSI: a terminal set to send 8-bit controls sends it for ESC [.
constexpr char kEightBitSequence = static_cast<char>(0x9B);

struct NumberedKey {
  int number;  // the first parameter of ESC [ n ~
  unsigned char scan_code;
};

constexpr std::array<NumberedKey, 18> kTildeKeys = {{
    {1, scan_code::home},
    {2, scan_code::insert},
    {3, scan_code::del},
    {4, scan_code::end},
    {5, scan_code::page_up},
    {6, scan_code::page_down},
    {7, scan_code::home},
    {8, scan_code::end},
    {11, scan_code::f1},
    {12, scan_code::f1 + 1},
    {13, scan_code::f1 + 2},
    {14, scan_code::f1 + 3},
    {15, scan_code::f1 + 4},
    {17, scan_code::f1 + 5},
    {18, scan_code::f1 + 6},
    {19, scan_code::f1 + 7},
    {20, scan_code::f1 + 8},
    {21, scan_code::f1 + 9},
}};

struct LetterKey {
  char final_byte;  // of ESC [ ... X and ESC O X
  unsigned char scan_code;
};

constexpr std::array<LetterKey, 10> kLetterKeys = {{
    {'A', scan_code::up},
    {'B', scan_code::down},
    {'C', scan_code::right},
    {'D', scan_code::left},
    {'H', scan_code::home},
    {'F', scan_code::end},
    {'P', scan_code::f1},
    {'Q', scan_code::f1 + 1},
    {'R', scan_code::f1 + 2},
    {'S', scan_code::f1 + 3},
}};

bool is_parameter(char byte) {
  return byte >= 0x30 && byte <= 0x3F;
}
bool is_intermediate(char byte) {
  return byte >= 0x20 && byte <= 0x2F;
}
bool is_final(char byte) {
  return byte >= 0x40 && byte <= 0x7E;
}

KeyDecoding found(std::string key, std::size_t length) {
  return {KeyMatch::complete, std::move(key), length};
}

KeyDecoding ignored(std::size_t length) {
  return {KeyMatch::complete, "", length};
}

KeyDecoding escape_alone() {
  return found(std::string(1, kEscapeKey), 1);
}

// Bytes that could still become a sequence. Once the wait is over, a lone
// ESC is the Escape key and a lone CSI the byte it is; the start of a
// sequence whose rest never came (or an Alt key whose key cannot be told
// from one, Alt+[ is ESC [) is no key at all.
KeyDecoding unfinished(std::size_t held, bool more_may_come) {
  if (held >= kLongestSequence) return ignored(held);
  if (more_may_come) return {KeyMatch::need_more, "", 0};
  return held == 1 ? escape_alone() : ignored(held);
}

std::string letter_key(char final_byte) {
  for (const LetterKey& entry : kLetterKeys) {
    if (entry.final_byte == final_byte) return extended_key(entry.scan_code);
  }
  return "";
}

std::string tilde_key(std::string_view parameters) {
  int number = 0;
  const char* first = parameters.data();
  const char* last = first + parameters.size();
  auto [end, error] = std::from_chars(first, last, number);
  if (error != std::errc() || (end != last && *end != ';')) return "";
  for (const NumberedKey& entry : kTildeKeys) {
    if (entry.number == number) return extended_key(entry.scan_code);
  }
  return "";
}

// What follows ESC [ or ESC O: parameters, intermediates, a final byte.
// `start` is the index of the first byte after the introducer.
KeyDecoding control_sequence(std::string_view bytes, std::size_t start, bool tilde_allowed,
                             bool more_may_come) {
  std::size_t index = start;
  while (index < bytes.size() && is_parameter(bytes[index])) ++index;
  const std::size_t parameters_end = index;
  while (index < bytes.size() && is_intermediate(bytes[index])) ++index;
  // Past the longest sequence we take, the bytes are junk however they
  // arrived: cut at the same place whether they came at once or one by one.
  if (index >= kLongestSequence) return ignored(kLongestSequence);
  if (index == bytes.size()) return unfinished(index, more_may_come);
  const char final_byte = bytes[index];
  // A byte that cannot belong to a sequence ends the junk before it and is
  // read again as a key of its own.
  if (!is_final(final_byte)) return ignored(index);
  const std::size_t length = index + 1;
  if (parameters_end != index) return ignored(length);  // intermediates: no key of ours
  const std::string_view parameters = bytes.substr(start, parameters_end - start);
  // Private parameters (< = > ?) are reports, not keys.
  if (!parameters.empty() && parameters[0] >= 0x3C) return ignored(length);
  if (final_byte == '~')
    return tilde_allowed ? found(tilde_key(parameters), length) : ignored(length);
  return found(letter_key(final_byte), length);
}

// The Linux console's F1 to F5: ESC [ [ A to ESC [ [ E.
KeyDecoding linux_function_key(std::string_view bytes, bool more_may_come) {
  if (bytes.size() < 4) return unfinished(bytes.size(), more_may_come);
  const char final_byte = bytes[3];
  if (final_byte >= 'A' && final_byte <= 'E') {
    return found(extended_key(static_cast<unsigned char>(scan_code::f1 + (final_byte - 'A'))), 4);
  }
  return is_final(final_byte) ? ignored(4) : ignored(3);
}

}  // namespace

std::string extended_key(unsigned char scan_code) {
  return std::string{'\0', static_cast<char>(scan_code)};
}

KeyDecoding decode_escape(std::string_view bytes, bool more_may_come) {
  if (bytes.empty()) return {KeyMatch::need_more, "", 0};
  if (bytes[0] == kEightBitSequence) {
    // A lone CSI whose wait is over is the byte it is.
    if (bytes.size() == 1 && !more_may_come) return {KeyMatch::not_escape, "", 0};
    return control_sequence(bytes, 1, true, more_may_come);
  }
  if (bytes[0] != kEscapeKey) return {KeyMatch::not_escape, "", 0};
  if (bytes.size() == 1) return unfinished(1, more_may_come);
  switch (bytes[1]) {
    case '[':
      if (bytes.size() > 2 && bytes[2] == '[') return linux_function_key(bytes, more_may_come);
      return control_sequence(bytes, 2, true, more_may_come);
    case 'O':
      return control_sequence(bytes, 2, false, more_may_come);
    case kEscapeKey:
    case kEightBitSequence: {
      // Alt and a key that starts with ESC or CSI itself (Alt+Up as ESC ESC
      // [ A, Alt+Escape): an Alt key like any other, and ignored whole.
      // Only the longest sequence's worth is looked at, so that a chain of
      // ESCs is cut at the same place however it arrives.
      const std::string_view head = bytes.substr(0, kLongestSequence);
      const KeyDecoding after = decode_escape(head.substr(1), more_may_come);
      if (after.match == KeyMatch::need_more) {
        return head.size() == kLongestSequence ? ignored(kLongestSequence) : after;
      }
      const std::size_t length = after.match == KeyMatch::not_escape ? 1 : after.length;
      return ignored(length + 1);
    }
    default:
      // Alt and a key: a terminal sends ESC and the key at once. No key of
      // the PC's comes of it, and the key itself must not act alone.
      return ignored(2);
  }
}

char terminal_key_byte(char byte) {
  if (byte == 127) return kBackspaceKey;
  if (byte == '\n') return kEnterKey;
  return byte;
}

}  // namespace vantorix
