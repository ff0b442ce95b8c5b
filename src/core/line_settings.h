// The settings of a node's line to the player, as one record: the drop file
// gives the port, the rate and the driver, the node settings file the rest;
// the visit holds it and the remote line opens by it.
#pragma once

#include <cstdint>

namespace vantorix {

// A port's number as the drop file writes it, in 32 bits: one beyond the
// whole numbers (a typing slip such as 99999) is named and mapped to its
// device as written, never cut to another port's number.
using PortNumber = std::int32_t;

struct LineSettings {
  PortNumber port = 0;  // 0 or below: no line
  std::int16_t irq = 0;
  std::int16_t word_length = 8;
  std::int16_t parity = 0;  // 0 none, 1 odd, 2 even
  std::int16_t stop_bits = 1;
  std::int32_t rate = 0;       // bits per second; 0 leaves speed and format as found
  std::int16_t handshake = 0;  // 0 none, 1 XON/XOFF, 2 CTS/RTS, 3 both
  bool fossil = false;         // the driver's rules
};

}  // namespace vantorix
