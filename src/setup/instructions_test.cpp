// The instructions screen: four pages turned by any key, the block-letter
// title drawn by its rules, and the fixed texts of the usage pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "setup/setup_commands.h"
#include "testing/recorded_console.h"

namespace vantorix {
namespace {

using Lines = std::vector<std::string>;
using Event = testing::ScreenEvent;

// Runs the whole screen once per test: SetUp plays a scripted run into the recorded console and
// cuts its transcript into pages, so the tests only read `pages` and `console`. A new test that
// needs other keys must use its own console, because the run is over before its body begins.
class InstructionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Five keys are queued for four pages: Enter, Escape, F1, a and z. The extra one shows whether
    // the screen takes more keys than it needs.
    console.queue_keys("\r\x1b");
    // The explicit length keeps the leading zero byte; built from the bare literal, the string
    // would end there and be empty.
    console.queue_key(std::string("\0;", 2));  // F1
    console.queue_keys("az");
    run_instructions(console);
    pages = split_pages(console.transcript());
  }

  // The transcript is a clear, then each page followed by a clear; a text
  // left without its line end still counts as a line.
  static std::vector<Lines> split_pages(const std::string& transcript) {
    // Starting at 1 skips the opening clear. Each page runs up to the next clear, or to the end of
    // the text if none follows. The closing clear yields no extra page, since `start` then equals
    // the transcript size and the loop ends.
    std::vector<Lines> result;
    std::size_t start = 1;
    while (start < transcript.size()) {
      const std::size_t end = std::min(transcript.find('\f', start), transcript.size());
      const std::string page = transcript.substr(start, end - start);
      Lines lines;
      // A line end closes a line rather than opening another: "a\n\nb" gives "a", "" and "b",
      // while "a\n" gives just "a". Two clears in a row give a page without lines.
      for (std::size_t from = 0; from < page.size();) {
        const std::size_t line_end = std::min(page.find('\n', from), page.size());
        lines.push_back(page.substr(from, line_end - from));
        from = line_end + 1;
      }
      result.push_back(lines);
      start = end + 1;
    }
    return result;
  }

  testing::RecordedConsole console;
  std::vector<Lines> pages;
};

TEST_F(InstructionsTest, ShowsFourPagesInGreyTurnedByAnyKey) {
  ASSERT_EQ(console.transcript().front(), '\f');
  ASSERT_EQ(console.transcript().back(), '\f');
  // Fatal, because the page sizes below are read by index.
  ASSERT_EQ(pages.size(), 4u);
  EXPECT_EQ(pages[0].size(), 25u);
  EXPECT_EQ(pages[1].size(), 22u);
  EXPECT_EQ(pages[2].size(), 23u);
  EXPECT_EQ(pages[3].size(), 21u);

  const auto& events = console.events();
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[0].kind, Event::Kind::clear);
  // Grey is set once, right after the first clear; the loop below starts behind it and accepts no
  // further colour change.
  EXPECT_EQ(events[1], (Event{Event::Kind::colour, 7, {}}));
  int clears = 0;
  std::size_t texts = 0;
  std::size_t line_ends = 0;
  std::size_t non_empty_lines = 0;
  for (const auto& page : pages) {
    // The comparison adds 1 for a line with text and 0 for an empty one.
    for (const auto& line : page) non_empty_lines += !line.empty();
  }
  for (std::size_t index = 2; index < events.size(); ++index) {
    EXPECT_NE(events[index].kind, Event::Kind::colour);
    clears += events[index].kind == Event::Kind::clear;
    texts += events[index].kind == Event::Kind::text;
    line_ends += events[index].kind == Event::Kind::line_end;
  }
  // One clear after each page; the opening clear at index 0 lies outside the loop.
  EXPECT_EQ(clears, 4);
  // Every text is a page line shown with its line end: no key is ever shown.
  EXPECT_EQ(texts, non_empty_lines);
  // The sum, 91, equals the number of lines in all pages, so the last line of a page has its line
  // end too, which split_pages alone would not reveal.
  EXPECT_EQ(line_ends, 25u + 22u + 23u + 21u);
  // Four keys turn the four pages; the fifth is left for whoever comes next.
  EXPECT_EQ(console.poll_key(), "z");
}

TEST_F(InstructionsTest, EveryLineFitsTheScreen) {
  for (const auto& page : pages) {
    for (const auto& line : page) EXPECT_LE(line.size(), 80u) << line;
  }
}

