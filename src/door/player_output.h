// Player output: every text of a visit goes to the node's local screen in a
// local colour number and then to the player's terminal over the remote line,
// with its ANSI escape first only when the player's terminal takes escapes.
// Also draws a module's menu text with its back-tick colour codes, and the
// fixed screens described as tables of pieces.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/screen_pieces.h"
#include "core/files.h"
#include "pages/menu_pages.h"
#include "remote_line/remote_line.h"

namespace vantorix {

// The only line end the remote line ever receives.
inline constexpr std::string_view kNewLine = "\r\n";

// The two sends that clear the remote screen in ANSI mode. The clear homes
// the cursor itself on the BBS terminals; VT100-type terminals (PuTTY, xterm,
// telnet clients) leave it where it was, so the home follows the clear.
inline constexpr std::string_view kClearEscape = "\x1b[2J\x1b[H";
inline constexpr std::string_view kResetEscape = "\x1b[0;30;40m";

class PlayerOutput {
 public:
  PlayerOutput(Console& console, RemoteLine& line, bool ansi)
      : console_(console), line_(line), ansi_(ansi) {}

  bool ansi() const { return ansi_; }

  // --- local copy ----------------------------------------------------------
  // Line ends on the local screen alone.
  void local_line_ends(int count);
  // Sets the colour, then shows the text without a line end.
  void local_show(int colour, std::string_view text);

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
  // Draws a fixed screen: the local copy of every piece, then the remote
  // copy (see ScreenPiece).
  void draw(std::span<const ScreenPiece> pieces);

 private:
  Console& console_;
  RemoteLine& line_;
  bool ansi_;
  // A piece's text joined to its line ends, kept from one send to the next
  // so that its room is found once.
  std::string joined_;
};

}  // namespace vantorix
