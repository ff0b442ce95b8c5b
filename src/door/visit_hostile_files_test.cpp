// The visit against files that are damaged, huge or made to mislead: the
// configuration file, the drop file, the module list and the node settings
// file. Each row names what the visit must make of it: the message it ends
// with, the settings the line is opened with, or what reaches the player.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/text_conventions.h"
#include "door/visit.h"
#include "testing/drop_file.h"
#include "testing/visit_bench.h"

namespace vantorix {
namespace {

using testing::crlf_lines;
using testing::DropFile;
using testing::kGameDir;
using testing::kLaunchBatch;
using testing::kModuleList;
using testing::kProgramDir;
using testing::kReturnBatch;
using testing::numbered_modules;
using testing::VisitBench;
using Snapshot = std::map<std::string, std::string>;

const std::string kDropFile = kGameDir + "INFO.3";
const std::string kNeverInstalledScreen = "\f{10}Vantorix was never installed!\n";
const std::string kWarning = "  (*** WARNING!!! GOD IS GOING TO STRIKE YOU UNCONSIOUS ***)";

std::size_t occurrences(const std::string& text, const std::string& needle) {
  std::size_t count = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
    ++count;
  }
  return count;
}

// What the files hold before the visit; a row changes some of it.
struct Before {
  std::string configuration = kProgramDir + "\r\n" + kGameDir + "\r\n";
  DropFile drop{.graphics = "0"};
  std::optional<std::string> drop_text;  // replaces `drop` when set
  std::string modules = numbered_modules(3);
  std::optional<std::string> node_settings;
  std::string keys = "Q";  // from the player
};

struct Outcome {
  std::string screen;  // coloured transcript of the local screen
  std::string sent;    // every byte the player got
  std::optional<LineSettings> opened;
  int closes = 0;
  Snapshot before;
  Snapshot after;

