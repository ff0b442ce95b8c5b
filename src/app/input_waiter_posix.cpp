#include "app/input_waiter_posix.h"

#include <poll.h>

#include <algorithm>

namespace vantorix {

void PollInputWaiter::wait_for_input(std::chrono::milliseconds timeout) {
  console_.flush_screen();
  // Received bytes already held must be handled in this pass, not slept on.
  if (line_.bytes_held()) return;
  // A key held by the console is either complete (the pass takes it at once)
  // or the start of an escape sequence that becomes a key within a few tens
  // of milliseconds: nap briefly instead of spinning until then.
  constexpr std::chrono::milliseconds kHeldKeyNap{5};
  if (console_.key_held()) timeout = std::min(timeout, kHeldKeyNap);
  pollfd watched[2];
  nfds_t count = 0;
  for (int descriptor : {line_.wait_descriptor(), console_.keyboard_descriptor()}) {
    if (descriptor >= 0) watched[count++] = pollfd{descriptor, POLLIN, 0};
  }
  poll(watched, count, static_cast<int>(timeout.count()));
}

}  // namespace vantorix
