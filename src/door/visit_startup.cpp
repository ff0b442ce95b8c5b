#include "door/visit_startup.h"

#include <algorithm>
#include <exception>
#include <memory>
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

PortNumber drop_port(const DropLines& drop) {
  return whole_number_32(numeric_value(drop[kDropPortLine]));
}

// A directory text ends with a separator (or is a drive alone); any other
// text puts the file names made from it elsewhere.
bool is_directory_text(std::string_view text) {
  return text.ends_with('\\') || text.ends_with('/') || text.ends_with(':');
}

// Whether the host has a directory that the text names: not where it is
// missing, is a file, or cannot be reached at all.
bool host_finds_directory(FileReader& files, std::string_view directory) {
  try {
    return files.host_entry(directory).has_value();
  } catch (const Failure&) {
    return false;
  }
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
  // "" is the current directory, which is always there.
  bool directory_there = directory.empty() || is_directory_text(directory);
  if (directory_there) {
    try {
      const std::string wrapper = std::string(directory) + std::string(kWrapperBatchFile);
      if (const std::optional<std::string> content = files.read_file_if_present(wrapper)) {
        kind = launch_batch_kind(*content);
      }
    } catch (const Failure&) {
      // A wrapper that cannot be read runs nothing; the node's own name
      // stands, if the directory itself can be reached.
      directory_there = directory.empty() || host_finds_directory(files, directory);
    }
  }
  if (!directory_there) {
    // The wrapper made the program directory current before it started the
    // program: the batch it runs next is the node's one here. Where the
    // wrapper here runs an earlier install's shared batch, which may be
    // another node's pick on its way, that batch is not touched: the name
    // stays in the directory named, where there is nothing.
    std::string here = launch_batch_for(files, "", node_text);
    if (!here.ends_with(kSharedLaunchBatchFile)) return here;
    kind = LaunchBatchKind::shared;
  }
  if (kind == LaunchBatchKind::shared) {
    return std::string(directory) + std::string(kSharedLaunchBatchFile);
  }
  if (!node_text_is_safe(node_text) || !node_text_forms_launch_batch(node_text)) return {};
  return std::string(directory) + node_launch_batch_file(node_text);
}

namespace {

// The content of a read that was made and whose file was read; nothing else.
template <typename Content>
const Content* content_of(const StartupRead<FileRead<Content>>& read) {
  const FileRead<Content>* file = read.returned();
  return file != nullptr ? file->content() : nullptr;
}

}  // namespace

std::optional<PortNumber> VisitFiles::port() const {
  const DropLines* drop = content_of(drop_file);
  if (drop == nullptr) return std::nullopt;
  return drop_port(*drop);
}

StartupStop startup_stop(const VisitFiles& visit) {
  const std::string* launch_batch = visit.launch_batch.returned();
  if (!node_text_is_safe(visit.node_text) || launch_batch == nullptr || launch_batch->empty()) {
    return StartupStop::invalid_node;
  }
  if (content_of(visit.configuration) == nullptr) return StartupStop::never_installed;
  if (content_of(visit.drop_file) == nullptr) return StartupStop::no_drop_file;
  return StartupStop::none;
}

VisitFiles read_visit_files(std::string_view node_text, FileSystem& files) {
  // The reads below look into the same few directories, one after another,
  // and change nothing: each directory is looked up once for all of them.
  // budget: first page (nine system calls fewer before it)
  const std::unique_ptr<FileReader::LookupHold> held = files.hold_lookups();
  VisitFiles visit;
  visit.node_text = std::string(node_text);
  visit.configuration.make([&] { return read_configuration(files, kConfigurationFile); });
  if (visit.configuration.returned() == nullptr) return visit;  // thrown at the visit's first step
  const Configuration* configuration = visit.configuration.returned()->content();
  // The wrapper batch made the program directory current before it started
  // the program: without the configuration, or where the directory it names
  // cannot be reached, its launch batch is found there.
  visit.launch_batch.make([&] {
    const std::string_view directory =
        configuration != nullptr ? std::string_view(configuration->program_dir) : "";
    return launch_batch_for(files, directory, node_text);
  });
  const std::string* launch_batch = visit.launch_batch.returned();
  if (launch_batch != nullptr && !launch_batch->empty()) {
    try {
      files.remove_on_signal(*launch_batch);
    } catch (...) {
      visit.removal_not_armed = std::current_exception();
    }
  }
  // The port chooses the local screen, so the drop file is read also for a
  // node the visit refuses, wherever its name can be formed safely.
  if (configuration == nullptr || !node_text_is_safe(node_text)) return visit;
  visit.drop_file.make(
      [&] { return read_drop_file(files, drop_file_name(configuration->game_dir, node_text)); });
  // A removal that could not be armed is thrown before the visit would come
  // to the node settings.
  if (visit.removal_not_armed || startup_stop(visit) != StartupStop::none) return visit;
  visit.node_settings.make([&] {
    return read_node_settings(
        files, node_settings_name(configuration->program_dir, three_digit_node(node_text)));
  });
  return visit;
}

