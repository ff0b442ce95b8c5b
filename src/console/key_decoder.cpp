/*
 * Turns the bytes held in a KeyBytes into PC keys. take_terminal_key draws one item at a time: a
 * plain byte goes through terminal_key_byte, a sequence through key_of_sequence, which has it
 * matched again and looks its form and final byte up in two constant tables. An empty string means
 * "no key" throughout, so an unknown sequence falls out without an error. Nothing is kept here
 * between calls; unfinished bytes stay in the KeyBytes.
 */
#include "console/key_decoder.h"

#include <array>
#include <charconv>

namespace vantorix {

namespace {

struct NumberedKey {
  int number;  // the first parameter of ESC [ n ~
  unsigned char scan_code;
};

// The numbers have gaps (no 9, 10 or 16), so they are searched for, not used as an index: 15 is f1
// + 4 but 17 is f1 + 5.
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

// Parameters are not looked at, so ESC [ 1;5 A gives the same key as ESC [ A.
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
  // Only the first parameter counts: "3;5" reads 3 and stops at the semicolon. Empty parameters or
  // a number too large for int give no key.
  if (error != std::errc() || (end != last && *end != ';')) return "";
  for (const NumberedKey& entry : kTildeKeys) {
    if (entry.number == number) return extended_key(entry.scan_code);
  }
  return "";
}

// The PC key a complete sequence stands for; none for the rest.
std::string key_of(const EscapeSequence& sequence) {
  switch (sequence.form) {
    case SequenceForm::control:
    case SequenceForm::shift_three:
      if (sequence.intermediates) return "";
      // Private parameters (< = > ?) are reports, not keys.
      if (!sequence.parameters.empty() && sequence.parameters[0] >= 0x3C) return "";
      if (sequence.final_byte == '~') {
        return sequence.form == SequenceForm::control ? tilde_key(sequence.parameters) : "";
      }
      return letter_key(sequence.final_byte);
    case SequenceForm::linux_function:
      // The five letters run in step with the scan codes: 'E' gives 3Bh + 4 = 3Fh.
      if (sequence.final_byte >= 'A' && sequence.final_byte <= 'E') {
        return extended_key(
            static_cast<unsigned char>(scan_code::f1 + (sequence.final_byte - 'A')));
      }
      return "";
    case SequenceForm::alt_key:  // no key of the PC's, and its key must not act alone
    case SequenceForm::broken:   // junk, or a start whose rest never came (Alt+[ is ESC [)
      return "";
  }
  return "";
}

}  // namespace

std::string extended_key(unsigned char scan_code) {
  // Built from a list of two chars, because a C string would end at the NUL. The result is never
  // empty, which callers rely on.
  return std::string{'\0', static_cast<char>(scan_code)};
}

std::string key_of_sequence(std::string_view sequence) {
  const EscapeSequence matched =
      match_escape_sequence(sequence, Pause::past_longest, MisplacedBytes::end_the_sequence);
  // Bytes left over after the match also mean no key.
  if (matched.match != SequenceMatch::complete || matched.length != sequence.size()) return "";
  return key_of(matched);
}

std::string take_terminal_key(KeyBytes& bytes, std::chrono::microseconds now) {
  for (;;) {
    const KeyBytes::Taken taken = bytes.take(now);
    switch (taken.what) {
      case KeyBytes::What::nothing:
        return "";
      case KeyBytes::What::key:
        return std::string(1, terminal_key_byte(taken.key));
      case KeyBytes::What::sequence:
        if (std::string key = key_of_sequence(taken.sequence); !key.empty()) return key;
        // Leaves only the switch: the loop takes the next item, so an ignored sequence does not
        // look like an empty buffer to the caller.
        break;
    }
  }
}

char terminal_key_byte(char byte) {
  if (byte == 127) return kBackspaceKey;
  if (byte == '\n') return kEnterKey;
  return byte;
}

}  // namespace vantorix
