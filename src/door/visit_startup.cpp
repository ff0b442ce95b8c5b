#include "door/visit_startup.h"

#include <algorithm>
#include <exception>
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

namespace {

// Holds how a read ended. Where the visit tells the program's own failure
// of the read, that failure is kept apart; any other exception is kept to be
// thrown again.
enum class ReadFailures { told, thrown };

template <typename Content, typename Read>
HeldRead<Content> hold(ReadFailures failures, Read read) {
  HeldRead<Content> held;
  try {
    held.content = read();
  } catch (const Failure& failure) {
    if (failures == ReadFailures::thrown) {
      held.thrown = std::current_exception();
    } else {
      held.failure = failure;
    }
  } catch (...) {
    held.thrown = std::current_exception();
  }
  return held;
}

}  // namespace

std::optional<std::int16_t> VisitFiles::port() const {
  if (!drop_file.content) return std::nullopt;
  return drop_port(*drop_file.content);
}

VisitFiles read_visit_files(std::string_view node_text, FileSystem& files) {
  VisitFiles visit;
  visit.node_text = std::string(node_text);
  visit.configuration = hold<Configuration>(
      ReadFailures::told, [&] { return read_configuration(files, kConfigurationFile); });
  if (visit.configuration.thrown) return visit;
  const std::optional<Configuration>& configuration = visit.configuration.content;
  // The wrapper batch made the program directory current before it started
  // the program: without the configuration, its launch batch is found there.
  visit.launch_batch = hold<std::string>(ReadFailures::thrown, [&] {
    const std::string_view directory =
        configuration ? std::string_view(configuration->program_dir) : "";
    return launch_batch_for(files, directory, node_text);
  });
  if (visit.launch_batch.content && !visit.launch_batch.content->empty()) {
    try {
      files.remove_on_signal(*visit.launch_batch.content);
    } catch (...) {
      visit.launch_batch.thrown = std::current_exception();
    }
  }
  if (!configuration || !node_text_is_safe(node_text)) return visit;
  visit.drop_file = hold<DropLines>(ReadFailures::told, [&] {
    return read_drop_file(files, drop_file_name(configuration->game_dir, node_text));
  });
  const bool visit_goes_on =
      !visit.launch_batch.thrown && !visit.launch_batch.content->empty() && visit.drop_file.content;
  if (!visit_goes_on) return visit;
  std::optional<Failure> unreadable;
  visit.node_settings = hold<LineSettings>(ReadFailures::thrown, [&] {
    return read_node_settings(
        files, node_settings_name(configuration->program_dir, three_digit_node(node_text)),
        &unreadable);
  });
  visit.node_settings.failure = unreadable;
  return visit;
}

bool start_visit(VisitState& state, const VisitFiles& visit, DoorPlatform& platform) {
  const std::string_view node_text = visit.node_text;
  state.node_text = visit.node_text;
  state.node3 = three_digit_node(node_text);

  visit.configuration.throw_again_if_thrown();
  // Known before the arming of its removal can fail: from then on every way
  // out takes the earlier pick away.
  if (visit.launch_batch.content) state.launch_batch = *visit.launch_batch.content;
  visit.launch_batch.throw_again_if_thrown();

  if (!node_text_is_safe(node_text) || state.launch_batch.empty()) {
    log_invalid_node(platform.log, node_text);
    show_local_message(platform.console, std::string(kInvalidNode) + std::string(node_text));
    return false;
  }

  if (visit.configuration.failure) {
    log_visit_failure(platform.log, state, "configuration unreadable",
                      *visit.configuration.failure);
    show_local_message(platform.console, kNeverInstalled);
    return false;
  }
  state.program_dir = visit.configuration.content->program_dir;
  state.game_dir = visit.configuration.content->game_dir;

  state.page_offset = 0;

  visit.drop_file.throw_again_if_thrown();
  if (visit.drop_file.failure) {
    log_visit_failure(platform.log, state, "drop file unreadable", *visit.drop_file.failure);
    show_local_message(platform.console, state.game_dir + std::string(in_capitals<kDropFileStem>) +
                                             state.node_text + std::string(kNotFound));
    show_drive_hint(platform.console, platform.files, drop_file_name(state.game_dir, node_text));
    return false;
  }
  state.drop_lines = *visit.drop_file.content;

  const DropLines& drop = state.drop_lines;
  state.minutes_at_start = whole_value(drop[kDropMinutesLine]);
  state.start_minute = static_cast<std::int16_t>(clock_minute(platform.clock.time_of_day()));
  state.ansi = whole_value(drop[kDropGraphicsModeLine]) == kAnsiGraphicsMode ? 1 : 0;

  // The node settings file gives the line's format and handshake, the drop
  // file its port, rate and driver. A node settings file that cannot be read
  // keeps the defaults.
  visit.node_settings.throw_again_if_thrown();
  if (visit.node_settings.failure) {
    log_visit_failure(platform.log, state, "node settings unreadable, defaults kept",
                      *visit.node_settings.failure);
  }
  state.line = *visit.node_settings.content;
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
