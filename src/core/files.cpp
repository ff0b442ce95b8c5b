// The layouts of the program's files and the rules their readers and writers
// share: names, lines in order, the module list reading rule, and the entry
// pair that goes into and out of the host module list.
#include "core/files.h"

#include <array>
#include <initializer_list>
#include <memory>

#include "core/failure.h"
#include "core/text_conventions.h"

namespace vantorix {

namespace {

constexpr std::string_view kNodeSettingsStem = "vantorix.";
constexpr char kCommentMark = ';';
constexpr char kNodeMark = '*';
// The end-of-file mark is looked for only this close to the end of the text.
constexpr std::size_t kMarkSearchSpan = 128;

// The game puts the node where the entry text has its mark.
constexpr std::string_view kEntryNodeArgument = " *";

constexpr std::string_view kLabel = ":START";
constexpr std::string_view kEchoOff = "@ECHO OFF";
constexpr std::string_view kChangeDirectory = "CD ";
constexpr std::string_view kDirectoryItself = ".";
constexpr std::string_view kCall = "CALL ";
constexpr std::string_view kIfExists = "IF EXIST ";

// The wrapper batch puts its first argument, the node text, into the name.
constexpr std::string_view kNodeArgument = "%1";
// "!IGM" leaves four of a DOS name's eight characters for the node text.
constexpr std::size_t kMostNodeCharactersInName = 4;
// Besides the control bytes, what a DOS file name cannot hold.
constexpr std::string_view kNotInDosNames = " .\"*+,/:;<=>?[\\]|";

// The five lines every template has had, then a pair of a real shape with
// the meaning of its colours, all comments, so that the template still
// lists no module.
constexpr std::array<std::string_view, 8> kModuleListTemplate = {
    ";-=-=-=-= VANTORIX 4TH PARTY SOFTWARE OPTION =-=-=-",
    ";Example of correct usage:",
    ";C:\\LORD\\4TH\\PROGRAM.EXE <PARMS>  (* = Node #)",
    ";`9Name `3As `3It `2Appears `%to `2Users",
    ";(Yes two lines are needed for each app)",
    ";An example pair, \"The\" light blue and \"Inn\" white (man vantorix: COLOUR CODES):",
    ";C:\\LORD\\4TH\\INN.EXE *",
    ";`9The `%Inn",
};

std::string joined(std::initializer_list<std::string_view> pieces) {
  std::string result;
  for (std::string_view piece : pieces) result += piece;
  return result;
}

std::string change_directory(std::string_view directory) {
  return joined({kChangeDirectory, directory, kDirectoryItself});
}

// A failure while reading a file's lines names the file, not the read.
Failure failure_in(const Failure& failure, std::string_view name) {
  return Failure(failure.kind(), std::string(name));
}

// The file's lines given to `fill`, the content filled in place where the
// caller gets it; the failure is the file's own, or the lines' named by it.
template <typename Content, typename Fill>
FileRead<Content> read_lines_into(FileReader& files, std::string_view name, Fill fill) {
  FileRead<Content> read;
  std::string content;
  try {
    content = files.read_file(name);
  } catch (const Failure& failure) {
    read = failure;
    return read;
  }
  LineReader reader(std::move(content));
  try {
    fill(reader, *read.content());
  } catch (const Failure& failure) {
    read = failure_in(failure, name);
  }
  return read;
}

}  // namespace

bool is_comment_line(std::string_view line) {
  return !line.empty() && line.front() == kCommentMark;
}

std::string three_digit_node(std::string_view node_text) {
  switch (node_text.size()) {
    case 1:
      return joined({"00", node_text});
    case 2:
      return joined({"0", node_text});
    case 3:
      return std::string(node_text);
    default:
      return "";
  }
}

std::string node_settings_name(std::string_view program_dir, std::string_view node3) {
  return joined({program_dir, kNodeSettingsStem, node3});
}

std::string drop_file_name(std::string_view game_dir, std::string_view node_text) {
  return joined({game_dir, kDropFileStem, node_text});
}

std::optional<std::string> board_file_name(std::string_view spelling) {
  const std::string upper = upper_case(spelling);
  for (std::string_view name : {kConfigurationFile, kModuleListFile, kHostModuleListFile}) {
    if (upper == upper_case(name)) return std::string(name);
  }
  if (upper == upper_case(kWrapperBatchFile)) return upper;
  // The rest of a node's file name is its node text, which is upper case.
  for (std::string_view stem : {kNodeSettingsStem, kDropFileStem}) {
    const std::string upper_stem = upper_case(stem);
    if (upper.size() > upper_stem.size() && upper.compare(0, upper_stem.size(), upper_stem) == 0) {
      return std::string(stem) + upper.substr(upper_stem.size());
    }
  }
  return std::nullopt;
}

std::string listed_names(const std::vector<std::string>& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
    text += names[i];
  }
  return text;
}

