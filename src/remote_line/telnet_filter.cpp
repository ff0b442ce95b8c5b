#include "remote_line/telnet_filter.h"

namespace vantorix {

namespace {

constexpr unsigned char kCarriageReturn = '\r';
constexpr unsigned char kLineFeed = '\n';
constexpr unsigned char kNul = 0;

}  // namespace

// Where the byte after an IAC (other than a second IAC) leads.
TelnetFilter::State TelnetFilter::after_command(unsigned char byte) {
  if (byte >= telnet::kWill && byte <= telnet::kDont) return State::option;
  if (byte == telnet::kSubnegotiation) return State::subnegotiation;
  return State::data;  // a command of its own: NOP, AYT, GA, a stray SE
}

std::size_t TelnetFilter::take_commands(unsigned char* bytes, std::size_t count) {
  std::size_t kept = 0;
  for (std::size_t index = 0; index < count; ++index) {
    const unsigned char byte = bytes[index];
    switch (state_) {
      case State::after_cr:
        state_ = State::data;
        if (byte == kNul || byte == kLineFeed) break;
        [[fallthrough]];
      case State::data:
        if (byte == telnet::kIac) {
          state_ = State::command;
        } else {
          bytes[kept++] = byte;
          if (byte == kCarriageReturn) state_ = State::after_cr;
        }
        break;
      case State::command:
        if (byte == telnet::kIac) {
          bytes[kept++] = byte;
          state_ = State::data;
        } else {
          state_ = after_command(byte);
        }
        break;
      case State::option:
        state_ = State::data;
        break;
      case State::subnegotiation:
        if (byte == telnet::kIac) state_ = State::subnegotiation_command;
        break;
      case State::subnegotiation_command:
        if (byte == telnet::kIac) {
          state_ = State::subnegotiation;  // a 255 inside it
        } else if (byte == telnet::kEndSubnegotiation) {
          state_ = State::data;
        } else {
          // A command inside a subnegotiation means its SE was lost: the
          // subnegotiation ends here, and the command is taken as one, so
          // that the player's keys after it are not swallowed.
          state_ = after_command(byte);
        }
        break;
    }
  }
  return kept;
}

void append_telnet_data(std::string& out, std::string_view bytes) {
  const char iac = static_cast<char>(telnet::kIac);
  for (;;) {
    const std::size_t at = bytes.find(iac);
    if (at == std::string_view::npos) break;
    out.append(bytes.substr(0, at + 1));
    out += iac;
    bytes.remove_prefix(at + 1);
  }
  out.append(bytes);
}

}  // namespace vantorix
