// What the built program tells the sysop's log, on a socket of the test's
// own (VANTORIX_LOG_SOCKET): every line of many visits at once arrives or
// is counted though the log reads slowly, and the files it names are spelt
// as on disk.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstring>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/board.h"
#include "support/child_process.h"
#include "testing/drop_file.h"

namespace vantorix {
namespace {

using namespace std::chrono_literals;
using e2e::Board;
using e2e::Child;
using e2e::ChildOptions;
using e2e::program_path;
using e2e::TempDir;

// A datagram socket standing for the system log, read by a thread of its
// own that takes a line, then spends `per_line` before it takes the next:
// a log that falls behind a busy board.
class SlowLog {
 public:
  explicit SlowLog(std::chrono::milliseconds per_line) : per_line_(per_line) {
    path_ = dir_.path() + "/log";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path_.size() >= sizeof address.sun_path) throw std::runtime_error("path too long");
    std::memcpy(address.sun_path, path_.c_str(), path_.size() + 1);
    socket_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (socket_ < 0 ||
        ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      throw std::runtime_error("bind " + path_);
    }
    reader_ = std::thread([this] { read(); });
  }
  ~SlowLog() {
    stop_reading();
    ::close(socket_);
  }
  SlowLog(const SlowLog&) = delete;
  SlowLog& operator=(const SlowLog&) = delete;

  const std::string& path() const { return path_; }

  // The texts of every line that came (after "vantorix[pid]: "), once
  // every program that logs here has ended: what the reader has not taken
  // yet is all in the socket's queue, and is taken at once.
  std::vector<std::string> texts_once_the_programs_ended() {
    stop_reading();
    for (pollfd watched{socket_, POLLIN, 0}; ::poll(&watched, 1, 0) == 1;) {
      char buffer[8192];
      const ssize_t got = ::recv(socket_, buffer, sizeof buffer, 0);
      if (got < 0) break;
      lines_.emplace_back(buffer, static_cast<std::size_t>(got));
    }
    std::vector<std::string> texts;
    for (const std::string& line : lines_) {
      const std::size_t head_end = line.find("]: ");
      texts.push_back(head_end == std::string::npos ? line : line.substr(head_end + 3));
    }
    return texts;
  }

 private:
  void stop_reading() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
  }

  void read() {
    while (!stop_) {
      pollfd watched{socket_, POLLIN, 0};
      if (::poll(&watched, 1, 100) != 1) continue;
      char buffer[8192];
      const ssize_t got = ::recv(socket_, buffer, sizeof buffer, 0);
      if (got < 0) continue;
      lines_.emplace_back(buffer, static_cast<std::size_t>(got));
      std::this_thread::sleep_for(per_line_);
    }
  }

  TempDir dir_;
  std::string path_;
  std::chrono::milliseconds per_line_;
  int socket_ = -1;
  std::atomic<bool> stop_{false};
  std::vector<std::string> lines_;  // the reader's until it is stopped
  std::thread reader_;
};

// The count a note of lost lines gives, "(3 lines before this one lost" on
// a line of the log or "3 lines of the log lost" on the screen; 0 without.
unsigned count_before(const std::string& text, const std::string& words) {
  const std::size_t at = text.find(words);
  if (at == std::string::npos) return 0;
  std::size_t start = at;
  while (start > 0 && std::isdigit(static_cast<unsigned char>(text[start - 1]))) --start;
  return start == at ? 0 : static_cast<unsigned>(std::stoul(text.substr(start, at - start)));
}