  std::optional<std::string> file(const std::string& name) const {
    const std::string key = upper_case(name);
    for (const auto& [file, content] : after) {
      if (upper_case(file) == key) return content;
    }
    return std::nullopt;
  }
  // Line `number` (from 1) of the rewritten drop file.
  std::string drop_line(int number) const {
    LineReader reader(file(kDropFile).value_or(""));
    std::string line;
    for (int i = 0; i < number; ++i) line = reader.read_line();
    return line;
  }
};

Outcome visit(const Before& board) {
  VisitBench bench(board.drop);
  bench.files.put(std::string(kConfigurationFile), board.configuration);
  if (board.drop_text) bench.files.put(kDropFile, *board.drop_text);
  bench.files.put(kModuleList, board.modules);
  if (board.node_settings) bench.files.put(kProgramDir + "vantorix.003", *board.node_settings);
  bench.line.queue_bytes(board.keys);

  Outcome outcome;
  outcome.before = bench.files.snapshot();
  DoorPlatform platform{bench.console, bench.files, bench.clock, bench.line, bench.waiter};
  run_door(read_visit_files("3", platform.files), platform);
  outcome.screen = bench.console.coloured_transcript();
  outcome.sent = bench.line.sent_bytes();
  outcome.opened = bench.line.opened();
  outcome.closes = bench.line.closes();
  outcome.after = bench.files.snapshot();
  return outcome;
}

// A visit that ends with a message: nothing written, nothing told to the
// player, and the line closed when it was opened.
void ends_with(const Outcome& outcome, const std::string& screen_end, bool line_opened) {
  EXPECT_TRUE(outcome.screen.ends_with(screen_end)) << outcome.screen.substr(0, 2000);
  EXPECT_EQ(outcome.after, outcome.before);
  EXPECT_EQ(outcome.sent.find("not found"), std::string::npos);
  EXPECT_EQ(outcome.sent.find("never installed"), std::string::npos);
  EXPECT_EQ(outcome.opened.has_value(), line_opened);
  if (line_opened) {
    EXPECT_GE(outcome.closes, 1);
  }
}

struct Serial {
  PortNumber port = 1;
  std::int16_t irq = 0;
  std::int16_t word_length = 8;
  std::int16_t parity = 0;
  std::int16_t stop_bits = 1;
  std::int32_t rate = 38400;
  std::int16_t handshake = 0;
  std::int16_t fossil = 0;
};

void opened_with(const Outcome& outcome, const Serial& expected) {
  ASSERT_TRUE(outcome.opened);
  const LineSettings& got = *outcome.opened;
  EXPECT_EQ(got.port, expected.port);
  EXPECT_EQ(got.irq, expected.irq);
  EXPECT_EQ(got.word_length, expected.word_length);
  EXPECT_EQ(got.parity, expected.parity);
  EXPECT_EQ(got.stop_bits, expected.stop_bits);
  EXPECT_EQ(got.rate, expected.rate);
  EXPECT_EQ(got.handshake, expected.handshake);
  EXPECT_EQ(got.fossil, expected.fossil);
}

// The characters drawn for slot `slot` as the player got them in plain mode:
// from the slot's prefix to the line end that follows.
std::string slot_text(const std::string& sent, int slot) {
  const std::string prefix = "\r\n  (" + std::to_string(slot) + ") ";
  const auto start = sent.find(prefix);
  if (start == std::string::npos) return "<no slot>";
  const auto from = start + prefix.size();
  return sent.substr(from, sent.find("\r\n", from) - from);
}

struct Row {
  const char* name;
  std::function<void(Before&)> change;
  std::function<void(const Outcome&)> check;
};

std::string bytes_0_to_255() {
  std::string bytes;
  for (int byte = 0; byte < 256; ++byte) bytes += static_cast<char>(byte);
  return bytes;
}

const std::vector<Row>& rows() {
  static const std::vector<Row> table = {
      // --- configuration file ---------------------------------------------
      {"ConfigurationOfOneLine", [](Before& b) { b.configuration = kProgramDir + "\r\n"; },
       [](const Outcome& o) { ends_with(o, kNeverInstalledScreen, false); }},
      {"ConfigurationOfBinaryBytes",
       // NUL dropped, LF ends line 1, CR ends line 2: line 2 is the bytes 11
       // and 12, a directory that holds no drop file.
       [](Before& b) { b.configuration = bytes_0_to_255(); },
       [](const Outcome& o) {
         std::string game_dir;
         for (int byte = 11; byte <= 12; ++byte) game_dir += static_cast<char>(byte);
         ends_with(o, "\f{10}" + game_dir + "INFO.3 not found!\n", false);
       }},
      {"ConfigurationOfBinaryBytesWithoutALineEnd",
       [](Before& b) { b.configuration = std::string("\xff\xfe\x1b[2J\x07\x00\x08\x7f", 10); },
       [](const Outcome& o) { ends_with(o, kNeverInstalledScreen, false); }},
      {"ConfigurationWithAMegabyteLine",
       // The drop file is found; the module list under the huge program
       // directory is not. The line is as long as the size limit allows.
       [](Before& b) {
         b.configuration = "C:\\" + std::string((1 << 20) - 64, 'X') + "\\\r\n" + kGameDir + "\r\n";
       },
       [](const Outcome& o) { ends_with(o, kNeverInstalledScreen, true); }},

      // --- drop file ------------------------------------------------------
      {"DropFileOf13Lines",
       [](Before& b) {
         std::vector<std::string> lines = b.drop.lines();
         lines.pop_back();
         b.drop_text = crlf_lines(lines);
       },
       // The drop file, there but too short, as the disk spells it.
       [](const Outcome& o) { ends_with(o, "\f{10}C:\\LORD\\info.3 not found!\n", false); }},
      {"DropFileWithAnEndOfFileMarkInLine3",
       [](Before& b) {
         std::vector<std::string> lines = b.drop.lines();
         lines[2] =
             "3\x1a"
             "3";
         b.drop_text = crlf_lines(lines);
       },
       // The drop file, there but too short, as the disk spells it.
       [](const Outcome& o) { ends_with(o, "\f{10}C:\\LORD\\info.3 not found!\n", false); }},
      {"DropFileWithNuls",
       [](Before& b) {
         b.drop.graphics = std::string(
             "\0"
             "3",
             2);
         b.drop.minutes = std::string(
             "3\0"
             "0",
             3);
         b.drop.port = std::string(
             "\0"
             "2\0",
             3);
         b.drop.rate = std::string(
             "96\0"
             "00",
             5);
         b.drop.driver = std::string("FOS\0SIL", 7);
       },
       [](const Outcome& o) {
         opened_with(o, {.port = 2, .rate = 9600, .fossil = 1});
         EXPECT_NE(o.sent.find('\x1b'), std::string::npos) << "graphics mode 3: ANSI";
         EXPECT_EQ(o.drop_line(kDropMinutesLine), "30");
         EXPECT_EQ(o.drop_line(kDropDriverLine), "FOSSIL");
         EXPECT_EQ(o.file(kDropFile)->find('\0'), std::string::npos);
       }},
      {"DropFileNumbersAboveTheirRange",
       [](Before& b) {
         b.drop.graphics = "70000";
         b.drop.minutes = "40000";
         b.drop.port = "65537";
         b.drop.rate = "5000000000";
       },
       [](const Outcome& o) {
         // The port keeps its number, as the message that names it must.
         opened_with(o, {.port = 65537, .rate = 2147483647});
         EXPECT_EQ(o.sent.find('\x1b'), std::string::npos) << "graphics mode 32767: plain";
         EXPECT_EQ(o.drop_line(kDropMinutesLine), "32767");
         EXPECT_EQ(o.file(kLaunchBatch), kReturnBatch);
       }},
      {"DropFileNumbersBelowTheirRange",
       // -32768 minutes: the time is up at the first pass of the key wait.
       [](Before& b) {
         b.drop.graphics = "-70000";
         b.drop.minutes = "-40000";
         b.drop.port = "-65537";
         b.drop.rate = "-5000000000";
       },
       [](const Outcome& o) {
         opened_with(o, {.port = -65537, .rate = -2147483647 - 1});
         EXPECT_NE(o.screen.find(kWarning), std::string::npos);
         EXPECT_EQ(o.drop_line(kDropMinutesLine), "-32768");
         EXPECT_EQ(o.file(kLaunchBatch), kReturnBatch);
       }},

      // --- module list ----------------------------------------------------
      {"ModuleListOf10000Pairs",
       // Nine pages forward reach entries 73 to 80; there is no entry 81 to
       // page to, and 8 launches the 80th.
       [](Before& b) {
         b.modules = numbered_modules(10000);
         b.keys = std::string(10, '9') + "8";
       },
       [](const Outcome& o) {
         EXPECT_EQ(o.file(kLaunchBatch),
                   "@ECHO OFF\r\nCD C:\\LORD\\.\r\nCALL CMD80 3\r\nCD C:\\DOORS\\MENU\\.\r\n");
         const std::string last_page = o.sent.substr(o.sent.rfind("Other Options"));
         EXPECT_NE(last_page.find("(1) Module 73\r\n"), std::string::npos);
         EXPECT_NE(last_page.find("(8) Module 80\r\n"), std::string::npos);
         EXPECT_EQ(last_page.find("More Other Places"), std::string::npos);
         EXPECT_EQ(o.sent.find("Module 81"), std::string::npos);
         EXPECT_EQ(occurrences(o.sent, "HOLD ON.."), 10u);
       }},
      {"ModuleListWith5000CharacterMenuTexts",
       [](Before& b) {
         b.modules =
             crlf_lines({"CMD1", std::string(5000, 'A'), "CMD2", "`4" + std::string(4998, 'B')});
       },
       [](const Outcome& o) {
         // The colour code counts among the 100 characters looked at.
         EXPECT_EQ(slot_text(o.sent, 1), std::string(100, 'A'));
         EXPECT_EQ(slot_text(o.sent, 2), std::string(98, 'B'));
         EXPECT_EQ(occurrences(o.screen, "A"), 100u);
         EXPECT_EQ(occurrences(o.screen, "B"), 98u);
       }},
      {"ModuleListOfOnlyComments",
       [](Before& b) {
         b.modules = crlf_lines({";one", ";two", ";three"});
         b.keys = "159Q";
       },
       [](const Outcome& o) {
         EXPECT_NE(o.sent.find("Currently Undeveloped Land"), std::string::npos);
         EXPECT_EQ(o.sent.find("(1)"), std::string::npos);
         EXPECT_EQ(o.sent.find("HOLD ON"), std::string::npos);
         EXPECT_EQ(o.file(kLaunchBatch), kReturnBatch);
       }},
      {"ModuleListEndingInsideAPair",
       [](Before& b) { b.modules = crlf_lines({"CMD1 *", "Module 1", "CMD2 *", ";one", ";two"}); },
       [](const Outcome& o) { ends_with(o, kNeverInstalledScreen, true); }},

      // --- node settings file ---------------------------------------------
      {"NodeSettingsWithCommas", [](Before& b) { b.node_settings = "5,7,2,1,1\r\n"; },
       [](const Outcome& o) {
         opened_with(o, {.irq = 5, .word_length = 7, .parity = 2, .stop_bits = 1, .handshake = 1});
       }},
      {"NodeSettingsWithFractions",
       // Halfway values go to the even neighbour.
       [](Before& b) { b.node_settings = crlf_lines({"4.5", "7.5", "1.5", "2.5", "0.5"}); },
       [](const Outcome& o) {
         opened_with(o, {.irq = 4, .word_length = 8, .parity = 2, .stop_bits = 2, .handshake = 0});
       }},
      {"NodeSettingsWithFiveNines",
       // The number out of range and every one after it keep the defaults.
       [](Before& b) { b.node_settings = crlf_lines({"4", "99999", "1", "2", "3"}); },
       [](const Outcome& o) { opened_with(o, {.irq = 4}); }},
      {"NodeSettingsOfFourLines",
       [](Before& b) { b.node_settings = crlf_lines({"5", "7", "2", "2"}); },
       [](const Outcome& o) {
         opened_with(o, {.irq = 5, .word_length = 7, .parity = 2, .stop_bits = 2, .handshake = 0});
       }},
  };
  return table;
}

class HostileFiles : public ::testing::TestWithParam<Row> {};

TEST_P(HostileFiles, VisitEndsAsTheRowExpects) {
  Before board;
  GetParam().change(board);
  GetParam().check(visit(board));
}

INSTANTIATE_TEST_SUITE_P(Rows, HostileFiles, ::testing::ValuesIn(rows()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vantorix
