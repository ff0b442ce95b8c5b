// hostgame NODE [--graphics N] [--minutes N] [--port N] [--rate N] [--driver TEXT]:
// a stand-in for the host door game, enough to drive a visit end to end.
//
// Run from the game directory. Each round it writes INFO.<node>, shows its
// 3RDPARTY.DAT, and runs the chosen command line ("*" as the node) as a
// one-line batch through dosbatch (VANTORIX_DOSBATCH, else beside this
// program, else PATH); then reads the minutes left back and offers the menu
// again, until the player quits, the time is up or the keyboard ends.
//
// With VANTORIX_COM<port> "stdio" the player is on the standard streams (CR
// LF, ANSI colours) and the local screen is the controlling terminal, as for
// the door. The one-line batch is removed however the run ends, a hang-up or
// a signal included.
#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/console_posix.h"
#include "console/key_decoder.h"
#include "core/failure.h"
#include "core/files.h"
#include "core/text_conventions.h"
#include "door/player_output.h"
#include "posix/exit_guard.h"
#include "posix/file_system_posix.h"
#include "remote_line/remote_line.h"
#include "remote_line/remote_line_posix.h"
#include "stand_in_support.h"
#include "text_lines.h"

namespace vantorix {
namespace {

using tools::kDosbatchName;

constexpr std::string_view kUsage =
    "usage: hostgame NODE [--graphics N] [--minutes N] [--port N] [--rate N] [--driver TEXT]";
constexpr std::string_view kBadNode = "hostgame: the node must be 1 to 8 letters or digits";
constexpr std::string_view kDosbatchVariable = "VANTORIX_DOSBATCH";

constexpr std::string_view kTitle = "  The Other Places (host game stand-in), node ";
constexpr std::string_view kRule = "-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-";
constexpr std::string_view kNoEntries = "  (nothing in 3RDPARTY.DAT)";
constexpr std::string_view kQuitEntry = "Quit back to the board";
constexpr std::string_view kMinutesBefore = "  You have ";
constexpr std::string_view kMinutesAfter = " minutes left.";
constexpr std::string_view kPrompt = "  Your choice? : [Q] :";
constexpr std::string_view kRunning = "  Running: ";
constexpr std::string_view kTimeUp = "  Your time is up for today. Come back tomorrow!";
constexpr std::string_view kFarewell = "  Back to the board. Farewell!";
constexpr std::string_view kEndOfInput = "  (end of input)";
constexpr std::string_view kDropFileGone =
    "  The drop file is gone or short; the minutes stay as they were.";
constexpr std::string_view kCannotRun = "  The module could not be run: ";

constexpr std::size_t kMostNodeCharacters = 8;

struct Settings {
  std::string node;
  int graphics = 3;
  int minutes = 30;
  int port = 0;
  long rate = 0;
  std::string driver;
};

// The line is never opened: the player sits at this terminal, on port 0.
class UnopenedLine : public RemoteLine {
 public:
  LineOpening open(const LineSettings&) override { return {}; }
  void set_carrier_watch(CarrierWatch) override {}
  void send(std::string_view) override {}
  int data_waiting() override { return 0; }
  int read_byte() override { return 0; }
  void close() override {}
  bool hung_up() const override { return false; }
  void arm_line_drop(std::function<void()>) override {}
};

std::optional<long> whole_argument(const char* text, long lowest, long highest) {
  errno = 0;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value < lowest || value > highest) {
    return std::nullopt;
  }
  return value;
}

bool plain_node(std::string_view node) {
  if (node.empty() || node.size() > kMostNodeCharacters) return false;
  for (char c : node) {
    if (!tools::is_letter(c) && !(c >= '0' && c <= '9')) return false;
  }
  return true;
}

// A drop-file line must stay one line.
bool one_line(std::string_view text) {
  for (unsigned char c : text) {
    if (c < 32 || c == 127) return false;
  }
  return true;
}

std::optional<Settings> parse_arguments(int argc, char** argv) {
  if (argc < 2) return std::nullopt;
  Settings settings;
  settings.node = argv[1];
  if (!plain_node(settings.node)) {
    std::cerr << kBadNode << std::endl;
    return std::nullopt;
  }
  struct NumberOption {
    std::string_view name;
    long lowest;
    long highest;
  };
  constexpr std::array<NumberOption, 4> kNumberOptions = {{
      {"--graphics", 0, 32767},
      {"--minutes", -32768, 32767},
      {"--port", 0, 32767},
      {"--rate", 0, INT32_MAX},
  }};
  for (int i = 2; i < argc; i += 2) {
    const std::string_view name = argv[i];
    if (i + 1 >= argc) return std::nullopt;
    const char* value = argv[i + 1];
    if (name == "--driver") {
      if (!one_line(value)) return std::nullopt;
      settings.driver = value;
      continue;
    }
    bool known = false;
    for (const NumberOption& option : kNumberOptions) {
      if (name != option.name) continue;
      const std::optional<long> number = whole_argument(value, option.lowest, option.highest);
      if (!number) return std::nullopt;
      if (name == "--graphics") settings.graphics = static_cast<int>(*number);
      if (name == "--minutes") settings.minutes = static_cast<int>(*number);
      if (name == "--port") settings.port = static_cast<int>(*number);
      if (name == "--rate") settings.rate = *number;
      known = true;
    }
    if (!known) return std::nullopt;
  }
  return settings;
}

// The lines the host hands a module. The door reads the graphics mode, the
// minutes, the port, the rate and the driver; the rest describe the player
// and the board.
std::vector<std::string> host_drop_lines(const Settings& settings, int minutes) {
  DropLines lines;
  lines[1] = settings.node;
  lines[kDropGraphicsModeLine] = std::to_string(settings.graphics);  // 3: ANSI
  lines[3] = "Demo Player";                                          // player's real name
  lines[4] = "Sir Demo";                                             // player's name in the game
  lines[kDropMinutesLine] = std::to_string(minutes);
  lines[6] = "10";                                       // security level
  lines[7] = "25";                                       // screen lines
  lines[8] = "Vantorix Demo Board";                      // board name
  lines[kDropPortLine] = std::to_string(settings.port);  // 0: local
  lines[kDropRateLine] = std::to_string(settings.rate);
  lines[11].assign(1, '0');  // rate locked (0: no)
  lines[kDropDriverLine] = settings.driver;
  lines[13].assign(1, '1');  // player's number in the game
  lines[14].assign(1, 'N');  // expert mode
  return drop_file_lines(lines);
}

std::string joined_lines(const std::vector<std::string>& lines) {
  std::string content;
  for (const std::string& line : lines) append_line(content, line);
  return content;
}

struct HostEntry {
  std::string command_line;
  std::string menu_text;
};

// The pairs of 3RDPARTY.DAT, ";" comment lines skipped anywhere; a missing
// file is an empty menu.
std::vector<HostEntry> read_host_entries(PosixFileSystem& files) {
  std::vector<std::string> lines;
  try {
    lines = tools::text_lines(files.read_file(in_capitals<kHostModuleListFile>));
  } catch (const Failure&) {
    return {};
  }
  std::vector<HostEntry> entries;
  bool want_command = true;
  for (const std::string& line : lines) {
    if (!line.empty() && line.front() == ';') continue;
    if (want_command) {
      entries.push_back({line, ""});
    } else {
      entries.back().menu_text = line;
    }
    want_command = !want_command;
  }
  // The host's menu has room for so many entries, one key each.
  const auto room = static_cast<std::size_t>(kHostMenuRoom);
  if (entries.size() > room) entries.resize(room);
  return entries;
}

std::string dosbatch_program() {
  if (const char* chosen = std::getenv(std::string(kDosbatchVariable).c_str());
      chosen != nullptr && *chosen != '\0') {
    return chosen;
  }
  std::array<char, PATH_MAX> buffer{};
  const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (length > 0) {
    std::string own(buffer.data(), static_cast<std::size_t>(length));
    const std::string beside = own.substr(0, own.rfind('/') + 1) + std::string(kDosbatchName);
    if (access(beside.c_str(), X_OK) == 0) return beside;
  }
  return std::string(kDosbatchName);
}

// The exit guard removes a batch that a signal (a hang-up among them) leaves
// behind; the path lives in the running batch's own buffer.
void remove_batch_file(void* path) noexcept {
  ::unlink(static_cast<const char*>(path));
}

std::string temporary_directory() {
  const char* chosen = std::getenv("TMPDIR");
  return chosen != nullptr && *chosen != '\0' ? chosen : "/tmp";
}

// Runs one command line as a one-line batch and waits for it. Returns an
// error text, or "" when the batch ran.
std::string run_as_batch(const std::string& line) {
  std::string name = temporary_directory() + "/hostgame-XXXXXX.BAT";
  // Registered before the file exists, so that no moment is left in which a
  // signal could leave it behind.
  const int cleanup = register_cleanup(&remove_batch_file, name.data());
  struct Unregister {
    int handle;
    ~Unregister() { unregister_cleanup(handle); }
  } unregister{cleanup};
  const int descriptor = mkstemps(name.data(), 4);
  if (descriptor < 0) return std::strerror(errno);
  std::string content;
  append_line(content, line);
  const bool written =
      ::write(descriptor, content.data(), content.size()) == static_cast<ssize_t>(content.size());
  ::close(descriptor);
  if (!written) {
    unlink(name.c_str());
    return "cannot write " + name;
  }

  const std::string program = dosbatch_program();
  // While the module runs, the keyboard's interrupt and quit signals are
  // meant for it, as under a shell.
  const tools::ProgramRun run = tools::run_program({program, name}, true);
  std::string error;
  if (!run.forked) {
    error = std::strerror(run.fork_error);
  } else if (tools::did_not_start(run)) {
    error = program + " did not start";
  }
  unlink(name.c_str());
  return error;
}

class HostGame {
 public:
  HostGame(Settings settings, std::string game_directory)
      : settings_(std::move(settings)),
        game_directory_(std::move(game_directory)),
        minutes_(settings_.minutes),
        ansi_(settings_.graphics == 3 ? 1 : 0) {
    if (settings_.port >= 1 &&
        port_uses_standard_streams(system_environment(),
                                   static_cast<std::int16_t>(settings_.port))) {
      streams_line_ = PosixRemoteLine::create();
    }
  }

