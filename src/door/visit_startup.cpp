#include "door/visit_startup.h"

#include <algorithm>
#include <optional>
#include <string>

#include "console/failure_report.h"
#include "core/failure.h"
#include "core/files.h"
#include "core/text_conventions.h"
#include "door/player_output.h"
#include "door/visit_log.h"

namespace vantorix {

namespace {

constexpr std::string_view kInvalidNode = "Invalid node: ";
constexpr std::string_view kDropFileShownAs = "INFO.";
constexpr std::string_view kNotFound = " not found!";
constexpr std::string_view kFossilMark = "FOSSIL";
constexpr int kAnsiGraphicsMode = 3;
constexpr std::string_view kUnsafeNodeCharacters = "\\/:<>|%";

std::int16_t whole_value(std::string_view text) {
  return whole_number(numeric_value(text));
}

std::int16_t drop_port(const DropLines& drop) {
  return whole_value(drop[kDropPortLine]);
}

LineSettings line_settings(const VisitState& state) {
  return LineSettings{state.port,      state.irq,  state.word_length, state.parity,
                      state.stop_bits, state.rate, state.handshake,   state.fossil};
}

}  // namespace

bool node_text_is_safe(std::string_view node_text) {
  return std::none_of(node_text.begin(), node_text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 32 || byte == 127 || kUnsafeNodeCharacters.find(c) != std::string_view::npos;
  });
}

std::optional<std::int16_t> node_port(std::string_view node_text, FileReader& files) {
  if (!node_text_is_safe(node_text)) return std::nullopt;
  try {
    const Configuration configuration = read_configuration(files, kConfigurationFile);
    return drop_port(read_drop_file(files, drop_file_name(configuration.game_dir, node_text)));
  } catch (const Failure&) {
    return std::nullopt;
  }
}

bool start_visit(VisitState& state, std::string_view node_text, DoorPlatform& platform) {
  if (!node_text_is_safe(node_text)) {
    log_invalid_node(platform.log, node_text);
    show_local_message(platform.console, std::string(kInvalidNode) + std::string(node_text));
    return false;
  }
  state.node_text = std::string(node_text);
  state.node3 = three_digit_node(node_text);

  try {
    Configuration configuration = read_configuration(platform.files, kConfigurationFile);
    state.program_dir = std::move(configuration.program_dir);
    state.game_dir = std::move(configuration.game_dir);
  } catch (const Failure& failure) {
    log_visit_failure(platform.log, state, "configuration unreadable", failure);
    show_local_message(platform.console, kNeverInstalled);
    return false;
  }

  state.page_offset = 0;

  const std::string drop_file = drop_file_name(state.game_dir, node_text);
  try {
    state.drop_lines = read_drop_file(platform.files, drop_file);
  } catch (const Failure& failure) {
    log_visit_failure(platform.log, state, "drop file unreadable", failure);
    show_local_message(platform.console, state.game_dir + std::string(kDropFileShownAs) +
                                             state.node_text + std::string(kNotFound));
    show_drive_hint(platform.console, platform.files, drop_file);
    return false;
  }

  const DropLines& drop = state.drop_lines;
  state.minutes_at_start = whole_value(drop[kDropMinutesLine]);
  state.start_minute = static_cast<std::int16_t>(clock_minute(platform.clock.time_of_day()));
  state.ansi = whole_value(drop[kDropGraphicsModeLine]) == kAnsiGraphicsMode ? 1 : 0;
  state.port = drop_port(drop);
  state.rate = whole_number_32(numeric_value(drop[kDropRateLine]));
  state.fossil = drop[kDropDriverLine].compare(0, kFossilMark.size(), kFossilMark) == 0 ? 1 : 0;

  // A node settings file that cannot be read keeps the defaults.
  std::optional<Failure> settings_unreadable;
  const NodeSettings settings = read_node_settings(
      platform.files, node_settings_name(state.program_dir, state.node3), &settings_unreadable);
  if (settings_unreadable) {
    log_visit_failure(platform.log, state, "node settings unreadable, defaults kept",
                      *settings_unreadable);
  }
  state.irq = settings.irq;
  state.word_length = settings.word_length;
  state.parity = settings.parity;
  state.stop_bits = settings.stop_bits;
  state.handshake = settings.handshake;

  log_visit_start(platform.log, state, platform.line.device_name(state.port));
  platform.line.open(line_settings(state));
  platform.line.set_carrier_watch(0);
  // The visit never selects the carrier-watch level that raises this event;
  // a player who hangs up is noticed at the prompt instead.
  platform.line.arm_line_drop([] {});
  return true;
}

}  // namespace vantorix
