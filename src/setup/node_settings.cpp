// CONFIG: records the serial settings of one node whose port the drop file
// cannot describe (an unusual interrupt line, framing for the direct UART
// driver) in that node's settings file, which the door reads at start-up.
//
// The answers are stored exactly as typed; only their acceptance is checked.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "console/failure_report.h"
#include "console/screen_pieces.h"
#include "core/failure.h"
#include "core/files.h"
#include "core/text_conventions.h"
#include "setup/setup_commands.h"

namespace vantorix {
namespace {

constexpr std::string_view kNodePrompt = "Which node would you like to configure? :";
constexpr std::string_view kConfirmPrompt = "Make a configuration file for node ";
constexpr std::string_view kConfirmEnd = "? :";
constexpr std::string_view kYes = "Y";
constexpr std::string_view kNo = "N";
constexpr std::string_view kCompleteStart = "Node ";
constexpr std::string_view kCompleteEnd = " configuration file complete!";

constexpr std::size_t kNodeAnswerLength = 3;

bool accepts_irq(std::string_view answer) {
  const double value = numeric_value(answer);
  return value >= 1 && value <= 15;
}

// The whole line must be one of the digits: a blank around it is refused.
template <char... Choices>
bool accepts_exactly(std::string_view answer) {
  return answer.size() == 1 && ((answer[0] == Choices) || ...);
}

struct SettingQuestion {
  std::string_view prompt;
  bool (*accepts)(std::string_view answer);
};

// In the order of the lines of the node settings file.
constexpr std::array<SettingQuestion, 5> kSettingQuestions{{
    {"Which IRQ? [1-15] :", accepts_irq},
    {"Which word legenth? [7,8] :", accepts_exactly<'7', '8'>},
    {"Which parity? [0=NONE,1=ODD,2=EVEN] :", accepts_exactly<'0', '1', '2'>},
    {"How many stop bits? [1,2] :", accepts_exactly<'1', '2'>},
    {"Which type of handshake? [0=NONE,1=XON/XOFF,2=CTS/RTS,3=BOTH] :",
     accepts_exactly<'0', '1', '2', '3'>},
}};

std::string ask(Console& console, std::string_view prompt) {
  const ScreenPiece question[] = {{kGreen, prompt}, {kLightGreen, ""}};
  draw_local(console, question);
  return console.read_typed_line();
}

// The node in light green between two texts in green.
constexpr std::array<ScreenPiece, 3> about_node(std::string_view before, std::string_view node3,
                                                std::string_view after, int line_ends = 0) {
  return {{{kGreen, before}, {kLightGreen, node3}, {kGreen, after, line_ends}}};
}

constexpr ScreenPiece kConfirmed[] = {
    {kLightGreen, kYes, 1},
};

// A node is a number, and "0" is node 0; anything else whose value is 0 is
// no node at all. The node ends up in a file name, so a path separator is
// refused too: the settings file stays in the program directory.
bool names_a_node(std::string_view node_answer) {
  if (node_answer.find_first_of("\\/") != std::string_view::npos) return false;
  return numeric_value(node_answer) != 0 || node_answer == "0";
}

// Asks until a node is given and confirmed; the three-digit node.
std::string confirmed_node(Console& console) {
  for (;;) {
    console.clear_screen();
    const std::string node_answer = ask(console, kNodePrompt).substr(0, kNodeAnswerLength);
    if (!names_a_node(node_answer)) continue;
    const std::string node3 = three_digit_node(node_answer);

    console.show_line("");
    draw_local(console, about_node(kConfirmPrompt, node3, kConfirmEnd));

    std::string key;
    do {
      key = upper_case(std::string(1, console.wait_key()));
    } while (key != kYes && key != kNo);
    if (key == kYes) {
      draw_local(console, kConfirmed);
      return node3;
    }
  }
}

}  // namespace

bool run_node_settings(Console& console, FileSystem& files, Log& log) {
  const std::string node3 = confirmed_node(console);

  const FileRead<Configuration> read = read_configuration(files, kConfigurationFile);
  if (const Failure* failure = read.failure()) {
    log.error("config: node " + node3 + ": configuration unreadable: " + failure_account(*failure));
    show_local_message(console, kNeverInstalled);
    show_configuration_hint(console, files, *failure);
    return false;
  }
  const Configuration& configuration = *read.content();
  console.show_line("");

  std::vector<std::string> answers;
  for (const SettingQuestion& question : kSettingQuestions) {
    std::string answer;
    do {
      answer = ask(console, question.prompt);
    } while (!question.accepts(answer));
    answers.push_back(std::move(answer));
  }

  const std::string settings_file = node_settings_name(configuration.program_dir, node3);
  try {
    write_lines(files, settings_file, answers);
  } catch (const Failure& failure) {
    log.error("config: node " + node3 + ": settings not written: " + failure_account(failure));
    show_local_message(console, kNeverInstalled);
    show_drive_hint(console, files, settings_file);
    return false;
  }
  log.info("config: node " + node3 + ": settings written");

  console.clear_screen();
  draw_local(console, about_node(kCompleteStart, node3, kCompleteEnd, 1));
  return true;
}

}  // namespace vantorix