TEST_F(InstructionsTest, TitlePageSpellsTheNameInBlockLetters) {
  ASSERT_EQ(pages.size(), 4u);
  const Lines& title = pages[0];
  ASSERT_EQ(title.size(), 25u);
  // With the two letter blocks at indices 2 to 12 and 14 to 22 and the version at 24, these empty
  // lines account for all 25. Indices count from 0, the failure message from 1.
  for (int empty : {0, 1, 13, 23}) EXPECT_EQ(title[empty], "") << "line " << empty + 1;
  EXPECT_EQ(title[24], std::string(73, ' ') + "v0.49\xE1");

  // One row of four letters: the index of its first title line, its height, and the letter that
  // fills each cell.
  struct Block {
    std::size_t first_line;
    std::size_t rows;
    std::string letters;
  };
  for (const Block& block : {Block{2, 11, "VANT"}, Block{14, 9, "ORIX"}}) {
    SCOPED_TRACE(block.letters);
    for (std::size_t row = 0; row < block.rows; ++row) {
      const std::string& line = title[block.first_line + row];
      SCOPED_TRACE("row " + std::to_string(row) + " [" + line + "]");
      EXPECT_LE(line.size(), 76u);
      EXPECT_EQ(line.substr(0, 2), "  ");
      EXPECT_NE(line.back(), ' ');
      // Lines carry no trailing blanks, so a short one is filled up to 76 columns before cells are
      // cut from it. The inner min matters because the length check above does not stop the test:
      // for a line of 80, 76 - 80 would wrap round to a huge count.
      const std::string padded =
          line + std::string(76 - std::min<std::size_t>(line.size(), 76), ' ');
      // Cells are 14 columns wide and start every 20 columns: at 2, 22, 42 and 62, the last ending
      // at column 76. The six columns between two cells, such as 16 to 21, must be blank.
      for (std::size_t cell = 0; cell < 4; ++cell) {
        const char letter = block.letters[cell];
        const std::string drawn = padded.substr(2 + cell * 20, 14);
        // A cell may hold its own letter and blanks, nothing else; the next check keeps an
        // entirely blank row from passing.
        EXPECT_EQ(drawn.find_first_not_of(std::string(" ") + letter), std::string::npos)
            << "cell " << letter;
        EXPECT_NE(drawn.find(letter), std::string::npos) << "cell " << letter << " is empty";
        if (cell < 3) {
          EXPECT_EQ(padded.substr(16 + cell * 20, 6), "      ");
        }
        // Strokes are at least two columns thick.
        for (std::size_t column = 0; column < drawn.size(); ++column) {
          if (drawn[column] != letter) continue;
          // Neighbours are looked for inside the cell only, and the bounds are tested first so
          // that the outer columns never index past it.
          const bool left = column > 0 && drawn[column - 1] == letter;
          const bool right = column + 1 < drawn.size() && drawn[column + 1] == letter;
          EXPECT_TRUE(left || right) << "thin stroke of " << letter << " at " << column;
        }
      }
    }
  }

  // Horizontal bars run the full width of the cell.
  const auto cell_row = [&title](std::size_t line, std::size_t cell) {
    return (title[line] + std::string(76, ' ')).substr(2 + cell * 20, 14);
  };
  EXPECT_EQ(cell_row(2, 1), std::string(14, 'A'));
  EXPECT_EQ(cell_row(2, 3), std::string(14, 'T'));
  EXPECT_EQ(cell_row(14, 0), std::string(14, 'O'));
  EXPECT_EQ(cell_row(22, 0), std::string(14, 'O'));
  EXPECT_EQ(cell_row(14, 1), std::string(14, 'R'));
  EXPECT_EQ(cell_row(14, 2), std::string(14, 'I'));
  EXPECT_EQ(cell_row(22, 2), std::string(14, 'I'));
}

