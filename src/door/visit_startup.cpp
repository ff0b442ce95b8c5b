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
constexpr std::string_view kPortBefore = "Port ";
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

std::string launch_batch_for(FileReader& files, std::string_view directory,
                             std::string_view node_text) {
  LaunchBatchKind kind = LaunchBatchKind::per_node;
  try {
    const std::string wrapper = std::string(directory) + std::string(kWrapperBatchFile);
    if (const std::optional<std::string> content = files.read_file_if_present(wrapper)) {
      kind = launch_batch_kind(*content);
    }
  } catch (const Failure&) {
    // A wrapper that cannot be read runs nothing; the node's own name stands.
  }
  if (kind == LaunchBatchKind::shared) {
    return std::string(directory) + std::string(kSharedLaunchBatchFile);
  }
  if (!node_text_is_safe(node_text) || !node_text_forms_launch_batch(node_text)) return {};
  return std::string(directory) + node_launch_batch_file(node_text);
}

bool start_visit(VisitState& state, std::string_view node_text, DoorPlatform& platform) {
  state.node_text = std::string(node_text);
  state.node3 = three_digit_node(node_text);

  std::optional<Configuration> configuration;
  std::optional<Failure> configuration_failure;
  try {
    configuration = read_configuration(platform.files, kConfigurationFile);
  } catch (const Failure& failure) {
    configuration_failure = failure;
  }
  // The wrapper batch made the program directory current before it started
  // the program: without the configuration, its launch batch is found there.
  state.launch_batch = launch_batch_for(
      platform.files, configuration ? std::string_view(configuration->program_dir) : "", node_text);
  if (!state.launch_batch.empty()) platform.files.remove_on_signal(state.launch_batch);

  if (!node_text_is_safe(node_text) || state.launch_batch.empty()) {
    log_invalid_node(platform.log, node_text);
    show_local_message(platform.console, std::string(kInvalidNode) + std::string(node_text));
    return false;
  }

  if (configuration_failure) {
    log_visit_failure(platform.log, state, "configuration unreadable", *configuration_failure);
    show_local_message(platform.console, kNeverInstalled);
    return false;
  }
  state.program_dir = std::move(configuration->program_dir);
  state.game_dir = std::move(configuration->game_dir);

  state.page_offset = 0;

  const std::string drop_file = drop_file_name(state.game_dir, node_text);
  try {
    state.drop_lines = read_drop_file(platform.files, drop_file);
  } catch (const Failure& failure) {
    log_visit_failure(platform.log, state, "drop file unreadable", failure);
    show_local_message(platform.console, state.game_dir +
                                             std::string(in_capitals<kDropFileStem>) +
                                             state.node_text + std::string(kNotFound));
    show_drive_hint(platform.console, platform.files, drop_file);
    return false;
  }

  const DropLines& drop = state.drop_lines;
  state.minutes_at_start = whole_value(drop[kDropMinutesLine]);
  state.start_minute = static_cast<std::int16_t>(clock_minute(platform.clock.time_of_day()));
  state.ansi = whole_value(drop[kDropGraphicsModeLine]) == kAnsiGraphicsMode ? 1 : 0;

  // The node settings file gives the line's format and handshake, the drop
  // file its port, rate and driver. A node settings file that cannot be read
  // keeps the defaults.
  std::optional<Failure> settings_unreadable;
  state.line = read_node_settings(
      platform.files, node_settings_name(state.program_dir, state.node3), &settings_unreadable);
  if (settings_unreadable) {
    log_visit_failure(platform.log, state, "node settings unreadable, defaults kept",
                      *settings_unreadable);
  }
  state.line.port = drop_port(drop);
  state.line.rate = whole_number_32(numeric_value(drop[kDropRateLine]));
  state.line.fossil =
      drop[kDropDriverLine].compare(0, kFossilMark.size(), kFossilMark) == 0 ? 1 : 0;

  log_signal_end(platform.log, state, false);
  const LineOpening opening = platform.line.open(state.line);
  if (!opening.opened()) {
    // The player is on that line: going on would strand them at a menu they
    // never see until the time-out hands back no minutes.
    const std::string failure = std::string(kPortBefore) + std::to_string(state.line.port) +
                                " on " + opening.device + " " + opening.problem;
    log_line_not_opened(platform.log, state, failure);
    show_local_message(platform.console, failure);
    if (!opening.hint.empty()) platform.console.show_line(opening.hint);
    platform.line.close();
    return false;
  }
  log_visit_start(platform.log, state, opening);
  platform.line.set_carrier_watch(0);
  // The visit never selects the carrier-watch level that raises this event;
  // a player who hangs up is noticed at the prompt instead.
  platform.line.arm_line_drop([] {});
  return true;
}

}  // namespace vantorix