namespace {

void tell_invalid_node(std::string_view node_text, DoorPlatform& platform) {
  log_invalid_node(platform.log, node_text);
  show_local_message(platform.console, std::string(kInvalidNode) + std::string(node_text));
}

void tell_never_installed(const VisitState& state, const Failure& failure, DoorPlatform& platform) {
  log_visit_failure(platform.log, state, "configuration unreadable", failure);
  show_local_message(platform.console, kNeverInstalled);
}

void tell_no_drop_file(const VisitState& state, const Failure& failure, DoorPlatform& platform) {
  log_visit_failure(platform.log, state, "drop file unreadable", failure);
  // The game's spelling of a drop file that is there but too short.
  show_local_message(
      platform.console,
      spelt_on_disk(platform.files,
                    state.game_dir + std::string(in_capitals<kDropFileStem>) + state.node_text) +
          std::string(kNotFound));
  show_drive_hint(platform.console, platform.files,
                  drop_file_name(state.game_dir, state.node_text));
}

void take_drop_file(VisitState& state, const DropLines& drop, Clock& clock) {
  state.drop_lines = drop;
  state.minutes_at_start = whole_value(drop[kDropMinutesLine]);
  state.start_minute = static_cast<std::int16_t>(clock_minute(clock.time_of_day()));
  state.ansi = whole_value(drop[kDropGraphicsModeLine]) == kAnsiGraphicsMode;
}

// The node settings file gives the line's format and handshake, the drop
// file its port, rate and driver.
void take_line_settings(VisitState& state, const NodeSettingsRead& node_settings, Log& log) {
  if (node_settings.unreadable) {
    log_visit_failure(log, state, "node settings unreadable, defaults kept",
                      *node_settings.unreadable);
  }
  state.line_settings = node_settings.settings;
  const DropLines& drop = state.drop_lines;
  state.line_settings.port = drop_port(drop);
  state.line_settings.rate = whole_number_32(numeric_value(drop[kDropRateLine]));
  state.line_settings.fossil =
      drop[kDropDriverLine].compare(0, kFossilMark.size(), kFossilMark) == 0;
}

// False when the line cannot be opened: the player is on that line, and
// going on would strand them at a menu they never see until the time-out
// hands back no minutes.
bool open_line(VisitState& state, DoorPlatform& platform) {
  prepare_signal_end_line(platform.log, state, false);
  const LineOpening opening = platform.line.open(state.line_settings);
  if (!opening.opened()) {
    const std::string failure = std::string(kPortBefore) +
                                std::to_string(state.line_settings.port) + " on " + opening.device +
                                " " + opening.problem;
    log_line_not_opened(platform.log, state, failure);
    show_local_message(platform.console, failure);
    if (!opening.hint.empty()) platform.console.show_line(opening.hint);
    platform.line.close();
    return false;
  }
  log_visit_start(platform.log, state, opening);
  platform.line.set_carrier_watch(CarrierWatch::ignore_carrier);
  // The visit never selects the carrier-watch level that raises this event;
  // a player who hangs up is noticed at the prompt instead.
  platform.line.arm_line_drop([] {});
  return true;
}

}  // namespace

bool start_visit(VisitState& state, const VisitFiles& visit, DoorPlatform& platform) {
  state.node_text = visit.node_text;
  state.node3 = three_digit_node(visit.node_text);

  // Each read is taken at the step that uses it, in the visit's order: what
  // a read threw comes out where the visit would have made it.
  const FileRead<Configuration>& configuration = visit.configuration.result();
  // Known before the arming of its removal can fail: from then on every way
  // out takes the earlier pick away.
  state.launch_batch = visit.launch_batch.result();
  if (visit.removal_not_armed) std::rethrow_exception(visit.removal_not_armed);

  const StartupStop stop = startup_stop(visit);
  if (stop == StartupStop::invalid_node) {
    tell_invalid_node(visit.node_text, platform);
    return false;
  }
  if (stop == StartupStop::never_installed) {
    tell_never_installed(state, *configuration.failure(), platform);
    return false;
  }
  state.program_dir = configuration.content()->program_dir;
  state.game_dir = configuration.content()->game_dir;
  state.page_offset = 0;

  const FileRead<DropLines>& drop_file = visit.drop_file.result();
  if (stop == StartupStop::no_drop_file) {
    tell_no_drop_file(state, *drop_file.failure(), platform);
    return false;
  }
  take_drop_file(state, *drop_file.content(), platform.clock);
  take_line_settings(state, visit.node_settings.result(), platform.log);
  return open_line(state, platform);
}

}  // namespace vantorix
