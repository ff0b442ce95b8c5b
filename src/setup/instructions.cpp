// The instructions screen: a title page and three pages of text on the
// local screen, turned by any key. Shown whenever the command tail names no
// command and no node.
#include <array>
#include <span>
#include <string_view>

#include "setup/setup_commands.h"

namespace vantorix {
namespace {

// Set once before the first page. The page texts carry no colours, so all of them are shown in
// this one.
constexpr int kTextColour = 7;

// The name in block letters, each letter drawn with itself on a cell of 14
// columns, four cells to a block with 6 columns between them.
constexpr std::string_view kTitlePage[] = {
    "",
    "",
    "  VV          VV      AAAAAAAAAAAAAA      NNN         NN      TTTTTTTTTTTTTT",
    "  VV          VV      AA          AA      NNNN        NN            TT",
    "   VV        VV       AA          AA      NN NN       NN            TT",
    "   VV        VV       AA          AA      NN  NN      NN            TT",
    "    VV      VV        AA          AA      NN   NN     NN            TT",
    "    VV      VV        AAAAAAAAAAAAAA      NN    NN    NN            TT",
    "     VV    VV         AA          AA      NN     NN   NN            TT",
    "     VV    VV         AA          AA      NN      NN  NN            TT",
    "      VV  VV          AA          AA      NN       NN NN            TT",
    "       VVVV           AA          AA      NN        NNNN            TT",
    "        VV            AA          AA      NN         NNN            TT",
    "",
    "  OOOOOOOOOOOOOO      RRRRRRRRRRRRRR      IIIIIIIIIIIIII      XX          XX",
    "  OO          OO      RR          RR            II             XX        XX",
    "  OO          OO      RR          RR            II               XX    XX",
    "  OO          OO      RR          RR            II                XX  XX",
    "  OO          OO      RRRRRRRRRRRRRR            II                  XX",
    "  OO          OO      RR    RR                  II                XX  XX",
    "  OO          OO      RR      RR                II               XX    XX",
    "  OO          OO      RR        RR              II             XX        XX",
    "  OOOOOOOOOOOOOO      RR          RR      IIIIIIIIIIIIII      XX          XX",
    "",
    // The version sits in the last columns: 73 blanks, then "v0.49" and the
    // beta sign of the PC's character set.
    "                                        "
    "                                 "
    "v0.49\xE1",
};

// Each string is one screen row, already broken and centred by hand, as nothing here wraps text.
// The total of 88 rests on numbers found elsewhere: VANTORIX takes one of the nine places, which
// leaves 8, and the usage page allows 80 in 4THPARTY.DAT. If either limit changes, this line has
// to change too.
constexpr std::string_view kAboutPage[] = {
    "",
    "                             THIS IS FREEWARE!",
    "",
    "   VANTORIX is freeware: it costs nothing to use, to copy or to pass on.",
    "",
    "                                WHAT IS IT?",
    "",
    "   The IGM menu of the game has room for only nine IGMS.  VANTORIX takes one",
    "   of those places and opens a second menu from it, for up to 88 IGMS in all.",
    "",
    "                                 DISCLAIMER",
    "",
    "   VANTORIX comes as it is, without a warranty of any kind.  You use it at",
    "   your own risk: its author is not liable for any damage, lost data or lost",
    "   time that may come from using it or from not being able to use it.  Keep",
    "   a backup of your game directory before you install any IGM, this one too.",
    "",
    "                                  BUG FREE?",
    "",
    "   No faults are known at this time, but no program is ever perfect.  If you",
    "   find one, please report it together with the steps that make it happen:",
    "   write to the sysop of the board you got VANTORIX from.",
};

// At 23 rows this is the longest of the three text pages. A page is shown whole before a key is
// awaited, so on a screen of 25 rows much more text would push the heading off the top. File names
// and commands are typed out here and do not follow the constants that install uses, so renaming
// one means editing this text as well.
constexpr std::string_view kUsagePage[] = {
    "",
    "                            WHAT SHOULD BE THERE?",
    "",
    "   VANTORIX is one single file, VANTORIX.EXE.  Everything else it needs, it",
    "   writes for itself when you install it.",
    "",
    "                              HOW DO I USE IT?",
    "",
    "   Move VANTORIX.EXE to any directory then use these commands from the",
    "   DOS prompt, make sure you run them in the order listed below.",
    "   (1) VANTORIX INSTALL - Installs VANTORIX into 3RDPARTY.DAT file",
    "   (2) VANTORIX CONFIG - Configures nodes with non-standrd com ports",
    "                         Configures nodes for use without a fossil driver",
    "   (3) VANTORIX REMOVE - Removes VANTORIX from the 3RDPARTY.DAT file",
    "",
    "                               SETUP PROCESS",
    "",
    "   VANTORIX adds itself to the end of the 3RDPARTY.DAT file, so if you",
    "   already had nine IGMS in the 3RDPARTY.DAT file then you will have to",
    "   transfer one of them to the 4THPARTY.DAT file (explained below).",
    "   Edit the 4THPARTY.DAT file that VANTORIX created when you installed",
    "   VANTORIX.  This file is set up _EXACTLY_ like the 3RDPARTY.DAT in all",
    "   aspects.  You can have up to 80 IGMS in the 4THPARTY.DAT file.",
};

// The text speaks of 8 IGMS to a screen, so a full list of 80 makes ten screens. "More Other
// Places" is also the title that install writes into the host list; the two have to stay alike for
// the operator to find the entry described here.
constexpr std::string_view kMenuPage[] = {
    "",
    "                              USE AFTER SETUP",
    "",
    "   Now that you have set everything up properly when you select",
    "   More Other Places from the IGM menu in the lord game an identical",
    "   menu should appear where you can make selections of IGMS.  If there",
    "   are more than 8 IGMS then to see the others just select More Other",
    "   Places again and the menu will scroll foreward.  Selecting Q from",
    "   will scroll the menu backwards to the previous 8 IGMS.",
    "",
    "                                SPECIAL THANX",
    "",
    "   Thanks to every sysop who ran the early versions and sent in reports, and",
    "   to everyone who writes IGMS: without them a second menu would stay empty.",
    "   Ideas, reports and wishes for the next version are always welcome; write",
    "   to the sysop of the board you got VANTORIX from, who can pass them on.",
    "",
    "                               AUTHOR'S NOTE",
    "",
    "   VANTORIX was written because nine IGMS were never enough.  Enjoy it, and",
    "   tell the sysop of the board you got it from how it works for you.",
};

// Pages in the order they are shown. They differ in length, and a span gives the loop one type for
// all of them without copying; the arrays behind the spans live as long as the program. The 4 has
// to grow with a new page: a fifth entry would not compile without it. A number larger than the
// list would compile, but leave an empty page that shows a blank screen and waits for a key.
constexpr std::array<std::span<const std::string_view>, 4> kPages{kTitlePage, kAboutPage,
                                                                  kUsagePage, kMenuPage};

}  // namespace

// Walks through kPages once, forwards only: shows all rows of a page, waits for a key, clears the
// screen. There is no way back and no early exit, so four keys are needed to get through. It reads
// and writes no files.
void run_instructions(Console& console) {
  // Needed for the title page alone, since each later page finds the screen cleared by the one
  // before it.
  console.clear_screen();
  console.set_colour(kTextColour);
  for (const auto& page : kPages) {
    // An empty string still goes through show_line and gives a blank row; these rows space the
    // page, so they must not be skipped.
    for (std::string_view line : page) console.show_line(line);
    // Any key turns the page; it is taken whole and never shown.
    console.wait_key();
    // Comes after the key, or the page would vanish before it was read. It also runs after the
    // last page, so the caller gets back an empty screen.
    console.clear_screen();
  }
}

}  // namespace vantorix
