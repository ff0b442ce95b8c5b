// The words after CHECK: whose access to judge and when to draw colours.
// The words are read as typed, not as the command tail has them: a user's
// name keeps its case.
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/text_conventions.h"
#include "setup/check_messages.h"
#include "setup/setup_commands.h"

namespace vantorix {
namespace {

constexpr std::string_view kUserOption = "--USER";
// Both spellings, as ls takes the one and users of this program may type the
// other.
constexpr std::string_view kColourOptions[] = {"--COLOUR", "--COLOR"};

struct ColourWord {
  std::string_view word;
  ColourChoice choice;
};
constexpr ColourWord kColourWords[] = {
    {"AUTO", ColourChoice::automatic},
    {"ALWAYS", ColourChoice::always},
    {"NEVER", ColourChoice::never},
};

std::vector<std::string> words_of(const std::vector<std::string>& arguments) {
  std::vector<std::string> words;
  for (const std::string& argument : arguments) {
    std::string_view rest = argument;
    while (!rest.empty()) {
      const std::size_t start = rest.find_first_not_of(' ');
      if (start == std::string_view::npos) break;
      rest.remove_prefix(start);
      const std::size_t end = std::min(rest.find(' '), rest.size());
      words.emplace_back(rest.substr(0, end));
      rest.remove_prefix(end);
    }
  }
  return words;
}

CheckArguments refused(std::string line) {
  CheckArguments arguments;
  arguments.refused = std::move(line);
  return arguments;
}

}  // namespace

CheckArguments read_check_arguments(const std::vector<std::string>& arguments) {
  const std::vector<std::string> words = words_of(arguments);
  CheckArguments taken;
  // The first word is CHECK itself.
  for (std::size_t index = 1; index < words.size(); ++index) {
    const std::string& word = words[index];
    const std::size_t equals = word.find('=');
    const std::string option = upper_case(word.substr(0, equals));
    std::optional<std::string> value;
    if (equals != std::string::npos) value = word.substr(equals + 1);
    if (option == kUserOption) {
      if (!value && index + 1 < words.size()) value = words[++index];
      if (!value || value->empty()) return refused(check_option_needs_value(word, "NAME"));
      taken.user = *value;
      continue;
    }
    if (option == kColourOptions[0] || option == kColourOptions[1]) {
      // Alone, as ls takes it: always.
      if (!value) {
        taken.colour = ColourChoice::always;
        continue;
      }
      const std::string upper = upper_case(*value);
      bool known = false;
      for (const ColourWord& choice : kColourWords) {
        if (upper != choice.word) continue;
        taken.colour = choice.choice;
        known = true;
      }
      if (!known) return refused(check_option_needs_value(word, "auto, always or never"));
      continue;
    }
    return refused(check_option_unknown(word));
  }
  return taken;
}

std::optional<std::string> check_user_refused(const Account& running, const Account& named) {
  if (running.uid == 0 || running.uid == named.uid) return std::nullopt;
  return check_user_not_root(
      named.name, running.name.empty() ? "uid " + std::to_string(running.uid) : running.name);
}

std::string check_user_unknown(std::string_view user) {
  return check_user_not_found(user);
}

}  // namespace vantorix
