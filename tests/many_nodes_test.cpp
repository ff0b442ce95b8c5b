// Fifty visits at once on fifty nodes of one board: one program directory,
// one game directory, each player on a pseudo-terminal of its own as the
// node's serial port. Every visit must end cleanly with its own drop file
// written back and its own launch batch, each batch always whole and always
// that node's (sampled while the visits end), and nothing else may change or
// be left behind in either directory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/files.h"
#include "support/board.h"
#include "support/board_files.h"
#include "support/child_process.h"

namespace vantorix {
namespace {

using namespace std::chrono_literals;
using e2e::Board;
using e2e::Child;
using e2e::ChildOptions;
using e2e::crlf_joined;
using e2e::find_on_path;
using e2e::program_path;
using e2e::PtyPair;
using e2e::shown_minute;
using e2e::tree;

constexpr int kNodes = 50;
constexpr int kModules = 12;
constexpr const char* kPromptEnd = "] :";
const std::string kReturnBatch = "CD C:\\DOORS\\MENU\\.\r\n";

// What one node's player does, and what that leaves in the launch batch.
struct Player {
  int node;
  std::string keys;
  int entry;  // 0: back to the host game
};

Player player_for(int node) {
  switch (node % 4) {
    case 0:
      return {node, "Q", 0};
    case 1:
      return {node, std::to_string(node % 8 + 1), node % 8 + 1};
    case 2:
      // To the second page, then its second slot (typed ahead).
      return {node, "92", 10};
    default:
      return {node, "\r", 0};  // Enter is Q
  }
}

std::string batch_for(const Player& player) {
  if (player.entry == 0) return kReturnBatch;
  const std::string node = std::to_string(player.node);
  return crlf_joined(
      {"@ECHO OFF", "CD C:\\LORD\\.",
       "CALL C:\\LORD\\4TH\\MOD" + std::to_string(player.entry) + ".EXE " + node + " node=" + node,
       "CD C:\\DOORS\\MENU\\."});
}

std::vector<std::string> drop_lines_for(int node, const std::string& minutes) {
  return {"Player " + std::to_string(node),
          node % 2 == 0 ? "3" : "0",  // half of them in ANSI mode
          "3",
          "4",
          minutes,
          "6",
          "7",
          "8",
          std::to_string(node),
          node % 3 == 0 ? "0" : "38400",
          "11",
          node % 5 == 0 ? "FOSSIL" : "DIRECT",
          "13",
          "14"};
}

int minutes_for(int node) {
  return 100 + node * 7;
}

TEST(ManyNodes, FiftyVisitsAtOnceShareTheBoardSafely) {
  namespace fs = std::filesystem;
  Board board;
  const std::string& root = board.drive();
  const std::string program_dir = board.program_dir();
  fs::create_directories(board.file("LORD/4TH"));

  std::vector<std::string> modules = {";the board's extra places"};
  for (int i = 1; i <= kModules; ++i) {
    modules.push_back("C:\\LORD\\4TH\\MOD" + std::to_string(i) + ".EXE * node=*");
    // Built by appending: GCC 12 takes "`" + std::to_string(n) for an overlapping copy.
    std::string name = "`";
    name.append(std::to_string(i % 9 + 1)).append("Module ").append(std::to_string(i));
    modules.push_back(std::move(name));
  }
  board.install(crlf_joined(modules));
  for (int node = 1; node <= kNodes; ++node) {
    board.write("LORD/INFO." + std::to_string(node),
                crlf_joined(drop_lines_for(node, std::to_string(minutes_for(node)))) +
                    "a line 15 of the host's\r\n");
  }
  const auto before = tree(root);

  std::vector<std::string> prefix;
  if (const std::string faketime = find_on_path("faketime"); !faketime.empty()) {
    // Every visit of a program linked dynamically starts at 12:00:05 of its
    // own clock: no minute passes for it.
    prefix = {faketime, "-f", "@2024-01-02 12:00:05"};
  }
  const int minute_at_start = shown_minute();

  std::vector<Player> players;
  for (int node = 1; node <= kNodes; ++node) players.push_back(player_for(node));
  const auto batch_file = [](const Player& player) {
    return "DOORS/MENU/!IGM" + std::to_string(player.node) + ".BAT";
  };

  std::vector<std::unique_ptr<PtyPair>> lines;
  std::vector<Child> visits;
  for (const Player& player : players) {
    lines.push_back(std::make_unique<PtyPair>());
    ChildOptions options;
    options.argv = prefix;
    options.argv.push_back(program_path("vantorix"));
    options.argv.push_back(std::to_string(player.node));
    options.env["VANTORIX_DRIVE_C"] = root;
    options.env["VANTORIX_COM" + std::to_string(player.node)] = lines.back()->slave_path();
    options.cwd = program_dir;
    if (!prefix.empty()) {
      // faketime preloads itself; a sanitizer build must let it go first.
      const char* asan = std::getenv("ASAN_OPTIONS");
      options.env["ASAN_OPTIONS"] =
          std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0";
    }
    visits.push_back(Child::spawn_piped(options, ""));
  }

  for (int index = 0; index < kNodes; ++index) {
    ASSERT_TRUE(lines[index]->wait_for(kPromptEnd, 30s))
        << "node " << players[index].node << " got: " << lines[index]->received()
        << "\nlocal: " << visits[index].output() << visits[index].error_output();
  }

  // Sample every node's launch batch all the while the visits end.
  std::atomic<bool> stop{false};
  std::atomic<int> samples{0};
  std::vector<std::string> torn;
  std::thread sampler([&] {
    while (!stop.load()) {
      std::this_thread::sleep_for(200us);
      for (const Player& player : players) {
        std::ifstream in(root + "/" + batch_file(player), std::ios::binary);
        if (!in) continue;
        std::ostringstream content;
        content << in.rdbuf();
        ++samples;
        if (content.str() != batch_for(player) && torn.size() < 5) {
          torn.push_back("node " + std::to_string(player.node) + ": " + content.str());
        }
      }
    }
  });

  for (int index = 0; index < kNodes; ++index) lines[index]->write(players[index].keys);
  for (int index = 0; index < kNodes; ++index) {
    Child& visit = visits[index];
    EXPECT_EQ(visit.wait(30s), 0) << "node " << players[index].node;
    const std::string local = visit.output() + visit.error_output();
    for (const char* failure_text :
         {"not found", "never installed", "cannot be written", "Hit any key", "Input past end"}) {
      EXPECT_EQ(local.find(failure_text), std::string::npos)
          << "node " << players[index].node << ": " << local;
    }
  }
  stop = true;
  sampler.join();
  // faketime's preload does not reach a static program (the cross-built
  // ones the emulator runs are static): theirs is the real clock, whose
  // minute may turn while the visits run.
  const bool minute_passed = shown_minute() != minute_at_start;

  EXPECT_GT(samples.load(), 0);
  EXPECT_TRUE(torn.empty()) << "a launch batch not that node's own: " << torn.front();
  for (const Player& player : players) {
    EXPECT_EQ(board.read(batch_file(player)), batch_for(player)) << "node " << player.node;
  }

  const auto after = tree(root);
  for (const Player& player : players) {
    const std::string name = "LORD/INFO." + std::to_string(player.node);
    const int minutes = minutes_for(player.node);
    std::vector<std::string> expected = drop_lines_for(player.node, std::to_string(minutes));
    expected.push_back("");
    std::vector<std::string> one_minute_on = expected;
    one_minute_on[kDropMinutesLine - 1] = std::to_string(minutes - 1);
    const std::string got = after.count(name) != 0 ? after.at(name) : "<missing>";
    EXPECT_TRUE(got == crlf_joined(expected) ||
                (minute_passed && got == crlf_joined(one_minute_on)))
        << name << ":\n"
        << got;
  }
  // Nothing else changed, and no temporary file is left in either directory.
  std::map<std::string, std::string> expected_tree = before;
  for (const Player& player : players) {
    expected_tree.erase("LORD/INFO." + std::to_string(player.node));
  }
  std::map<std::string, std::string> rest = after;
  for (const Player& player : players) rest.erase("LORD/INFO." + std::to_string(player.node));
  for (const Player& player : players) {
    ASSERT_EQ(rest.count(batch_file(player)), 1u);
    rest.erase(batch_file(player));
  }
  EXPECT_EQ(rest, expected_tree);
}

}  // namespace
}  // namespace vantorix
