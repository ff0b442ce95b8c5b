// dosbatch FILE [ARGS]: a stand-in for the DOS command interpreter, enough for
// the wrapper batch, the launch batch and the host game's one-line batches.
//
// Understood: ":LABEL" (skipped), "@", "ECHO OFF"/"ECHO ON" (nothing is ever
// echoed), "ECHO text", "REM", "CD", "CALL", "IF [NOT] EXIST name command",
// %0 to %9 and %%; a first word naming a file runs it as DOS would. Names
// resolve as the program's file layer resolves them; FILE may also be a host
// path from "/". No line goes through a shell (fork and execv of the words),
// so a batch line cannot smuggle in shell syntax.
//
// A problem is reported on standard error with the batch's name and line, and
// the batch goes on. Exit 0 once the batch was read (DOS keeps the programs'
// codes only in ERRORLEVEL), 1 when it cannot be read, 2 for a wrong command line.
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "core/failure.h"
#include "core/files.h"
#include "core/text_conventions.h"
#include "posix/file_system_posix.h"
#include "posix/host_files.h"
#include "stand_in_support.h"
#include "text_lines.h"

namespace vantorix {
namespace {

constexpr std::string_view kUsage = "usage: dosbatch FILE [ARGS]";
constexpr std::string_view kUnknownCommand = "unknown command: ";
constexpr std::string_view kNotFound = "not found: ";
constexpr std::string_view kNoDirectory = "no such directory: ";
constexpr std::string_view kCallNeedsName = "CALL needs a name";
constexpr std::string_view kOnlyExistTests = "only IF [NOT] EXIST is understood";
constexpr std::string_view kTooDeep = "batch files nested too deeply";
constexpr std::string_view kCannotStart = "cannot start ";
constexpr int kDeepestNesting = 16;

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

using tools::is_separator;
using tools::kDosbatchName;

std::string_view trim(std::string_view text) {
  while (!text.empty() && (is_blank(text.front()) || text.front() == '\r')) text.remove_prefix(1);
  while (!text.empty() && (is_blank(text.back()) || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// The next blank-separated word of `rest`; `rest` is left at the word after it.
std::string_view next_word(std::string_view& rest) {
  rest = trim(rest);
  std::size_t end = 0;
  while (end < rest.size() && !is_blank(rest[end])) ++end;
  const std::string_view word = rest.substr(0, end);
  rest = trim(rest.substr(end));
  return word;
}

std::vector<std::string> words_of(std::string_view rest) {
  std::vector<std::string> words;
  for (std::string_view word = next_word(rest); !word.empty(); word = next_word(rest)) {
    words.emplace_back(word);
  }
  return words;
}

bool ends_with_batch_extension(std::string_view name) {
  return name.size() >= kBatchExtension.size() &&
         upper_case(name.substr(name.size() - kBatchExtension.size())) == kBatchExtension;
}

// %0 to %9 from the batch's name and arguments (missing ones empty), %% as %;
// any other % stays as it is.
std::string substitute_arguments(std::string_view line, std::string_view batch_name,
                                 const std::vector<std::string>& arguments) {
  std::string result;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    const char next = i + 1 < line.size() ? line[i + 1] : '\0';
    if (c == '%' && next == '%') {
      result += '%';
      ++i;
    } else if (c == '%' && next >= '0' && next <= '9') {
      const std::size_t index = static_cast<std::size_t>(next - '0');
      if (index == 0) {
        result += batch_name;
      } else if (index <= arguments.size()) {
        result += arguments[index - 1];
      }
      ++i;
    } else {
      result += c;
    }
  }
  return result;
}

// A directory text as CD is given it: "C:\LORD\." is "C:\LORD", since the
// trailing point names the directory itself; a separator at the end goes too,
// unless it is all that names the root.
std::string directory_name(std::string_view text) {
  std::string name(text);
  if (name.size() >= 2 && name.back() == '.' && is_separator(name[name.size() - 2])) {
    name.pop_back();
  }
  while (name.size() > 1 && is_separator(name.back()) && !(name.size() == 3 && name[1] == ':')) {
    name.pop_back();
  }
  return name;
}

bool is_drive_alone(std::string_view word) {
  return word.size() == 2 && word[1] == ':' && tools::is_letter(word[0]);
}

// Where a batch line comes from, for the reports.
struct Place {
  std::string batch;
  std::size_t line = 0;
};

// What a batch line asks after it has run.
enum class Next { go_on, end_batch };

class Interpreter {
 public:
  explicit Interpreter(PosixFileSystem& files) : files_(files) {}

  // Runs the batch file; false when it cannot be read.
  bool run_batch(const std::string& name, const std::vector<std::string>& arguments, int depth,
                 const Place& called_from);

 private:
  using Handler = Next (Interpreter::*)(std::string_view rest, const Place& place, int depth);
  struct Builtin {
    std::string_view name;
    Handler handler;
  };

  Next run_command(std::string_view text, const Place& place, int depth);
  Next change_directory(std::string_view rest, const Place& place, int depth);
  Next call(std::string_view rest, const Place& place, int depth);
  Next if_exist(std::string_view rest, const Place& place, int depth);
  Next echo(std::string_view rest, const Place& place, int depth);
  Next remark(std::string_view rest, const Place& place, int depth);

  // The host path of an existing regular file, or "" (reported) when none.
  std::string program_path(std::string_view name, const Place& place);
  void run_program(const std::string& path, const std::vector<std::string>& arguments,
                   const Place& place);
  bool exists(std::string_view name) const;
  static void report(const Place& place, std::string_view message);

  static constexpr std::array<Builtin, 6> kBuiltins = {{
      {"CD", &Interpreter::change_directory},
      {"CHDIR", &Interpreter::change_directory},
      {"CALL", &Interpreter::call},
      {"IF", &Interpreter::if_exist},
      {"ECHO", &Interpreter::echo},
      {"REM", &Interpreter::remark},
  }};

  PosixFileSystem& files_;
};

void Interpreter::report(const Place& place, std::string_view message) {
  std::cout.flush();
  std::cerr << kDosbatchName << ": " << place.batch << " line " << place.line << ": " << message
            << std::endl;
}

bool Interpreter::run_batch(const std::string& name, const std::vector<std::string>& arguments,
                            int depth, const Place& called_from) {
  if (depth > kDeepestNesting) {
    report(called_from, kTooDeep);
    return true;
  }
  std::string content;
  try {
    // The batch named on the command line may be a host path, as any
    // program's argument here is (the game's one-line batches lie in /tmp);
    // the names inside a batch are DOS names, a rooted one on the current
    // drive.
    content =
        depth == 0 && name.starts_with('/') ? read_host_file(name, name) : files_.read_file(name);
  } catch (const Failure& failure) {
    if (depth == 0) {
      std::cerr << kDosbatchName << ": " << name << ": " << failure_text(failure.kind())
                << std::endl;
    } else {
      report(called_from, std::string(kNotFound) + name);
    }
    return false;
  }
  // Each line is taken as it comes: a batch that is rewritten while it runs
  // still runs the lines read at its start, which is all the two batches of
  // a visit need.
  const std::vector<std::string> lines = tools::text_lines(content);
  for (std::size_t number = 1; number <= lines.size(); ++number) {
    const Place place{name, number};
    std::string_view text = trim(lines[number - 1]);
    if (!text.empty() && text.front() == '@') text = trim(text.substr(1));
    if (text.empty() || text.front() == ':') continue;
    const std::string line = substitute_arguments(text, name, arguments);
    if (run_command(line, place, depth) == Next::end_batch) break;
  }
  return true;
}

Next Interpreter::run_command(std::string_view text, const Place& place, int depth) {
  std::string_view rest = trim(text);
  if (!rest.empty() && rest.front() == '@') rest = trim(rest.substr(1));
  std::string_view word = next_word(rest);
  if (word.empty()) return Next::go_on;
  // DOS lets CD and ECHO run straight into their operand: "CD\", "CD..",
  // "ECHO." (an empty line).
  for (std::string_view joined : {std::string_view("CD"), std::string_view("ECHO")}) {
    if (word.size() > joined.size() && upper_case(word.substr(0, joined.size())) == joined &&
        (word[joined.size()] == '.' || is_separator(word[joined.size()]))) {
      const std::string operand(word.substr(joined.size()));
      const std::string whole = rest.empty() ? operand : operand + " " + std::string(rest);
      return run_command(std::string(joined) + " " + whole, place, depth);
    }
  }
  const std::string command = upper_case(word);
  for (const Builtin& builtin : kBuiltins) {
    if (command == builtin.name) return (this->*builtin.handler)(rest, place, depth);
  }
  // A drive letter alone switches drives in DOS; every drive here is one
  // host tree, so there is nothing to switch.
  if (is_drive_alone(word)) return Next::go_on;
  if (exists(word)) {
    if (ends_with_batch_extension(word)) {
      // Without CALL, DOS hands control to the other batch for good.
      run_batch(std::string(word), words_of(rest), depth + 1, place);
      return Next::end_batch;
    }
    const std::string path = program_path(word, place);
    if (!path.empty()) run_program(path, words_of(rest), place);
    return Next::go_on;
  }
  report(place, std::string(kUnknownCommand) + std::string(word));
  return Next::go_on;
}

Next Interpreter::change_directory(std::string_view rest, const Place& place, int) {
  if (rest.empty()) {
    std::vector<char> buffer(4096);
    if (getcwd(buffer.data(), buffer.size()) != nullptr) std::cout << buffer.data() << std::endl;
    return Next::go_on;
  }
  const std::string name = directory_name(rest);
  try {
    const std::string path = files_.existing_path(name);
    if (chdir(path.c_str()) != 0) {
      report(place,
             std::string(kNoDirectory) + std::string(rest) + " (" + std::strerror(errno) + ")");
    }
  } catch (const Failure&) {
    report(place, std::string(kNoDirectory) + std::string(rest));
  }
  return Next::go_on;
}

Next Interpreter::call(std::string_view rest, const Place& place, int depth) {
  const std::string_view name = next_word(rest);
  if (name.empty()) {
    report(place, kCallNeedsName);
    return Next::go_on;
  }
  if (ends_with_batch_extension(name)) {
    run_batch(std::string(name), words_of(rest), depth + 1, place);
    return Next::go_on;
  }
  const std::string path = program_path(name, place);
  if (!path.empty()) run_program(path, words_of(rest), place);
  return Next::go_on;
}

Next Interpreter::if_exist(std::string_view rest, const Place& place, int depth) {
  std::string_view word = next_word(rest);
  bool wanted = true;
  if (upper_case(word) == "NOT") {
    wanted = false;
    word = next_word(rest);
  }
  if (upper_case(word) != "EXIST") {
    report(place, kOnlyExistTests);
    return Next::go_on;
  }
  const std::string_view name = next_word(rest);
  if (exists(name) == wanted) return run_command(rest, place, depth);
  return Next::go_on;
}

Next Interpreter::echo(std::string_view rest, const Place&, int) {
  const std::string word = upper_case(rest);
  if (word == "OFF" || word == "ON") return Next::go_on;
  // "ECHO." arrives here as ". text"; the point itself is not shown.
  if (!rest.empty() && rest.front() == '.') rest = trim(rest.substr(1));
  std::cout << rest << std::endl;
  return Next::go_on;
}

Next Interpreter::remark(std::string_view, const Place&, int) {
  return Next::go_on;
}

bool Interpreter::exists(std::string_view name) const {
  if (name.empty()) return false;
  try {
    files_.existing_path(name);
    return true;
  } catch (const Failure&) {
    return false;
  }
}

std::string Interpreter::program_path(std::string_view name, const Place& place) {
  std::string path;
  try {
    path = files_.existing_path(name);
  } catch (const Failure&) {
    report(place, std::string(kNotFound) + std::string(name));
    return "";
  }
  struct stat status{};
  if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
    report(place, std::string(kNotFound) + std::string(name));
    return "";
  }
  return path;
}

// Starts the program on the same terminal and standard streams and waits for
// it; like a shell, this process lets the keyboard's interrupt and quit
// signals go to the program alone while it runs.
void Interpreter::run_program(const std::string& path, const std::vector<std::string>& arguments,
                              const Place& place) {
  std::vector<std::string> words{path};
  words.insert(words.end(), arguments.begin(), arguments.end());
  const std::string cannot_start = std::string(kDosbatchName) + ": " + place.batch + " line " +
                                   std::to_string(place.line) + ": " + std::string(kCannotStart) +
                                   path + " (";
  const tools::ProgramRun run = tools::run_program(words, false, cannot_start);
  if (!run.forked) {
    report(place, std::string(kCannotStart) + path + " (" + std::strerror(run.fork_error) + ")");
  }
}

int run(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << kUsage << std::endl;
    return 2;
  }
  PosixFileSystem files;
  Interpreter interpreter(files);
  const std::vector<std::string> arguments(argv + 2, argv + argc);
  return interpreter.run_batch(argv[1], arguments, 0, Place{argv[1], 0}) ? 0 : 1;
}

}  // namespace
}  // namespace vantorix

int main(int argc, char** argv) {
  return vantorix::run(argc, argv);
}
