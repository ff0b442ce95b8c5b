#include "door/input_waiter_posix.h"

#include <poll.h>

namespace vantorix {

void PollInputWaiter::wait_for_input(std::chrono::milliseconds timeout) {
  // Something already held must be handled in this pass, not slept on.
  if (console_.key_held() || line_.bytes_held()) return;
  pollfd watched[2];
  nfds_t count = 0;
  for (int descriptor : {line_.wait_descriptor(), console_.keyboard_descriptor()}) {
    if (descriptor >= 0) watched[count++] = pollfd{descriptor, POLLIN, 0};
  }
  poll(watched, count, static_cast<int>(timeout.count()));
}

}  // namespace vantorix