// Fifty visits on the local screen, at the prompt at once, each picking a
// module as the others do, while the log takes a line every 20 ms: a visit
// makes three lines (its start, its pick, its end), and each of them comes
// to the log, or is counted on a later line of that visit, or on the
// visit's screen as its last line.
TEST(SlowLog, EveryLineOfFiftyVisitsAtOnceArrivesOrIsCounted) {
  constexpr int kVisits = 50;
  constexpr int kLinesAVisit = 3;
  Board board{e2e::igm_modules(3)};
  testing::DropFile drop;
  drop.port = "0";  // the local screen and keyboard alone
  for (int node = 1; node <= kVisits; ++node) board.write_drop(std::to_string(node), drop);
  SlowLog log(20ms);

  std::vector<Child> visits;
  for (int node = 1; node <= kVisits; ++node) {
    ChildOptions options = board.visit(std::to_string(node));
    options.env["VANTORIX_LOG_SOCKET"] = log.path();
    visits.push_back(Child::spawn_piped(options, "", true));
  }
  for (Child& visit : visits) ASSERT_TRUE(visit.wait_for("] :", 30s)) << visit.output();
  for (Child& visit : visits) visit.write("1");
  for (Child& visit : visits) EXPECT_EQ(visit.wait(), 0) << visit.output();
  const std::vector<std::string> texts = log.texts_once_the_programs_ended();

  std::map<int, unsigned> arrived;
  std::map<int, unsigned> told;
  for (const std::string& text : texts) {
    ASSERT_TRUE(text.starts_with("node ")) << text;
    const int node = std::stoi(text.substr(5));
    ++arrived[node];
    told[node] += count_before(text, " lines before this one lost") +
                  count_before(text, " line before this one lost");
  }
  unsigned on_screens = 0;
  unsigned told_in_log = 0;
  for (int node = 1; node <= kVisits; ++node) {
    SCOPED_TRACE("node " + std::to_string(node));
    const std::string& screen = visits[static_cast<std::size_t>(node - 1)].output();
    const unsigned counted = count_before(screen, " lines of the log lost") +
                             count_before(screen, " line of the log lost");
    EXPECT_EQ(arrived[node] + told[node] + counted, static_cast<unsigned>(kLinesAVisit))
        << screen.substr(screen.rfind("HOLD ON"));
    if (counted > 0) {
      EXPECT_TRUE(screen.ends_with(" did not take it in time\n") ||
                  screen.ends_with(" did not take them in time\n"))
          << screen;
    }
    on_screens += counted;
    told_in_log += told[node];
  }
  std::cout << "[ figures  ] " << texts.size() << " of " << kVisits * kLinesAVisit
            << " lines arrived, " << told_in_log << " counted on later lines, " << on_screens
            << " counted on the screens\n";
}

// The log names a file that is there as the disk spells it, where the
// program's own spelling differs: the drop file the game wrote as INFO.1,
// and the game's list, written 3RDPARTY.DAT, that install reads as
// 3rdparty.dat; the failure on the screen names it so too.
TEST(LogNames, FilesAsTheDiskSpellsThem) {
  SlowLog log(0ms);
  {
    Board board{e2e::igm_modules(3)};
    testing::DropFile drop;
    drop.port = "0";
    board.write_drop("1", drop);
    ChildOptions options = board.visit("1");
    options.env["VANTORIX_LOG_SOCKET"] = log.path();
    Child visit = Child::spawn_piped(options, "Q");
    EXPECT_EQ(visit.wait(), 0) << visit.output();
  }
  {
    Board board;
    board.write("DOORS/MENU/vantorix", "program");
    board.write("LORD/lord", "game");
    // Too large to read, so that install fails on reading it.
    const int list = ::open(board.file("LORD/3RDPARTY.DAT").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(list, 0);
    ASSERT_EQ(::ftruncate(list, off_t{1} << 21), 0);
    ::close(list);
    ChildOptions options;
    options.argv = {program_path("vantorix"), "install"};
    options.env = board.environment();
    options.env["VANTORIX_LOG_SOCKET"] = log.path();
    options.cwd = board.program_dir();
    Child install = Child::spawn_piped(options, "C:\\DOORS\\MENU\nC:\\LORD\n");
    EXPECT_EQ(install.wait(), 1);
    EXPECT_NE(install.output().find("\nPath/File access error in C:\\LORD\\3RDPARTY.DAT\n"),
              std::string::npos)
        << install.output();
  }
  const std::vector<std::string> texts = log.texts_once_the_programs_ended();
  const std::vector<std::string> expected = {
      "node 1: visit end: 30 minutes left written to C:\\LORD\\INFO.1",
      "failure report: Path/File access error in C:\\LORD\\3RDPARTY.DAT (the file holds 2097152 "
      "bytes, more than the 1048576 the program reads)",
  };
  for (const std::string& line : expected) {
    EXPECT_NE(std::find(texts.begin(), texts.end(), line), texts.end())
        << line << "\n"
        << ::testing::PrintToString(texts);
  }
}

}  // namespace
}  // namespace vantorix