// Each page is a run of sections: an empty line, the heading, an empty line
// and the body lines, which begin with three blanks.
TEST_F(InstructionsTest, PagesAreSectionsWithCentredHeadings) {
  struct Section {
    std::string heading;
    std::size_t body_lines;
  };
  // The blanks before a heading are part of the expected text, so a shift by one column fails.
  // Each section takes three lines plus its body: the first page here has 12 + 1 + 2 + 4 + 3 = 22
  // lines.
  const std::vector<std::vector<Section>> layout = {
      {{std::string(29, ' ') + "THIS IS FREEWARE!", 1},
       {std::string(32, ' ') + "WHAT IS IT?", 2},
       {std::string(33, ' ') + "DISCLAIMER", 4},
       {std::string(34, ' ') + "BUG FREE?", 3}},
      {{std::string(28, ' ') + "WHAT SHOULD BE THERE?", 2},
       {std::string(30, ' ') + "HOW DO I USE IT?", 6},
       {std::string(31, ' ') + "SETUP PROCESS", 6}},
      {{std::string(30, ' ') + "USE AFTER SETUP", 6},
       {std::string(32, ' ') + "SPECIAL THANX", 4},
       {std::string(31, ' ') + "AUTHOR'S NOTE", 2}},
  };
  ASSERT_EQ(pages.size(), 4u);
  for (std::size_t page = 0; page < layout.size(); ++page) {
    SCOPED_TRACE("page " + std::to_string(page + 2));
    // The layout leaves out the title page, hence the offset of one; the trace counts pages from
    // 1.
    const Lines& lines = pages[page + 1];
    std::size_t at = 0;
    for (const Section& section : layout[page]) {
      // Stops the test before a page that is too short is indexed past its end.
      ASSERT_LE(at + 3 + section.body_lines, lines.size());
      EXPECT_EQ(lines[at], "");
      EXPECT_EQ(lines[at + 1], section.heading);
      EXPECT_EQ(lines[at + 2], "");
      for (std::size_t body = 0; body < section.body_lines; ++body) {
        const std::string& line = lines[at + 3 + body];
        EXPECT_EQ(line.substr(0, 3), "   ") << line;
        EXPECT_NE(line.find_first_not_of(' '), std::string::npos) << "empty body line";
      }
      at += 3 + section.body_lines;
    }
    // Nothing may follow the last section.
    EXPECT_EQ(at, lines.size());
  }

  ASSERT_EQ(pages[1].size(), 22u);
  const std::string what_is_it = pages[1][7] + pages[1][8];
  EXPECT_NE(what_is_it.find("nine"), std::string::npos);
  EXPECT_NE(what_is_it.find("88"), std::string::npos);
}

TEST_F(InstructionsTest, ShowsTheUsageTextsAsWritten) {
  ASSERT_EQ(pages.size(), 4u);
  ASSERT_EQ(pages[2].size(), 23u);
  ASSERT_EQ(pages[3].size(), 21u);
  const Lines usage(pages[2].begin() + 8, pages[2].begin() + 14);
  EXPECT_EQ(usage, (Lines{
                       "   Move VANTORIX.EXE to any directory then use these commands from the",
                       "   DOS prompt, make sure you run them in the order listed below.",
                       "   (1) VANTORIX INSTALL - Installs VANTORIX into 3RDPARTY.DAT file",
                       "   (2) VANTORIX CONFIG - Configures nodes with non-standrd com ports",
                       "                         Configures nodes for use without a fossil driver",
                       "   (3) VANTORIX REMOVE - Removes VANTORIX from the 3RDPARTY.DAT file",
                   }));
  const Lines setup(pages[2].begin() + 17, pages[2].end());
  EXPECT_EQ(setup, (Lines{
                       "   VANTORIX adds itself to the end of the 3RDPARTY.DAT file, so if you",
                       "   already had nine IGMS in the 3RDPARTY.DAT file then you will have to",
                       "   transfer one of them to the 4THPARTY.DAT file (explained below).",
                       "   Edit the 4THPARTY.DAT file that VANTORIX created when you installed",
                       "   VANTORIX.  This file is set up _EXACTLY_ like the 3RDPARTY.DAT in all",
                       "   aspects.  You can have up to 80 IGMS in the 4THPARTY.DAT file.",
                   }));
  const Lines after_setup(pages[3].begin() + 3, pages[3].begin() + 9);
  EXPECT_EQ(after_setup,
            (Lines{
                "   Now that you have set everything up properly when you select",
                "   More Other Places from the IGM menu in the lord game an identical",
                "   menu should appear where you can make selections of IGMS.  If there",
                "   are more than 8 IGMS then to see the others just select More Other",
                "   Places again and the menu will scroll foreward.  Selecting Q from",
                "   will scroll the menu backwards to the previous 8 IGMS.",
            }));
}

}  // namespace
}  // namespace vantorix
