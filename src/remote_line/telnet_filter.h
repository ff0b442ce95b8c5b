// TelnetFilter: a BBS's socket carries the client's telnet commands and
// option talk among the keys. take_commands drops IAC and a command (two
// bytes), IAC WILL/WONT/DO/DONT and its option (three), IAC SB ... IAC SE
// whole, and turns IAC IAC into 255 and CR NUL or CR LF into CR. Nothing is
// answered: the options are the BBS's. The state carries across reads, so a
// command split over two is taken out too, and nothing is allocated.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vantorix {

namespace telnet {
constexpr unsigned char kIac = 255;
constexpr unsigned char kDont = 254;
constexpr unsigned char kDo = 253;
constexpr unsigned char kWont = 252;
constexpr unsigned char kWill = 251;
constexpr unsigned char kSubnegotiation = 250;     // SB
constexpr unsigned char kEndSubnegotiation = 240;  // SE
}  // namespace telnet

class TelnetFilter {
 public:
  // Moves the player's bytes among the `count` at `bytes` to the front, in
  // order, and returns their number.
  std::size_t take_commands(unsigned char* bytes, std::size_t count);

  // True while a command or subnegotiation is begun and not ended.
  bool in_command() const { return state_ != State::data && state_ != State::after_cr; }

 private:
  enum class State : unsigned char {
    data,
    after_cr,                // a CR was data: a NUL or LF after it is not
    command,                 // after IAC
    option,                  // after IAC WILL, WONT, DO or DONT
    subnegotiation,          // after IAC SB
    subnegotiation_command,  // after IAC inside a subnegotiation
  };
  static State after_command(unsigned char byte);
  State state_ = State::data;
};

// Appends `bytes` to `out` as telnet data: each byte 255 goes as IAC IAC.
void append_telnet_data(std::string& out, std::string_view bytes);

}  // namespace vantorix
