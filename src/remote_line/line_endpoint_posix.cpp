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
    TerminalGuard* held = &guard;
    setup.driver_flow = [held, input](bool on) { switch_driver_flow(*held, input, on); };
  }
  if (modem_lines) {
    setup.carrier = [input] { return carrier_present(input); };
  }
  return setup;
}

}  // namespace vantorix
