#include "door/launch_and_leave.h"

#include <string>
#include <vector>

#include "console/failure_report.h"
#include "core/failure.h"
#include "core/files.h"
#include "core/text_conventions.h"

namespace vantorix {

namespace {

// The two screens split the notice differently: the blank before HOLD ON..
// is white locally and blinking red remotely.
constexpr std::string_view kLocalStars = "  **";
constexpr std::string_view kLocalNotice = " HOLD ON..";
constexpr std::string_view kRemoteStars = "  ** ";
constexpr std::string_view kRemoteNotice = "HOLD ON..";
constexpr std::string_view kClosingStars = " **";

std::string two_new_lines() {
  return std::string(kNewLine) + std::string(kNewLine);
}

void show_leaving_texts(const VisitState& state, PlayerOutput& output) {
  if (state.timed_out == 1) {
    output.local_line_ends(2);
    output.local_show_line(kWhite.local, kTimeOutWarning);
  }
  output.local_line_ends(2);

  if (state.timed_out == 1) {
    output.send(two_new_lines());
    output.send_escape(kWhite.remote);
    output.send(kTimeOutWarning);
  }
  output.send(two_new_lines());
}

// The number text without its sign position when that is a blank.
std::string minutes_text(int minutes) {
  std::string text = number_text(minutes);
  if (!text.empty() && text.front() == ' ') text.erase(0, 1);
  return text;
}

}  // namespace

void show_launch_notice(PlayerOutput& output) {
  output.local_line_ends(2);
  output.local_show(kBlinkingRed.local, kLocalStars);
  output.local_show(kNoticeWhite.local, kLocalNotice);
  output.local_show(kBlinkingRed.local, kClosingStars);

  output.send(two_new_lines());
  output.send_escape(kBlinkingRed.remote);
  output.send(kRemoteStars);
  output.send_escape(kNoticeWhite.remote);
  output.send(kRemoteNotice);
  output.send_escape(kBlinkingRed.remote);
  output.send(kClosingStars);
}

void leave_visit(VisitState& state, const MenuExit& exit, PlayerOutput& output,
                 DoorPlatform& platform) {
  if (exit.way == MenuExit::Way::ended) return;

  const std::vector<std::string> batch =
      exit.way == MenuExit::Way::launch
          ? launch_batch_lines(state.program_dir, state.game_dir, state.command_lines[exit.entry],
                               state.node_text)
          : return_batch_lines(state.program_dir);
  const std::string launch_batch = state.program_dir + std::string(kLaunchBatchFile);
  try {
    write_lines(platform.files, launch_batch, batch);
  } catch (const Failure&) {
    show_local_message(platform.console, kNeverInstalled);
    show_drive_hint(platform.console, platform.files, launch_batch);
    platform.line.close();
    return;
  }

  show_leaving_texts(state, output);
  platform.line.close();

  state.drop_lines[5] = minutes_text(state.minutes_left);
  const std::string drop_file = drop_file_name(state.game_dir, state.node_text);
  try {
    write_lines(platform.files, drop_file, drop_file_lines(state.drop_lines));
  } catch (const Failure&) {
    show_local_message(platform.console, kNeverInstalled);
    show_drive_hint(platform.console, platform.files, drop_file);
  }
}

}  // namespace vantorix