  int run();

 private:
  std::string drop_file_name() const {
    return std::string(in_capitals<kDropFileStem>) + settings_.node;
  }
  // The player's line is opened with the console and closed with it, so that
  // a module finds the standard streams as they were.
  void open_console() {
    if (streams_line_) {
      console_ = PosixConsole::on_controlling_terminal(STDIN_FILENO, STDOUT_FILENO);
      LineSettings settings;
      settings.port = static_cast<std::int16_t>(settings_.port);
      streams_line_->open(settings);
    } else {
      console_ = PosixConsole::on_standard_streams();
    }
  }
  void close_console() {
    if (streams_line_) streams_line_->close();
    console_->restore();
    console_.reset();
  }
  RemoteLine& line() { return streams_line_ ? static_cast<RemoteLine&>(*streams_line_) : line_; }
  PlayerOutput output() { return PlayerOutput(*console_, line(), ansi_); }
  // The next key from the player's line or the local keyboard; nothing when
  // the keyboard's input has ended or the player has hung up.
  std::optional<char> next_key();
  void line_end() {
    PlayerOutput out = output();
    out.local_line_ends(1);
    out.send(kNewLine);
  }
  void say(ColourPair colour, std::string_view text) {
    output().show(colour, text);
    line_end();
  }

  void draw_menu(const std::vector<HostEntry>& entries);
  // The entry picked (1 based), 0 for quit; nullopt when input has ended.
  std::optional<std::size_t> choose(std::size_t entry_count);
  void run_entry(const HostEntry& entry);
  void read_minutes_back();

