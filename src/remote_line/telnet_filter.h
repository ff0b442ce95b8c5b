// The telnet protocol on a connection a BBS hands the door as a socket: the
// caller's client sends its commands and option talk (window size, terminal
// type, its answers to the BBS's options) in the same stream as the keys.
// None of it is a key. The filter takes it out of the received bytes before
// anything reads keys, and turns the protocol's forms of the data back into
// the bytes the player typed:
//   IAC and a command (NOP, AYT, GA ...) is dropped, both bytes;
//   IAC WILL, WONT, DO or DONT and the option is dropped, all three;
//   IAC SB ... IAC SE (a subnegotiation) is dropped whole;
//   IAC IAC is the data byte 255;
//   CR NUL and CR LF are one CR, as a client sends Enter.
// Nothing is answered: the options belong to the BBS, which set up the
// connection before the door and takes it back after.
//
// The filter works in place and holds only its state between calls, so a
// command split over two reads is taken out all the same, and a read costs
// no allocation.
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
  // Takes the telnet commands out of the `count` bytes at `bytes`; the
  // player's bytes among them are moved to the front, in order, and their
  // number is returned.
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