std::unique_ptr<FileWriter> prepared_lines(FileSystem& files, std::string_view name,
                                           const std::vector<std::string>& lines) {
  auto file = files.create(name);
  for (const std::string& line : lines) write_line(*file, line);
  return file;
}

void write_lines(FileSystem& files, std::string_view name, const std::vector<std::string>& lines) {
  prepared_lines(files, name, lines)->commit();
}

FileRead<Configuration> read_configuration(FileReader& files, std::string_view name) {
  return read_lines_into<Configuration>(files, name,
                                        [](LineReader& reader, Configuration& configuration) {
                                          configuration.program_dir = reader.read_line();
                                          configuration.game_dir = reader.read_line();
                                        });
}

std::vector<std::string> configuration_lines(const Configuration& configuration) {
  return {configuration.program_dir, configuration.game_dir};
}

NodeSettingsRead read_node_settings(FileReader& files, std::string_view name) {
  NodeSettingsRead read;
  std::optional<std::string> content;
  try {
    content = files.read_file_if_present(name);
  } catch (const Failure& failure) {
    read.unreadable = failure;
    return read;
  }
  if (!content) return read;
  static constexpr std::array<std::int16_t LineSettings::*, 5> kFileOrder = {
      &LineSettings::irq, &LineSettings::word_length, &LineSettings::parity,
      &LineSettings::stop_bits, &LineSettings::handshake};
  LineReader reader(std::move(*content));
  try {
    for (auto field : kFileOrder) {
      const std::optional<std::int16_t> number = reader.read_whole();
      if (!number) break;  // a short file: the rest keep their defaults
      read.settings.*field = *number;
    }
  } catch (const Failure& failure) {
    // A number out of range ends the reading as the file's end does.
    if (failure.kind() != FailureKind::overflow) return {LineSettings{}, failure};
  }
  return read;
}

ModuleList parse_module_list(std::string content, ModuleListLines* lines) {
  // Where each line stands is kept only for a caller that asks.
  const auto note_line = [lines](std::vector<int> ModuleListLines::* table, int entry) {
    if (lines != nullptr) (lines->*table)[static_cast<std::size_t>(entry)] = ++lines->lines_read;
  };
  ModuleList list;
  list.content = std::make_unique<const std::string>(line_content(std::move(content)));
  LineReader reader = LineReader::over(*list.content);
  while (!reader.at_end()) {
    ++list.entry_count;
    if (list.entry_count == kMostModules + 1) break;
    std::string_view command_line;
    // The file's last line stays a command line, comment or not.
    do {
      command_line = reader.read_line_view();
      note_line(&ModuleListLines::command_line_at, list.entry_count);
      if (reader.at_end()) break;
    } while (is_comment_line(command_line));
    list.command_lines[list.entry_count] = command_line;
    if (reader.at_end()) return list;
    std::string_view menu_text;
    do {
      menu_text = reader.read_line_view();
      note_line(&ModuleListLines::menu_text_at, list.entry_count);
    } while (is_comment_line(menu_text));
    list.menu_texts[list.entry_count] = menu_text;
  }
  return list;
}

FileRead<ModuleList> read_module_list(FileReader& files, std::string_view name) {
  std::string content;
  try {
    content = files.read_file(name);
  } catch (const Failure& failure) {
    return failure;
  }
  try {
    return parse_module_list(std::move(content));
  } catch (const Failure& failure) {
    return failure_in(failure, name);
  }
}

std::vector<std::string> module_list_template() {
  return {kModuleListTemplate.begin(), kModuleListTemplate.end()};
}

std::string entry_text(std::string_view program_dir) {
  return joined({kCall, program_dir, in_capitals<kWrapperBatchFile>, kEntryNodeArgument});
}

namespace {

// True when the text ends where a new line begins: it is empty, or its last
// byte that counts for a reader (NULs count for nothing) is a CR or a LF.
bool ends_at_line_start(std::string_view text) {
  const std::size_t last = text.find_last_not_of('\0');
  return last == std::string_view::npos || text[last] == kReturn || text[last] == kLineFeed;
}

}  // namespace

std::string append_entry_pair(std::string_view host_list, std::string_view program_dir) {
  const std::size_t search_from =
      host_list.size() > kMarkSearchSpan ? host_list.size() - kMarkSearchSpan : 0;
  std::size_t insert_at = host_list.find(kEndOfFileMark, search_from);
  if (insert_at == std::string_view::npos) insert_at = host_list.size();

  // Whatever stood after the mark was never part of the list's data; it is
  // not kept behind the new lines.
  std::string content(host_list.substr(0, insert_at));
  // Without a line end first, the entry would be joined onto the last line.
  // A list that already ends with one, a LF alone as Linux editors write it
  // included, gets nothing in between.
  if (!ends_at_line_start(content)) content += kLineEnd;
  append_line(content, entry_text(program_dir));
  append_line(content, kEntryMenuText);
  return content;
}