  Settings settings_;
  std::string game_directory_;
  int minutes_;
  int ansi_;
  PosixFileSystem files_;
  UnopenedLine line_;
  std::unique_ptr<PosixRemoteLine> streams_line_;
  std::unique_ptr<PosixConsole> console_;
};

void HostGame::draw_menu(const std::vector<HostEntry>& entries) {
  PlayerOutput out = output();
  out.clear_screen();
  line_end();
  say(kWhite, std::string(kTitle) + settings_.node);
  say(kGreen, kRule);
  if (entries.empty()) say(kGreen, kNoEntries);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    out.show(kGreen, "  (");
    out.show(kLightGreen, std::to_string(i + 1));
    out.show(kGreen, ") ");
    out.draw_menu_text(entries[i].menu_text);
    line_end();
  }
  out.show(kGreen, "  (");
  out.show(kLightGreen, "Q");
  out.show(kGreen, ") ");
  out.show(kWhite, kQuitEntry);
  line_end();
  line_end();
  say(kWhite, std::string(kMinutesBefore) + std::to_string(minutes_) + std::string(kMinutesAfter));
  line_end();
  out.show(kGreen, kPrompt);
}

std::optional<char> HostGame::next_key() {
  if (!streams_line_) {
    try {
      return console_->wait_key();
    } catch (const Failure&) {
      return std::nullopt;
    }
  }
  for (;;) {
    if (streams_line_->data_waiting() != 0) return static_cast<char>(streams_line_->read_byte());
    const std::string key = console_->poll_key();
    if (!key.empty()) return key.front();
    if (streams_line_->hung_up()) return std::nullopt;
    console_->flush_screen();
    std::array<pollfd, 2> waits{{{streams_line_->wait_descriptor(), POLLIN, 0},
                                 {console_->keyboard_descriptor(), POLLIN, 0}}};
    // A line that could not be opened, and no keyboard: no key can come.
    if (waits[0].fd < 0 && waits[1].fd < 0) return std::nullopt;
    if (!streams_line_->bytes_held() && !console_->key_held()) {
      ::poll(waits.data(), waits.size(), -1);
    }
  }
}

