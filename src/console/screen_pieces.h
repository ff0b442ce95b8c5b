// Fixed screens as data: the named colours, the texts both roles show, and
// the pieces a fixed screen is made of. A screen is a constexpr table of
// pieces; one routine draws a table on the local screen, and the door's
// player output draws the same table on the player's terminal as well.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "console/console.h"

namespace vantorix {

// A local colour number with the escape that gives the same colour remotely.
struct ColourPair {
  int local;
  std::string_view remote;
};

inline constexpr ColourPair kGreen{2, "\x1b[0;32m"};
inline constexpr ColourPair kLightGreen{10, "\x1b[1;32m"};
// Bold on the green already in force: the "Q" inside the prompt.
inline constexpr ColourPair kBoldOnGreen{10, "\x1b[1m"};
inline constexpr ColourPair kWhite{15, "\x1b[1;37m"};
// The stars around the launch notice, and the notice itself.
inline constexpr ColourPair kBlinkingRed{20, "\x1b[0;30m\x1b[5;31m"};
inline constexpr ColourPair kNoticeWhite{15, "\x1b[0;30m\x1b[1;37m"};

// The end of a run that cannot go on: told on the local screen only, on a
// cleared screen in light green.
inline constexpr std::string_view kNeverInstalled = "Vantorix was never installed!";
void show_local_message(Console& console, std::string_view text);

// Which copy of a screen a piece belongs to: the two copies of a few
// screens split the same characters differently.
enum class Copy { both, local_only, remote_only };

// A run of text in one colour, followed by line ends. Without a colour the
// colour in force stays; a colour with no text and no line end only sets the
// colour (what follows is typed, or drawn by other means). The local copy
// shows the text and its line ends one by one; the remote copy sends the
// colour's escape on its own, then the text with its line ends joined to it
// in one send.
struct ScreenPiece {
  std::optional<ColourPair> colour;
  std::string_view text;
  int line_ends = 0;
  Copy copy = Copy::both;
};

// Line ends alone, in the colour in force.
constexpr ScreenPiece line_ends(int count, Copy copy = Copy::both) {
  return {std::nullopt, "", count, copy};
}

// Draws the local copy of the pieces.
void draw_local(Console& console, std::span<const ScreenPiece> pieces);

}  // namespace vantorix