bool holds_entry_pair(std::string_view host_list, std::string_view program_dir) {
  const std::string entry = entry_text(program_dir);
  LineReader reader{std::string(host_list)};
  bool after_entry = false;
  while (!reader.at_end()) {
    const std::string line = reader.read_line();
    if (after_entry && line == kEntryMenuText) return true;
    after_entry = line == entry;
  }
  return false;
}

std::vector<int> entry_text_lines(std::string_view host_list, std::string_view program_dir) {
  const std::string entry = entry_text(program_dir);
  LineReader reader{std::string(host_list)};
  std::vector<int> numbers;
  for (int number = 1; !reader.at_end(); ++number) {
    if (reader.read_line() == entry) numbers.push_back(number);
  }
  return numbers;
}

std::vector<std::string> lines_without_entry(std::string_view host_list,
                                             std::string_view program_dir) {
  LineReader reader{std::string(host_list)};
  std::vector<std::string> lines;
  while (!reader.at_end()) lines.push_back(reader.read_line());

  const std::string entry = entry_text(program_dir);
  std::vector<std::string> kept;
  for (std::size_t j = 0; j < lines.size(); ++j) {
    if (lines[j] == entry) {
      ++j;  // the line after the entry goes with it, unexamined
      continue;
    }
    kept.push_back(std::move(lines[j]));
  }
  return kept;
}

std::string node_launch_batch_file(std::string_view node_text) {
  return joined({kLaunchBatchStem, node_text, kBatchExtension});
}

bool node_text_forms_launch_batch(std::string_view node_text) {
  if (node_text.empty() || node_text.size() > kMostNodeCharactersInName) return false;
  for (char c : node_text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == 127 || kNotInDosNames.find(c) != std::string_view::npos) return false;
  }
  return true;
}

LaunchBatchKind launch_batch_kind(std::string_view wrapper_content) {
  LineReader reader{std::string(wrapper_content)};
  const std::string shared = upper_case(kSharedLaunchBatchFile);
  while (!reader.at_end()) {
    if (upper_case(reader.read_line()).find(shared) != std::string::npos) {
      return LaunchBatchKind::shared;
    }
  }
  return LaunchBatchKind::per_node;
}

std::vector<std::string> wrapper_batch_lines(std::string_view program_dir,
                                             std::string_view game_dir) {
  const std::string launch_batch = joined({program_dir, node_launch_batch_file(kNodeArgument)});
  return {
      std::string(kLabel),
      std::string(kEchoOff),
      change_directory(program_dir),
      joined({kCall, kProgramFile, " ", kNodeArgument}),
      joined({kIfExists, launch_batch, " ", kCall, launch_batch}),
      change_directory(game_dir),
  };
}

std::optional<Configuration> wrapper_batch_directories(std::string_view wrapper_content) {
  constexpr int kProgramDirLine = 3;
  constexpr int kGameDirLine = 6;
  LineReader reader{std::string(wrapper_content)};
  Configuration directories;
  for (int number = 1; number <= kGameDirLine; ++number) {
    if (reader.at_end()) return std::nullopt;
    const std::string line = reader.read_line();
    if (number != kProgramDirLine && number != kGameDirLine) continue;
    // "CD " + a directory ending with "\" + "."
    if (!line.starts_with(kChangeDirectory) || !line.ends_with(kDirectoryItself)) {
      return std::nullopt;
    }
    const std::size_t length = line.size() - kChangeDirectory.size() - kDirectoryItself.size();
    std::string directory = line.substr(kChangeDirectory.size(), length);
    if (directory.empty() || directory.back() != '\\') return std::nullopt;
    (number == kProgramDirLine ? directories.program_dir : directories.game_dir) =
        std::move(directory);
  }
  return directories;
}

std::string with_node_text(std::string_view command_line, std::string_view node_text) {
  std::string command;
  for (char c : command_line) {
    if (c == kNodeMark) {
      command += node_text;
    } else {
      command += c;
    }
  }
  return command;
}

std::vector<std::string> launch_batch_lines(std::string_view program_dir, std::string_view game_dir,
                                            std::string_view command_line,
                                            std::string_view node_text) {
  return {
      std::string(kEchoOff),
      change_directory(game_dir),
      joined({kCall, with_node_text(command_line, node_text)}),
      change_directory(program_dir),
  };
}

std::vector<std::string> return_batch_lines(std::string_view program_dir) {
  return {change_directory(program_dir)};
}

FileRead<DropLines> read_drop_file(FileReader& files, std::string_view name) {
  return read_lines_into<DropLines>(files, name, [](LineReader& reader, DropLines& lines) {
    for (int number = 1; number <= kDropLinesRead; ++number) lines[number] = reader.read_line();
  });
}

std::vector<std::string> drop_file_lines(const DropLines& lines) {
  return {lines.begin() + 1, lines.end()};
}

}  // namespace vantorix
