/*
 * Builds the text of the visit's log lines from the visit's state and hands each to the log as
 * information, warning or error. Nothing is kept here between calls, so a line can tell only what
 * VisitState holds at that moment. The start line is put together from the port's settings and
 * from what opening the line reported. Looking for case twins also searches directories, and it
 * copes with a state that an early end left half filled. The text for a signal is only prepared,
 * in two pieces around the signal's name.
 */
#include "door/visit_log.h"

#include <string>
#include <vector>

#include "core/dos_names.h"
#include "core/files.h"
#include "core/text_conventions.h"

namespace vantorix {

namespace {

std::string node_prefix(const VisitState& state) {
  return "node " + state.node_text + ": ";
}

// An unknown speed hides only the number, not the format: speed 0 with 8, 'N', 1 gives "speed
// unknown 8N1 held", and 38400 gives "38400 bps 8N1 held".
std::string held_text(const HeldLine& held) {
  if (!held.terminal) return "no terminal settings";
  std::string text = held.speed != 0 ? std::to_string(held.speed) + " bps" : "speed unknown";
  return text + " " + std::to_string(held.data_bits) + held.parity +
         std::to_string(held.stop_bits) + " held";
}

std::string port_text(const LineSettings& line, const LineOpening& opening) {
  // Without a remote line, the device, speed, driver and telnet parts would describe nothing, so
  // they are left out.
  if (line.port <= 0) return "port " + std::to_string(line.port) + " (no remote line)";
  std::string text = "port " + std::to_string(line.port);
  if (!opening.device.empty()) text += " on " + opening.device;
  text += line.rate == 0 ? ", speed as found" : ", " + std::to_string(line.rate) + " bps asked";
  text += ", " + held_text(opening.held);
  text += line.fossil ? ", FOSSIL rules" : ", direct";
  text += opening.telnet ? ", telnet on" : ", telnet off";
  return text;
}

}  // namespace

void log_invalid_node(Log& log, std::string_view node_text) {
  log.error("visit refused: invalid node \"" + std::string(node_text) + "\"");
}

void log_visit_start(Log& log, const VisitState& state, const LineOpening& opening) {
  log.info(node_prefix(state) + "visit start: " + port_text(state.line_settings, opening) + ", " +
           (state.ansi ? "ANSI" : "plain text") + ", " + std::to_string(state.minutes_at_start) +
           " minutes left");
}

void log_line_not_opened(Log& log, const VisitState& state, std::string_view failure) {
  log.error(node_prefix(state) + "visit ended before the menu: " + std::string(failure));
}

void log_visit_failure(Log& log, const VisitState& state, std::string_view what,
                       const Failure& failure) {
  log.error(node_prefix(state) + std::string(what) + ": " + failure_account(failure));
}

void log_menu_exit(Log& log, const VisitState& state, const MenuExit& exit) {
  switch (exit.way) {
    case MenuExit::Way::launch:
      // The player's number counts from the top of the page, the entry from the top of the list:
      // entry 10 at page offset 8 is logged as "picked 2 (entry 10)".
      log.info(node_prefix(state) + "picked " + std::to_string(exit.entry - state.page_offset) +
               " (entry " + std::to_string(exit.entry) +
               "): " + with_node_text(state.command_lines[exit.entry], state.node_text));
      return;
    case MenuExit::Way::quit:
      log.info(node_prefix(state) + "quit to the game");
      return;
    case MenuExit::Way::time_out:
      log.info(node_prefix(state) + "time ran out");
      return;
    case MenuExit::Way::hung_up:
      log.info(node_prefix(state) + "the player hung up");
      return;
    // The failed read of the list gets its own error line, so a second one here would say nothing
    // new.
    case MenuExit::Way::list_unreadable:
      return;
  }
}

void log_case_twins(Log& log, const VisitState& state, FileReader& files) {
  struct Place {
    std::string directory;
    std::vector<std::string> names;  // as the visit spells them
  };
  std::vector<Place> places = {{"", {std::string(kConfigurationFile)}}};
  // Directories stay empty when the visit ended before the configuration was taken; their files
  // were not reached and are skipped.
  if (!state.program_dir.empty()) {
    places.push_back({state.program_dir, {std::string(kModuleListFile)}});
    if (!state.node3.empty()) {
      const std::string settings = node_settings_name(state.program_dir, state.node3);
      // Cutting by length relies on the formed name beginning with exactly this directory.
      places.back().names.push_back(settings.substr(state.program_dir.size()));
    }
  }
  if (!state.game_dir.empty() && !state.node_text.empty()) {
    const std::string drop = drop_file_name(state.game_dir, state.node_text);
    if (state.game_dir == state.program_dir) {
      // The last place is the program directory here, since game_dir is not empty and equals it;
      // adding the name there avoids searching one directory twice.
      places.back().names.push_back(drop.substr(state.game_dir.size()));
    } else {
      places.push_back({state.game_dir, {drop.substr(state.game_dir.size())}});
    }
  }
  for (const Place& place : places) {
    for (const std::vector<std::string>& group : files.case_twins(place.directory)) {
      for (const std::string& name : place.names) {
        // Names in a group differ only in case, so comparing the first one is enough.
        if (upper_case(group.front()) != upper_case(name)) continue;
        const std::string where =
            place.directory.empty() ? files.current_directory() : place.directory;
        log.warning(node_prefix(state) + where + " holds " + listed_names(group) +
                    ", one file to DOS: read " + spelling_opened(group, name));
      }
    }
  }
}

void log_minutes_written(Log& log, const VisitState& state, std::string_view drop_file) {
  log.info(node_prefix(state) + "visit end: " + std::to_string(state.minutes_left) +
           " minutes left written to " + std::string(drop_file));
}

void log_pick_taken_back(Log& log, const VisitState& state) {
  log.warning(node_prefix(state) +
              "pick taken back, its module not started: no minutes written back");
}

void prepare_signal_end_line(Log& log, const VisitState& state, bool minutes_written) {
  log.on_signal_end(node_prefix(state) + "visit ended by ", minutes_written
                                                                ? ", minutes already written back"
                                                                : ", no minutes written back");
}

}  // namespace vantorix
