// The POSIX remote line: on open it picks the device for the port (a serial
// device, the standard streams, or none) and runs the line over it.
#include "remote_line/remote_line_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "posix/exit_guard.h"
#include "remote_line/line_endpoint.h"
#include "remote_line/posix_line_factory.h"
#include "remote_line/stream_line_posix.h"
#include "remote_line/telnet_filter.h"

namespace vantorix {

namespace {

constexpr std::string_view kDeviceVariable = "VANTORIX_COM";
constexpr std::string_view kDefaultDevice = "/dev/ttyS";
constexpr std::string_view kStandardStreams = "stdio";
// "fd:K": the descriptor K, inherited from the BBS, is the line.
constexpr std::string_view kInheritedPrefix = "fd:";
// "0" speaks no telnet on a socket, for a BBS whose socket carries raw bytes.
constexpr std::string_view kTelnetVariable = "VANTORIX_TELNET";
constexpr std::string_view kTelnetOff = "0";
constexpr std::string_view kSetDeviceAfter =
    " to the node's serial device, or to stdio for the standard streams";
constexpr std::string_view kDescriptorFormAfter =
    " to fd: and the number of the descriptor the BBS passes on, as fd:3";
constexpr std::string_view kPassOnBefore = "The BBS must pass descriptor ";
constexpr std::string_view kPassOnAfter = " on to the door, through the game that starts it";
constexpr std::string_view kStreamsOrDeviceAfter =
    " where the player is on the standard streams, or name the device (";
constexpr std::string_view kKeepsTheSerialPort = " keeps the serial port)";
constexpr std::string_view kNotMappedBefore = "not opened: ";
constexpr std::string_view kNotMappedAfter = " is not set, and ";
constexpr std::string_view kMalformedDescriptor =
    "cannot be opened: not fd: and a descriptor number";
constexpr std::string_view kAccessBefore =
    "The user the door runs as needs read and write access to ";
constexpr std::string_view kAccessAfter = " (on Debian: membership of the group dialout)";
constexpr std::string_view kDriverRatesHint =
    "Under the FOSSIL rules only 300, 1200, 2400, 4800, 9600, 19200 and 38400 bps can be set";

// How long a byte waits for the line once the visit is on its way out.
constexpr std::chrono::milliseconds kShortenedGiveUp{300};

class PosixLine final : public PosixRemoteLine {
 public:
  PosixLine(Environment environment, RemoteLineOptions options, StandardStreamDescriptors streams)
      : environment_(std::move(environment)), options_(options), streams_(streams) {}
  ~PosixLine() override { close(); }

  LineOpening open(const LineSettings& settings) override;
  void set_carrier_watch(CarrierWatch level) override {
    // What was sent under the old level goes out under it.
    if (level != level_) flush();
    level_ = level;
    if (line_) line_->set_carrier_watch(level);
  }
  void send(std::string_view bytes) override;
  void flush() override;
  int data_waiting() override {
    if (!line_) return 0;
    flush();
    if (!line_) return 0;
    Waiting waiting = line_->data_waiting();
    if (waiting.event == LineEvent::carrier_lost) {
      raise_line_drop();
      return 0;
    }
    return waiting.count;
  }
  int read_byte() override { return line_ ? line_->read_byte() : -1; }
  void close() override;
  void shorten_give_up() override {
    give_up_shortened_ = true;
    if (line_) line_->shorten_give_up(kShortenedGiveUp);
  }
  // SIGHUP, as a BBS drops its caller, is a hang-up on every kind of line.
  bool hung_up() const override {
    return hang_up_signalled() || (line_ ? line_->hung_up() : hung_up_at_close_);
  }
  void arm_line_drop(std::function<void()> handler) override { line_drop_ = std::move(handler); }

  int wait_descriptor() const override { return line_ ? line_->input() : -1; }
  bool bytes_held() const override { return line_ && line_->bytes_held(); }
  void note_quiet_wait(bool quiet) override {
    if (line_) line_->note_quiet_input(quiet);
  }
  std::int32_t arrival_rate() const override { return line_ ? arrival_rate_ : 0; }

 private:
  std::string device_name(PortNumber port) const override;
  void raise_line_drop();

