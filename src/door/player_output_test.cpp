// Player output: the dual-output primitives and the drawing of menu texts
// with their colour codes, on both screens.
#include "door/player_output.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/recorded_console.h"
#include "testing/recorded_remote_line.h"

namespace vantorix {
namespace {

using testing::RecordedConsole;
using testing::RecordedRemoteLine;

// The expected escapes are written out as literal bytes instead of being taken from the program's
// colour pairs, so a changed remote colour makes these tests fail.
const std::string kG = "\x1b[0;32m";
const std::string kR = "\x1b[0;31m";
const std::string kLG = "\x1b[1;32m";
const std::string kW = "\x1b[1;37m";

// One menu text with what each side must receive. There is a single local field because the ANSI
// mode decides only what goes over the line.
struct DrawCase {
  std::string name;
  std::string menu_text;
  std::string ansi_bytes;   // everything sent in ANSI mode
  std::string plain_bytes;  // everything sent in plain mode
  std::string local;        // coloured transcript of the local screen
};

// The count must not be negative: the cast would turn it into a huge size and the string's
// constructor would throw.
std::string repeated(char c, int times) {
  return std::string(static_cast<std::size_t>(times), c);
}

// Menu text is shown one character at a time, so the escape comes again before each one even when
// the colour stays the same: "AB" in green is kG, A, kG, B.
std::string each_with(const std::string& escape, const std::string& characters) {
  std::string out;
  for (char c : characters) out += escape + c;
  return out;
}

// The local counterpart, with the colour number in braces before each character: 4 and "Red" give
// {4}R{4}e{4}d.
std::string local_each(int colour, const std::string& characters) {
  std::string out;
  for (char c : characters) {
    out += '{';
    out += std::to_string(colour);
    out += '}';
    out += c;
  }
  return out;
}

TEST(DrawMenuText, ColourCodesOnBothScreens) {
  const std::string hundred_x = repeated('X', 100);
  // Of the 121 characters in that case the first 100 are looked at, and the code takes two of
  // them, which leaves 98 to draw.
  const std::string ninety_eight_y = repeated('Y', 98);
  // The character straight after a code pair is drawn as it stands, even a back-tick: "`4`2" draws
  // a red back-tick and a red 2, and "```" draws its third.
  const DrawCase cases[] = {
      {"plain text is green", "AB", kG + "A" + kG + "B", "AB", "{2}A{2}B"},
      {"leading code, no green first", "`4Red", each_with(kR, "Red"), "Red", local_each(4, "Red")},
      {"0 is light green, % is white", "`0A`%B", kLG + "A" + kW + "B", "AB", "{10}A{15}B"},
      {"second code in a row is text", "`4`2", kR + "`" + kR + "2", "`2", "{4}`{4}2"},
      {"trailing back-tick", "A`", kG + "A", "A", "{2}A"},
      {"text ends at the code character", "A`4", kG + "A", "A", "{2}A"},
      {"double back-tick first: green default", "``A", kG + "A", "A", "{2}A"},
      {"third back-tick is drawn", "```", kG + "`", "`", "{2}`"},
      {"double back-tick keeps the colour", "`4A``B", kR + "A" + kR + "B", "AB", "{4}A{4}B"},
      {"unknown code keeps the colour", "`4A`xB", kR + "A" + kR + "B", "AB", "{4}A{4}B"},
      {"unknown code first: green default", "`xA", kG + "A", "A", "{2}A"},
      {"code in the middle", "A`9B", kG + "A" + "\x1b[1;34mB", "AB", "{2}A{9}B"},
      {"120 characters: 100 drawn", repeated('X', 120), each_with(kG, hundred_x), hundred_x,
       local_each(2, hundred_x)},
      {"the limit counts the codes", "`%" + repeated('Y', 119), each_with(kW, ninety_eight_y),
       ninety_eight_y, local_each(15, ninety_eight_y)},
      {"empty text", "", "", "", ""},
      // An escape typed into the module list reaches an ANSI terminal as it
      // stands, and a plain one not at all.
      {"escape in the text", "A\x1b[5m", each_with(kG, "A\x1b[5m"), "A[5m",
       local_each(2, "A\x1b[5m")},
  };
  for (const auto& test : cases) {
    // The screen and the line are made anew for each mode, so nothing recorded in one run counts
    // in the next.
    for (int ansi : {1, 0}) {
      SCOPED_TRACE(test.name + (ansi == 1 ? " (ANSI)" : " (plain)"));
      RecordedConsole console;
      RecordedRemoteLine line;
      PlayerOutput output(console, line, ansi);
      output.draw_menu_text(test.menu_text);
      EXPECT_EQ(line.sent_bytes(), ansi == 1 ? test.ansi_bytes : test.plain_bytes);
      EXPECT_EQ(console.coloured_transcript(), test.local);
    }
  }
}

TEST(DrawMenuText, OneSendForEachEscapeAndEachCharacter) {
  RecordedConsole console;
  RecordedRemoteLine line;
  PlayerOutput output(console, line, 1);
  output.draw_menu_text("AB");
  // The list of sends is compared here because joined bytes would look the same if an escape and
  // its character went out together.
  EXPECT_EQ(line.sends(), (std::vector<std::string>{kG, "A", kG, "B"}));
}

TEST(DrawMenuText, ColourDoesNotCarryIntoTheNextSlot) {
  RecordedConsole console;
  RecordedRemoteLine line;
  PlayerOutput output(console, line, 1);
  output.draw_menu_text("`4A");
  output.draw_menu_text("B");
  // An unknown code sets no colour, so C would come out red if the first slot's colour were still
  // held.
  output.draw_menu_text("`xC");
  EXPECT_EQ(line.sent_bytes(), kR + "A" + kG + "B" + kG + "C");
  EXPECT_EQ(console.coloured_transcript(), "{4}A{2}B{2}C");
}

TEST(PlayerOutput, EscapesAndClearingOnlyInAnsiMode) {
  for (int ansi : {1, 0}) {
    RecordedConsole console;
    RecordedRemoteLine line;
    PlayerOutput output(console, line, ansi);
    output.clear_screen();
    output.show(kWhite, "Hi");
    // show() sends its text even when it is empty, so this call leaves an empty send in both
    // modes.
    output.show(kBlinkingRed, "");
    if (ansi == 1) {
      EXPECT_EQ(line.sends(), (std::vector<std::string>{"\x1b[2J\x1b[H", "\x1b[0;30;40m", kW, "Hi",
                                                        "\x1b[0;30m\x1b[5;31m", ""}));
    } else {
      EXPECT_EQ(line.sends(), (std::vector<std::string>{"Hi", ""}));
    }
    // The local screen gets the clear and both colours in either mode; the 20 stands at the end
    // because the colour is set before the empty text.
    EXPECT_EQ(console.coloured_transcript(), "\f{15}Hi{20}");
  }
}

// A fixed screen: the whole local copy first, then the remote sends, one
// for each escape and one for each text with its line ends.
TEST(PlayerOutput, DrawsATableOfPiecesOnBothScreens) {
  // The pieces cover line ends alone, text joined to its line end, one-sided copies, a colour
  // without text, and text without a colour of its own.
  constexpr ScreenPiece kScreen[] = {
      line_ends(2),
      {kWhite, "Title", 1},
      {kGreen, "L", 0, Copy::local_only},
      {kGreen, "R", 0, Copy::remote_only},
      {kLightGreen, ""},
      {std::nullopt, "end"},
  };
  for (int ansi : {1, 0}) {
    SCOPED_TRACE(ansi == 1 ? "ANSI" : "plain");
    RecordedConsole console;
    RecordedRemoteLine line;
    PlayerOutput output(console, line, ansi);
    output.draw(kScreen);
    EXPECT_EQ(console.coloured_transcript(), "\n\n{15}Title\n{2}L{10}end");
    if (ansi == 1) {
      // Unlike show(), draw() skips an empty text, so the light green escape is followed directly
      // by "end", which takes on that colour.
      EXPECT_EQ(line.sends(),
                (std::vector<std::string>{"\r\n\r\n", kW, "Title\r\n", kG, "R", kLG, "end"}));
    } else {
      EXPECT_EQ(line.sends(), (std::vector<std::string>{"\r\n\r\n", "Title\r\n", "R", "end"}));
    }
  }
}

TEST(PlayerOutput, LocalMessageTouchesOnlyTheScreen) {
  RecordedConsole console;
  show_local_message(console, kNeverInstalled);
  EXPECT_EQ(console.coloured_transcript(), "\f{10}Vantorix was never installed!\n");
}

}  // namespace
}  // namespace vantorix
