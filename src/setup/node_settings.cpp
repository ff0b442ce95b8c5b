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
#include "core/failure.h"
#include "core/files.h"
#include "core/text_conventions.h"
#include "setup/setup_commands.h"

namespace vantorix {
namespace {

constexpr int kPromptColour = 2;
constexpr int kAnswerColour = 10;

constexpr std::string_view kNodePrompt = "Which node would you like to configure? :";
constexpr std::string_view kConfirmPrompt = "Make a configuration file for node ";
constexpr std::string_view kConfirmEnd = "? :";
constexpr std::string_view kYes = "Y";
constexpr std::string_view kNo = "N";
constexpr std::string_view kNeverInstalled = "Vantorix was never installed!";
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
  console.set_colour(kPromptColour);
  console.show(prompt);
  console.set_colour(kAnswerColour);
  return console.read_typed_line();
}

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
    console.set_colour(kPromptColour);
    console.show(kConfirmPrompt);
    console.set_colour(kAnswerColour);
    console.show(node3);
    console.set_colour(kPromptColour);
    console.show(kConfirmEnd);

    std::string key;
    do {
      key = upper_case(std::string(1, console.wait_key()));
    } while (key != kYes && key != kNo);
    if (key == kYes) {
      console.set_colour(kAnswerColour);
      console.show_line(kYes);
      return node3;
    }
  }
}

void show_never_installed(Console& console) {
  console.clear_screen();
  console.set_colour(kAnswerColour);
  console.show_line(kNeverInstalled);
}

}  // namespace

void run_node_settings(Console& console, FileSystem& files) {
  const std::string node3 = confirmed_node(console);

  Configuration configuration;
  try {
    configuration = read_configuration(files, kConfigurationFile);
  } catch (const Failure& failure) {
    show_never_installed(console);
    show_configuration_hint(console, files, failure);
    return;
  }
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
  } catch (const Failure&) {
    show_never_installed(console);
    show_drive_hint(console, files, settings_file);
    return;
  }

  console.clear_screen();
  console.set_colour(kPromptColour);
  console.show(kCompleteStart);
  console.set_colour(kAnswerColour);
  console.show(node3);
  console.set_colour(kPromptColour);
  console.show_line(kCompleteEnd);
}

}  // namespace vantorix
