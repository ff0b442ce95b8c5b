// Player output: every text of a visit goes to the node's local screen in a
// local colour number and then to the player's terminal over the remote line,
// with its ANSI escape first only when the player's terminal takes escapes.
// Also draws a module's menu text with its back-tick colour codes.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "console/console.h"
#include "core/menu_pages.h"
#include "remote_line/remote_line.h"

namespace vantorix {

// The only line end the remote line ever receives.
inline constexpr std::string_view kNewLine = "\r\n";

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

// The two sends that clear the remote screen in ANSI mode.
inline constexpr std::string_view kClearEscape = "\x1b[2J";
inline constexpr std::string_view kResetEscape = "\x1b[0;30;40m";

// The end of a visit that cannot go on: told on the local screen only, on a
// cleared screen in light green; the player's terminal never gets it.
inline constexpr std::string_view kNeverInstalled = "Vantorix was never installed!";
void show_local_message(Console& console, std::string_view text);

class PlayerOutput {
 public:
  PlayerOutput(Console& console, RemoteLine& line, int ansi)
      : console_(console), line_(line), ansi_(ansi) {}

  int ansi() const { return ansi_; }

  // --- local copy ----------------------------------------------------------
  // Line ends on the local screen alone.
  void local_line_ends(int count);
  // Sets the colour, then shows the text without a line end.
  void local_show(int colour, std::string_view text);
  // Sets the colour, then shows the text with a line end.
  void local_show_line(int colour, std::string_view text);

  // --- remote copy ---------------------------------------------------------
  // One send of the text, whatever the mode (empty texts included).
  void send(std::string_view text);
  // One send of the escape, in ANSI mode only.
  void send_escape(std::string_view escape);

  // --- both copies ---------------------------------------------------------
  // Local: colour, then text. Remote: the escape (ANSI mode), then the text.
  void show(ColourPair colour, std::string_view text);
  // Local: the screen cleared. Remote, in ANSI mode only: the clear escape
  // and the reset escape, one send each.
  void clear_screen();
  // Draws one menu text character by character as a new slot: the remote
  // colour starts empty, the local colour is kept from before. Colour codes
  // are taken out; at most kMostMenuTextCharacters characters are looked at.
  void draw_menu_text(std::string_view menu_text);

 private:
  Console& console_;
  RemoteLine& line_;
  int ansi_;
};

}  // namespace vantorix