  Environment environment_;
  RemoteLineOptions options_;
  StandardStreamDescriptors streams_;
  CarrierWatch level_ = CarrierWatch::ignore_carrier;
  std::function<void()> line_drop_;
  bool raising_ = false;
  bool give_up_shortened_ = false;
  bool hung_up_at_close_ = false;
  bool telnet_ = false;
  std::int32_t arrival_rate_ = 0;
  std::unique_ptr<LineEndpoint> endpoint_;
  // budget: memory (a heap page): in place, so that its 16 kB read buffer is taken at create, not
  // at open over the heap the start's zone read freed, where its head would pin a page.
  std::optional<StreamLine> line_;
  std::string gathered_;
};

void PosixLine::send(std::string_view bytes) {
  if (!line_) return;
  if (telnet_) {
    append_telnet_data(gathered_, bytes);
  } else {
    gathered_ += bytes;
  }
  // At CarrierWatch::raise_line_drop a send reports the lost carrier itself, so it cannot wait to
  // go out; a player's XOFF already seen makes the send wait where it is for
  // the byte that releases it, as the program's screens would otherwise run
  // ahead of the line.
  if (level_ == CarrierWatch::raise_line_drop || line_->held_by_player() ||
      gathered_.size() >= kGatherLimit)
    flush();
}

void PosixLine::flush() {
  if (!line_ || gathered_.empty()) return;
  // Sends made while the line-drop handler runs gather afresh.
  std::string bytes;
  bytes.swap(gathered_);
  if (line_->send(bytes) == LineEvent::carrier_lost) raise_line_drop();
}

std::string PosixLine::device_name(PortNumber port) const {
  return port_device(environment_, port);
}

// The descriptor of an "fd:K" device: K, or -1 when K is no descriptor
// number; none for any other device.
std::optional<int> inherited_descriptor(std::string_view device) {
  if (device.substr(0, kInheritedPrefix.size()) != kInheritedPrefix) return std::nullopt;
  const std::string_view digits = device.substr(kInheritedPrefix.size());
  int descriptor = 0;
  const auto [end, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), descriptor);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) return -1;
  return descriptor;
}

// Why a device could not be made the line, from what the host says of its
// path now and what the opening found: the words of the failure tell the
// sysop, this picks the advice.
LineFault fault_of(const std::string& device, const LineSettings& settings,
                   const LineProblem& problem) {
  if (device == kStandardStreams) return LineFault::not_configurable;
  if (const std::optional<int> descriptor = inherited_descriptor(device)) {
    if (*descriptor < 0) return LineFault::malformed_fd;
    if (fcntl(*descriptor, F_GETFD) < 0) return LineFault::fd_not_open;
    return LineFault::not_a_line;
  }
  if (settings.fossil && !driver_can_set(settings.rate)) return LineFault::rate_not_settable;
  struct stat status{};
  if (stat(device.c_str(), &status) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return LineFault::device_missing;
    return errno == EACCES ? LineFault::no_permission : LineFault::not_configurable;
  }
  if (S_ISREG(status.st_mode) || S_ISDIR(status.st_mode)) return LineFault::not_a_line;
  if (problem.ends_with(kNeitherTerminalNorSocket)) return LineFault::not_a_line;
  if (access(device.c_str(), R_OK | W_OK) != 0 && errno == EACCES) return LineFault::no_permission;
  return LineFault::not_configurable;
}

std::string device_variable(PortNumber port) {
  return std::string(kDeviceVariable) + std::to_string(port);
}

std::string hint_for(LineFault fault, PortNumber port, const std::string& device) {
  switch (fault) {
    case LineFault::device_missing:
    case LineFault::not_a_line:
      return "Set " + device_variable(port) + std::string(kSetDeviceAfter);
    case LineFault::malformed_fd:
      return "Set " + device_variable(port) + std::string(kDescriptorFormAfter);
    case LineFault::fd_not_open:
      return std::string(kPassOnBefore) + device.substr(kInheritedPrefix.size()) +
             std::string(kPassOnAfter);
    case LineFault::player_on_streams:
      return "Set " + device_variable(port) + "=stdio" + std::string(kStreamsOrDeviceAfter) +
             device_variable(port) + "=" + device + std::string(kKeepsTheSerialPort);
    case LineFault::no_permission:
      return std::string(kAccessBefore) + device + std::string(kAccessAfter);
    case LineFault::rate_not_settable:
      return std::string(kDriverRatesHint);
    case LineFault::none:
    case LineFault::not_configurable:
      break;
  }
  return {};
}

// What the device holds now, read back through the same calls that set it.
HeldLine read_held_line(int descriptor, const TerminalCalls& calls) {
  HeldSettings held;
  if (descriptor < 0 || calls.get(descriptor, &held.modes) != 0) return HeldLine{};
  if (calls.get_speed(descriptor, &held.speed) != 0) held.speed = 0;
  return held_line_of(held);
}

