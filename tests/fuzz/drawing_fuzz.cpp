// Fuzz target: drawing menu texts with their back-tick colour codes, in plain
// and in ANSI mode, one slot after another on the same output.
//
// A model of the code rule, written apart from the drawing, gives the
// characters that are shown and the colour each is drawn in. Plain mode must
// send exactly the characters shown and never an ESC; ANSI mode must send the
// escape in force before every character; codes are never shown; only the
// first 100 characters of a text count.
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "door/player_output.h"
#include "testing/recorded_console.h"
#include "testing/recorded_remote_line.h"

namespace vantorix {
namespace {

using testing::RecordedConsole;
using testing::RecordedRemoteLine;
using testing::ScreenEvent;

constexpr char kEscape = 27;
constexpr std::size_t kCharactersLookedAt = 100;
constexpr int kMostSlots = 4;

struct Code {
  char code;
  std::string_view escape;
  int local;
};
// The colour codes as the module list's authors know them.
constexpr std::array<Code, 15> kCodes = {{
    {'1', "\x1b[0;34m", 1},
    {'2', "\x1b[0;32m", 2},
    {'3', "\x1b[0;36m", 3},
    {'4', "\x1b[0;31m", 4},
    {'5', "\x1b[0;35m", 5},
    {'6', "\x1b[0;33m", 6},
    {'7', "\x1b[0;37m", 7},
    {'8', "\x1b[1;30m", 8},
    {'9', "\x1b[1;34m", 9},
    {'0', "\x1b[1;32m", 10},
    {'!', "\x1b[1;36m", 11},
    {'@', "\x1b[1;31m", 12},
    {'#', "\x1b[1;35m", 13},
    {'$', "\x1b[1;33m", 14},
    {'%', "\x1b[1;37m", 15},
}};
constexpr Code kDefault = {0, "\x1b[0;32m", 2};

void require(bool holds, const char* property) {
  if (holds) return;
  std::fprintf(stderr, "broken property: %s\n", property);
  std::abort();
}

const Code* code_of(char c) {
  for (const Code& code : kCodes) {
    if (code.code == c) return &code;
  }
  return nullptr;
}

// The characters shown: a back-tick and the character after it vanish, and
// the character after those is shown whatever it is.
std::string shown_characters(std::string_view text) {
  text = text.substr(0, kCharactersLookedAt);
  std::string shown;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '`') {
      i += 2;
      if (i >= text.size()) break;
    }
    shown += text[i++];
  }
  return shown;
}

struct Colour {
  std::string_view escape;
  int local;
  // After a code not in the table the escape stays; the local colour is
  // then left to the drawing.
  bool local_open;
};

// The colour of each shown character, in order.
std::vector<Colour> shown_colours(std::string_view text) {
  text = text.substr(0, kCharactersLookedAt);
  std::vector<Colour> colours;
  const Code* in_force = nullptr;
  bool local_open = false;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '`') {
      if (i + 1 < text.size()) {
        if (const Code* code = code_of(text[i + 1])) {
          in_force = code;
          local_open = false;
        } else if (in_force != nullptr) {
          local_open = true;
        }
      }
      i += 2;
      if (i >= text.size()) break;
    }
    if (in_force == nullptr) in_force = &kDefault;
    colours.push_back({in_force->escape, in_force->local, local_open});
    ++i;
  }
  return colours;
}

struct Drawn {
  std::vector<ScreenEvent> local;
  std::vector<std::string> sends;
};

void check_slot(std::string_view text, int ansi, const Drawn& drawn) {
  const std::string shown = shown_characters(text);
  const std::vector<Colour> colours = shown_colours(text);
  require(colours.size() == shown.size(), "the two models agree");
  require(shown.size() <= kCharactersLookedAt, "at most 100 characters are considered");

  // Local: each character on its own, in its colour, nothing else.
  std::string local_text;
  std::size_t shown_index = 0;
  for (const ScreenEvent& event : drawn.local) {
    require(event.kind == ScreenEvent::Kind::text || event.kind == ScreenEvent::Kind::colour,
            "a menu text sets colours and shows characters only");
    if (event.kind != ScreenEvent::Kind::text) continue;
    require(event.text.size() == 1, "a menu text is shown character by character");
    require(shown_index < colours.size(), "no more characters are shown than the model gives");
    const Colour& colour = colours[shown_index++];
    if (!colour.local_open)
      require(event.colour == colour.local, "each character in its local colour");
    require(event.colour >= 0 && event.colour <= 31, "local colours are 0 to 31");
    local_text += event.text;
  }
  require(local_text == shown, "the characters shown are the text without its colour codes");

  // Remote.
  std::string sent;
  for (const std::string& send : drawn.sends) sent += send;
  if (ansi == 0) {
    require(sent.find(kEscape) == std::string::npos, "plain mode sends no ESC");
    std::string shown_without_escapes = local_text;
    std::erase(shown_without_escapes, kEscape);
    require(sent == shown_without_escapes,
            "plain mode sends exactly the characters shown, less any ESC of the text");
    require(drawn.sends.size() == shown.size(), "plain mode sends one character at a time");
    return;
  }
  require(drawn.sends.size() == 2 * shown.size(),
          "ANSI mode sends an escape before each character");
  for (std::size_t i = 0; i < shown.size(); ++i) {
    require(drawn.sends[2 * i] == colours[i].escape,
            "the escape in force goes before each character");
    require(drawn.sends[2 * i + 1] == std::string(1, shown[i]), "then the character");
  }
}

Drawn draw(PlayerOutput& output, RecordedConsole& console, RecordedRemoteLine& line,
           std::string_view text) {
  console.forget_events();
  line.forget_sends();
  output.draw_menu_text(text);
  return {console.events(), line.sends()};
}

int fuzz_one(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  std::vector<std::string> texts;
  const int slots = input.ConsumeIntegralInRange(1, kMostSlots);
  for (int s = 0; s < slots && input.remaining_bytes() > 0; ++s) {
    texts.push_back(s + 1 == slots ? input.ConsumeRemainingBytesAsString()
                                   : input.ConsumeRandomLengthString(2 * kCharactersLookedAt));
  }

  for (int ansi : {0, 1}) {
    RecordedConsole console;
    RecordedRemoteLine line;
    PlayerOutput output(console, line, ansi);
    for (const std::string& text : texts) {
      const Drawn drawn = draw(output, console, line, text);
      check_slot(text, ansi, drawn);

      // What lies beyond the first 100 characters makes no difference.
      RecordedConsole short_console;
      RecordedRemoteLine short_line;
      PlayerOutput short_output(short_console, short_line, ansi);
      const Drawn cut = draw(short_output, short_console, short_line,
                             std::string_view(text).substr(0, kCharactersLookedAt));
      require(cut.local == drawn.local && cut.sends == drawn.sends,
              "characters after the 100th are not drawn");
    }
  }
  return 0;
}

}  // namespace
}  // namespace vantorix

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return vantorix::fuzz_one(data, size);
}
