// The one way a device becomes what the line reads and writes by.
#include "remote_line/line_endpoint.h"

namespace vantorix {

StreamLineSetup device_line_setup(TerminalGuard& guard, int input, int output,
                                  bool output_is_socket, const SoftwareFlow& flow,
                                  bool modem_lines) {
  StreamLineSetup setup;
  setup.input = input;
  setup.output = output;
  setup.output_is_socket = output_is_socket;
  setup.software_flow = flow.own;
  if (flow.driver) {
    // The callback keeps only this pointer and the descriptor number, so copying the setup does
    // not copy the guard.
    TerminalGuard* held = &guard;
    setup.driver_flow = [held, input](bool on) { switch_driver_flow(*held, input, on); };
  }
  if (modem_lines) {
    setup.carrier = [input] { return carrier_present(input); };
  }
  return setup;
}

HeldLine held_line_of(const std::optional<HeldSettings>& held) {
  HeldLine line;
  if (!held) return line;
  line.terminal = true;
  line.speed = held->speed;
  const tcflag_t control = held->modes.c_cflag;
  // CSIZE masks a field of several bits, so its whole value is compared instead of testing single
  // bits; CS8 takes the default branch and gives 8.
  switch (control & CSIZE) {
    case CS5:
      line.data_bits = 5;
      break;
    case CS6:
      line.data_bits = 6;
      break;
    case CS7:
      line.data_bits = 7;
      break;
    default:
      line.data_bits = 8;
      break;
  }
  // PARODD counts only while PARENB is set: both together give 'O', PARENB alone 'E', and with
  // PARENB clear the parity keeps its HeldLine default.
  if ((control & PARENB) != 0) line.parity = (control & PARODD) != 0 ? 'O' : 'E';
  line.stop_bits = (control & CSTOPB) != 0 ? 2 : 1;
  return line;
}

}  // namespace vantorix