LineOpening PosixLine::open(const LineSettings& settings) {
  close();
  hung_up_at_close_ = false;
  LineOpening opening;
  if (settings.port <= 0) return opening;
  const std::string device = device_name(settings.port);
  const std::optional<int> inherited = inherited_descriptor(device);
  // A connection handed over on the standard streams or an inherited
  // descriptor runs at no rate of its own, whatever the drop file says.
  arrival_rate_ = device == kStandardStreams || inherited ? 0 : settings.rate;
  opening.device = device;
  EndpointOpening opened;
  // The default device is no guess to make where the standard streams are
  // plainly the player's (a BBS that forgot VANTORIX_COM1=stdio): the menu
  // would go out of a serial port while the player waits.
  const std::string variable = device_variable(settings.port);
  const std::string_view player_connection =
      environment_ && environment_(variable)
          ? std::string_view()
          : player_connection_on(streams_.input, streams_.output);
  if (!player_connection.empty()) {
    opened.problem = std::string(kNotMappedBefore) + variable + std::string(kNotMappedAfter) +
                     std::string(player_connection);
  } else if (inherited && *inherited < 0) {
    opened.problem = std::string(kMalformedDescriptor);
  } else if (device == kStandardStreams) {
    opened = open_standard_streams(streams_.input, streams_.output, settings,
                                   options_.give_up_after, *streams_.terminal_calls);
  } else if (inherited) {
    opened = open_inherited_descriptor(*inherited, settings, options_.give_up_after,
                                       *streams_.terminal_calls);
  } else {
    opened = open_serial_device(device, settings, options_.give_up_after, *streams_.terminal_calls);
  }
  endpoint_ = std::move(opened.endpoint);
  if (!opened.problem.empty() && options_.log != nullptr) {
    options_.log->error("line: port " + std::to_string(settings.port) + " on " + device + " " +
                        opened.problem);
  }
  if (!endpoint_) {
    opening.fault = player_connection.empty() ? fault_of(device, settings, opened.problem)
                                              : LineFault::player_on_streams;
    opening.problem = opened.problem.empty() ? std::string("cannot be opened") : opened.problem;
    opening.hint = hint_for(opening.fault, settings.port, device);
    return opening;
  }
  StreamLineSetup setup = endpoint_->line_setup();
  if (environment_ && environment_(kTelnetVariable) == kTelnetOff) setup.telnet = false;
  telnet_ = setup.telnet;
  opening.telnet = telnet_;
  if (std::optional<HeldLine> held = endpoint_->held_line()) {
    opening.held = *held;
  } else {
    opening.held = read_held_line(setup.output, *streams_.terminal_calls);
  }
  setup.give_up_after = options_.give_up_after;
  setup.before_waiting = options_.before_waiting;
  line_.emplace(std::move(setup));
  line_->set_carrier_watch(level_);
  if (give_up_shortened_) line_->shorten_give_up(kShortenedGiveUp);
  return opening;
}

void PosixLine::close() {
  if (!endpoint_) return;
  flush();
  if (!endpoint_) return;  // the line-drop handler closed it already
  hung_up_at_close_ = hang_up_signalled() || (line_ && line_->hung_up());
  line_.reset();
  endpoint_->release(!hung_up_at_close_);
  endpoint_.reset();
}

void PosixLine::raise_line_drop() {
  // The handler runs the leave sequence, whose own sends find the carrier
  // lost again: those must not raise it a second time.
  if (!line_drop_ || raising_) return;
  raising_ = true;
  struct Lower {
    bool& flag;
    ~Lower() { flag = false; }
  } lower{raising_};
  line_drop_();
}

}  // namespace

std::string port_device(const Environment& environment, PortNumber port) {
  const std::string variable = device_variable(port);
  if (environment) {
    if (std::optional<std::string> value = environment(variable)) return *value;
  }
  return std::string(kDefaultDevice) + std::to_string(port - 1);
}

namespace {

// "stdio", or an inherited descriptor that is one of the standard streams.
bool names_standard_streams(std::string_view device) {
  if (device == kStandardStreams) return true;
  const std::optional<int> descriptor = inherited_descriptor(device);
  return descriptor && *descriptor >= 0 && *descriptor <= 2;
}

}  // namespace

bool port_uses_standard_streams(const Environment& environment, PortNumber port) {
  return port > 0 && names_standard_streams(port_device(environment, port));
}

bool some_port_uses_standard_streams(const char* const* entries) {
  for (; *entries != nullptr; ++entries) {
    // The name's start is compared before the entry is measured: entries
    // are many and some long, and nearly all differ at once.
    if (std::strncmp(*entries, kDeviceVariable.data(), kDeviceVariable.size()) != 0) continue;
    const std::string_view entry = *entries;
    const std::size_t equals = entry.find('=');
    if (equals == std::string_view::npos) continue;
    if (names_standard_streams(entry.substr(equals + 1))) return true;
  }
  return false;
}

std::unique_ptr<PosixRemoteLine> create_posix_remote_line(Environment environment,
                                                          RemoteLineOptions options,
                                                          StandardStreamDescriptors streams) {
  return std::make_unique<PosixLine>(std::move(environment), options, streams);
}

std::unique_ptr<PosixRemoteLine> PosixRemoteLine::create(Environment environment,
                                                         RemoteLineOptions options) {
  return create_posix_remote_line(std::move(environment), options, StandardStreamDescriptors{});
}

}  // namespace vantorix
