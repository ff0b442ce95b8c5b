// Every file the program reads or writes, laid out in one place: names, the
// lines in order, and the rules that readers and writers share.
//
// Directory texts are upper case and end with "\"; a full name is the
// directory text followed directly by the file's name.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/failure.h"
#include "core/file_system.h"
#include "core/line_settings.h"

namespace vantorix {

// --- reading ---------------------------------------------------------------

// What a reader whose caller has a fallback returns: the content, or the
// program's failure that ended the read. Other exceptions are not held.
template <typename Content>
class FileRead {
 public:
  // An empty content, for a reader to fill in place.
  FileRead() = default;
  FileRead(const Content& content) : outcome_(content) {}
  FileRead(Content&& content) : outcome_(std::move(content)) {}
  FileRead(Failure failure) : outcome_(std::move(failure)) {}

  // Nothing when the read failed.
  const Content* content() const { return std::get_if<Content>(&outcome_); }
  Content* content() { return std::get_if<Content>(&outcome_); }
  // Nothing when the content was read.
  const Failure* failure() const { return std::get_if<Failure>(&outcome_); }

 private:
  std::variant<Content, Failure> outcome_;
};

// --- names -----------------------------------------------------------------

inline constexpr std::string_view kConfigurationFile = "vantorix.cfg";
inline constexpr std::string_view kModuleListFile = "4thparty.dat";
inline constexpr std::string_view kHostModuleListFile = "3rdparty.dat";
inline constexpr std::string_view kWrapperBatchFile = "vantorix.bat";
// The one launch batch all nodes shared, which a wrapper batch written by an
// earlier install still runs.
inline constexpr std::string_view kSharedLaunchBatchFile = "!IGMRUN!.BAT";
// A node's own launch batch is this stem, the node text and kBatchExtension.
inline constexpr std::string_view kLaunchBatchStem = "!IGM";
// The program itself, as the wrapper batch calls it and Install looks for it.
inline constexpr std::string_view kProgramFile = "VANTORIX.EXE";
// What a batch file's name ends with.
inline constexpr std::string_view kBatchExtension = ".BAT";
// A drop file's name is this stem followed by the node text.
inline constexpr std::string_view kDropFileStem = "info.";

namespace capitals_detail {
template <const std::string_view& Name>
inline constexpr auto kLetters = [] {
  std::array<char, Name.size()> letters{};
  for (std::size_t i = 0; i < Name.size(); ++i) {
    const char c = Name[i];
    letters[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return letters;
}();
}  // namespace capitals_detail

// One of the names above as DOS shows it, in capitals ("VANTORIX.CFG"): the
// spelling of messages, of the game's own files and of Install's probes.
// Made from the one spelling when the program is built.
template <const std::string_view& Name>
inline constexpr std::string_view in_capitals{capitals_detail::kLetters<Name>.data(), Name.size()};

// "00" + a one-character node, "0" + two characters, three stay; "" otherwise.
std::string three_digit_node(std::string_view node_text);
// program_dir + "vantorix." + node3
std::string node_settings_name(std::string_view program_dir, std::string_view node3);
// game_dir + kDropFileStem + node_text
std::string drop_file_name(std::string_view game_dir, std::string_view node_text);

// The name the program gives a file of the board found under `spelling`, in
// any case: the configuration, the module list, the wrapper batch (as the
// game's entry calls it), a node settings file, the host module list or a
// drop file (the node part upper case, as a node text is); nothing for any
// other file.
std::optional<std::string> board_file_name(std::string_view spelling);

// Names as a sentence lists them: "a", "a and b", "a, b and c".
std::string listed_names(const std::vector<std::string>& names);

// Creates the named file with the lines, each ended by CR LF (write_line),
// and commits it.
void write_lines(FileSystem& files, std::string_view name, const std::vector<std::string>& lines);
// The same, written but not committed yet: for a file that is put in place
// together with another (FileSystem::commit_together).
std::unique_ptr<FileWriter> prepared_lines(FileSystem& files, std::string_view name,
                                           const std::vector<std::string>& lines);

// --- configuration file ----------------------------------------------------

struct Configuration {
  std::string program_dir;
  std::string game_dir;
};
// Two lines. The failure when the file cannot be read or has fewer than two
// lines.
FileRead<Configuration> read_configuration(FileReader& files, std::string_view name);
std::vector<std::string> configuration_lines(const Configuration& configuration);

// --- node settings file ----------------------------------------------------

// The five whole numbers in order: irq, word_length, parity, stop_bits and
// handshake; the port, the rate and the driver are the drop file's and keep
// their defaults. A file that cannot be opened leaves the defaults; a short
// file or a number out of range keeps the numbers read before it.
struct NodeSettingsRead {
  LineSettings settings;
  // Why the file, there, could not be read, for the sysop's log.
  std::optional<Failure> unreadable;
};
NodeSettingsRead read_node_settings(FileReader& files, std::string_view name);

// --- module list -----------------------------------------------------------

// Pairs beyond this many are not read.
inline constexpr int kMostModules = 80;
// A page of the menu shows this many entries, and its last slot leads to the
// next page when more entries follow.
inline constexpr int kEntriesPerPage = 8;
inline constexpr int kNextPageSlot = 9;
// Entries 0 to 82: the menu looks one entry past the next-page slot of the
// last page.
inline constexpr int kModuleTableSize = (kMostModules - kEntriesPerPage) + kNextPageSlot + 1 + 1;
// Characters of a menu text beyond this many are not drawn.
inline constexpr std::size_t kMostMenuTextCharacters = 100;

struct ModuleList {
  int entry_count = 0;  // 0 to kMostModules + 1
  // The file's content as its lines were read. The entries are views into
  // it, so that a page's entries are looked at in place and never copied one
  // by one; it stays where it is when the list moves (a list is not copied).
  std::unique_ptr<const std::string> content;
  // Entry 0 and every entry not read are empty.
  std::vector<std::string_view> command_lines = std::vector<std::string_view>(kModuleTableSize);
  std::vector<std::string_view> menu_texts = std::vector<std::string_view>(kModuleTableSize);
};
// The pairs of the module list by the reading rule: comments before a command
// line and before a menu text skipped, a last line kept as a command line,
// the count stopping at 81. The failure is the file's own when it cannot be
// read, and input_past_end when a menu text would be read past the end.
FileRead<ModuleList> read_module_list(FileReader& files, std::string_view name);

// Where the lines of each entry stand in the file, numbered from 1, indexed
// like the entries; 0 for a line not read. Filled as the reading goes, so a
// reading that fails leaves the positions up to the failure.
struct ModuleListLines {
  std::vector<int> command_line_at = std::vector<int>(kMostModules + 3);
  std::vector<int> menu_text_at = std::vector<int>(kMostModules + 3);
  int lines_read = 0;
};
ModuleList parse_module_list(std::string content, ModuleListLines* lines = nullptr);
// A line starting with ";": passed over where a command line or a menu text
// is read, except as the file's last line.
bool is_comment_line(std::string_view line);
// The comment lines Install writes when no module list exists.
std::vector<std::string> module_list_template();

// --- host module list ------------------------------------------------------

// "CALL " + program_dir + "VANTORIX.BAT *"
std::string entry_text(std::string_view program_dir);
inline constexpr std::string_view kEntryMenuText = "`%More Other Places";
// The game's own module menu shows this many pairs of the host module list.
inline constexpr int kHostMenuRoom = 9;
// The host module list's content with the entry pair appended by the
// appending rule (over a byte 26 found from 128 bytes before the end), with
// CR LF put first when the text before it does not end with a line end.
std::string append_entry_pair(std::string_view host_list, std::string_view program_dir);
// Whether the host module list already holds the entry pair: a line equal
// to the entry text with the menu text right after it.
bool holds_entry_pair(std::string_view host_list, std::string_view program_dir);
// The numbers (from 1) of the host module list's lines equal to the entry
// text, in order.
std::vector<int> entry_text_lines(std::string_view host_list, std::string_view program_dir);
// Every line of the host module list except each line equal to the entry
// text and the line right after it.
std::vector<std::string> lines_without_entry(std::string_view host_list,
                                             std::string_view program_dir);

// --- batches ---------------------------------------------------------------

// Each node has a launch batch of its own, so that two players who leave the
// menu at the same moment never run each other's pick: "!IGM" + node text +
// ".BAT" (node 12: "!IGM12.BAT"). The wrapper batch forms the same name from
// its first argument.
std::string node_launch_batch_file(std::string_view node_text);
// True when that name is a valid DOS 8.3 name: a node text of 1 to 4
// characters, none of them one a DOS name cannot hold (a blank, a control
// byte, or one of . " * + , / : ; < = > ? [ \ ] |).
bool node_text_forms_launch_batch(std::string_view node_text);

// Which launch batch a wrapper batch runs after the program.
enum class LaunchBatchKind {
  per_node,  // "!IGM%1.BAT", as Install writes it now
  shared,    // "!IGMRUN!.BAT", written by an earlier install
};
// From the wrapper batch's content: shared when any line names the shared
// batch (case ignored, as DOS names), per_node otherwise.
LaunchBatchKind launch_batch_kind(std::string_view wrapper_content);

std::vector<std::string> wrapper_batch_lines(std::string_view program_dir,
                                             std::string_view game_dir);
// The program and game directories a wrapper batch changes into, as Install
// wrote them (its third and sixth lines, "CD " + directory + "."); nothing
// for a batch not of that shape. Remove keeps the wrapper batch, so it still
// names the install when the configuration file no longer does.
std::optional<Configuration> wrapper_batch_directories(std::string_view wrapper_content);
// The command line with every "*" replaced by the node text.
std::string with_node_text(std::string_view command_line, std::string_view node_text);
// A module chosen: the four lines, the command line with the node text in
// it.
std::vector<std::string> launch_batch_lines(std::string_view program_dir, std::string_view game_dir,
                                            std::string_view command_line,
                                            std::string_view node_text);
// Back to the host game: the one line.
std::vector<std::string> return_batch_lines(std::string_view program_dir);

// --- drop file -------------------------------------------------------------

// The lines the door relies on, numbered from 1; the others are the host's
// and are carried through unchanged.
inline constexpr int kDropGraphicsModeLine = 2;  // 3 turns on colour escapes
inline constexpr int kDropMinutesLine = 5;       // minutes left; rewritten at exit
inline constexpr int kDropPortLine = 9;
inline constexpr int kDropRateLine = 10;
inline constexpr int kDropDriverLine = 12;  // "FOSSIL..." picks the FOSSIL driver
inline constexpr int kDropLinesRead = 14;
// Written back: the lines read and one empty line.
inline constexpr int kDropLinesWritten = kDropLinesRead + 1;
// Lines numbered 1 to 15 (index 0 unused); 15 stays empty.
using DropLines = std::array<std::string, kDropLinesWritten + 1>;
// Lines 1 to 14. The failure when the file cannot be read or has fewer than
// 14 lines.
FileRead<DropLines> read_drop_file(FileReader& files, std::string_view name);
// Lines 1 to 15.
std::vector<std::string> drop_file_lines(const DropLines& lines);

}  // namespace vantorix