std::optional<std::size_t> HostGame::choose(std::size_t entry_count) {
  for (;;) {
    const std::optional<char> next = next_key();
    if (!next) return std::nullopt;
    const char key = *next;
    if (key == 'q' || key == 'Q' || key == kBreakKey) {
      output().show(kWhite, "Q");
      return 0;
    }
    if (key >= '1' && key <= '9' && static_cast<std::size_t>(key - '0') <= entry_count) {
      output().show(kWhite, std::string(1, key));
      return static_cast<std::size_t>(key - '0');
    }
  }
}

void HostGame::run_entry(const HostEntry& entry) {
  const std::string command = with_node_text(entry.command_line, settings_.node);
  line_end();
  line_end();
  say(kGreen, std::string(kRunning) + command);
  close_console();
  const std::string error = run_as_batch(command);
  if (chdir(game_directory_.c_str()) != 0) {
    std::cerr << "hostgame: cannot go back to " << game_directory_ << ": " << std::strerror(errno)
              << std::endl;
  }
  open_console();
  if (!error.empty()) say(kLightGreen, std::string(kCannotRun) + error);
}

void HostGame::read_minutes_back() {
  try {
    const std::vector<std::string> lines = tools::text_lines(files_.read_file(drop_file_name()));
    if (lines.size() < kDropMinutesLine) {
      say(kLightGreen, kDropFileGone);
      return;
    }
    minutes_ = whole_number(numeric_value(lines[kDropMinutesLine - 1]));
  } catch (const Failure&) {
    say(kLightGreen, kDropFileGone);
  }
}

int HostGame::run() {
  open_console();
  for (;;) {
    if (minutes_ < 1) {
      line_end();
      say(kWhite,
          std::string(kMinutesBefore) + std::to_string(minutes_) + std::string(kMinutesAfter));
      say(kLightGreen, kTimeUp);
      break;
    }
    try {
      files_.write_file(drop_file_name(), joined_lines(host_drop_lines(settings_, minutes_)));
    } catch (const Failure& failure) {
      close_console();
      std::cerr << "hostgame: cannot write " << drop_file_name() << ": "
                << failure_text(failure.kind()) << std::endl;
      return 1;
    }
    const std::vector<HostEntry> entries = read_host_entries(files_);
    draw_menu(entries);
    const std::optional<std::size_t> choice = choose(entries.size());
    if (!choice) {
      line_end();
      say(kGreen, kEndOfInput);
      break;
    }
    if (*choice == 0) {
      line_end();
      line_end();
      say(kGreen, kFarewell);
      break;
    }
    run_entry(entries[*choice - 1]);
    read_minutes_back();
  }
  close_console();
  return 0;
}

int run(int argc, char** argv) {
  const std::optional<Settings> settings = parse_arguments(argc, argv);
  if (!settings) {
    std::cerr << kUsage << std::endl;
    return 2;
  }
  std::array<char, PATH_MAX> directory{};
  if (getcwd(directory.data(), directory.size()) == nullptr) {
    std::cerr << "hostgame: no current directory: " << std::strerror(errno) << std::endl;
    return 1;
  }
  install_exit_signal_handlers();
  HostGame game(*settings, directory.data());
  return game.run();
}

}  // namespace
}  // namespace vantorix

int main(int argc, char** argv) {
  return vantorix::run(argc, argv);
}
