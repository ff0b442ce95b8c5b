// Receive buffer, software flow control, carrier and bounded send waits.
#include "remote_line/stream_line_posix.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "posix/exit_guard.h"
#include "posix/system_calls.h"

namespace vantorix {

namespace {

constexpr unsigned char kXon = 0x11;
constexpr unsigned char kXoff = 0x13;
// How often a wait looks at the modem's carrier, which wakes no poll.
constexpr std::chrono::milliseconds kCarrierLook{100};
constexpr std::chrono::milliseconds kBusyPause{10};
// The buffer is read into only while it has room for this much, so that a
// player who keeps it full costs a read every so many keys, not every key.
constexpr std::size_t kReadChunk = 1024;
constexpr std::chrono::milliseconds kDropPause{10};

bool is_hang_up_error(int error) {
  return error == EPIPE || error == EIO || error == ECONNRESET || error == ENOTCONN ||
         error == ENXIO;
}

}  // namespace

StreamLine::StreamLine(StreamLineSetup setup) : setup_(std::move(setup)) {}

void StreamLine::release_output() {
  if (held_by_player_ && setup_.driver_flow) setup_.driver_flow(true);
  held_by_player_ = false;
}

void StreamLine::take(const unsigned char* bytes, std::size_t count) {
  for (std::size_t index = 0; index < count; ++index) {
    unsigned char byte = bytes[index];
    const bool flow = setup_.software_flow || setup_.driver_flow;
    if (flow && byte == kXoff) {
      if (!held_by_player_ && setup_.driver_flow) setup_.driver_flow(false);
      held_by_player_ = true;
      ++discarded_since_pause_;
      continue;
    }
    if (flow && byte == kXon) {
      release_output();
      // The player reads again: a line given up on may move now.
      stalled_ = false;
      ++discarded_since_pause_;
      continue;
    }
    // Any other byte restarts the output too, as IXANY does on a terminal: a
    // player who pressed Ctrl-S and then a key expects the key to be seen.
    // The byte is a key all the same. It tells nothing of whether the player
    // reads, so a line already given up on is tried once, not waited for.
    if (held_by_player_) release_output();
    if (received_.size() < kReceiveLimit) {
      received_.push_back(byte);
    } else {
      // Only Overflow::drop reads this far.
      ++discarded_since_pause_;
    }
  }
}

bool StreamLine::room_for_a_read() const {
  return kReceiveLimit - received_.size() >= kReadChunk;
}

StreamLine::Overflow StreamLine::overflow_while_waiting() const {
  // A line held by the player's XOFF must see the byte that releases it (an
  // XON, or any other), even when the player has sent more than the buffer
  // holds before it. Where the device's driver does XON/XOFF, the driver sees
  // that byte only once the bytes before it have been read.
  if (setup_.driver_flow || (setup_.software_flow && held_by_player_)) return Overflow::drop;
  return Overflow::leave;
}

void StreamLine::fill(Overflow overflow) {
  input_quiet_ = false;
  unsigned char* const chunk = chunk_.data();
  // Bytes the line keeps none of (XON and XOFF over and over) fill no
  // buffer: one fill takes in this much at most, however fast they come.
  std::size_t taken_in = 0;
  while (!input_ended_ && taken_in < kDropChunk) {
    std::size_t wanted = kReceiveLimit - received_.size();
    if (wanted < kReadChunk) {
      // A byte read may have let the line go: what follows then waits in the
      // device again.
      if (overflow == Overflow::leave || overflow_while_waiting() == Overflow::leave ||
          discarded_since_pause_ >= kDropChunk) {
        break;
      }
      wanted = chunk_.size();
    }
    const ssize_t count = robust_read(setup_.input, chunk, wanted);
    if (count > 0) {
      const std::size_t read = static_cast<std::size_t>(count);
      taken_in += read;
      take(chunk, setup_.telnet ? telnet_.take_commands(chunk, read) : read);
      // A short read took all there was; asking again would only say so.
      if (static_cast<std::size_t>(count) < wanted) break;
    } else if (count == 0) {
      input_ended_ = true;
      hung_up_ = true;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      break;
    } else {
      // EIO from a pseudo-terminal whose other side is gone, or a descriptor
      // that cannot be read at all: nothing more will come from it.
      input_ended_ = true;
      hung_up_ = true;
    }
  }
  steer_player();
}

bool StreamLine::write_control(unsigned char byte) {
  std::size_t written = 0;
  std::string_view one(reinterpret_cast<const char*>(&byte), 1);
  return write_some(one, written) == Written::progress;
}

void StreamLine::steer_player() {
  if (!setup_.software_flow || hung_up_) return;
  // A control byte that does not go out now is tried again on the next call.
  if (!holding_player_ && received_.size() >= kHoldMark) {
    if (write_control(kXoff)) holding_player_ = true;
  } else if (holding_player_ && received_.size() <= kReleaseMark) {
    if (write_control(kXon)) holding_player_ = false;
  }
}

StreamLine::Written StreamLine::write_some(std::string_view bytes, std::size_t& written) {
  const ssize_t count =
      robust_write_some(setup_.output, bytes.data(), bytes.size(), setup_.output_is_socket);
  if (count > 0) {
    written = static_cast<std::size_t>(count);
    return Written::progress;
  }
  if (count == 0) return Written::blocked;
  if (errno == EAGAIN || errno == EWOULDBLOCK) return Written::blocked;
  if (is_hang_up_error(errno)) {
    hung_up_ = true;
    return Written::hung_up;
  }
  return Written::failed;
}

void StreamLine::notice_hang_up(bool input_seen_quiet) {
  if (hung_up_ || setup_.carrier) return;
  pollfd watched[2];
  nfds_t count = 0;
  if (!input_seen_quiet) watched[count++] = pollfd{setup_.input, 0, 0};
  if (setup_.output != setup_.input) watched[count++] = pollfd{setup_.output, 0, 0};
  if (count == 0 || poll(watched, count, 0) <= 0) return;
  for (nfds_t index = 0; index < count; ++index) {
    if (watched[index].revents & (POLLHUP | POLLERR | POLLNVAL)) hung_up_ = true;
  }
}

bool StreamLine::carrier_lost() {
  if (hung_up_) return true;
  if (setup_.carrier) return !setup_.carrier();
  notice_hang_up();
  return hung_up_;
}

Waiting StreamLine::data_waiting() {
  if (std::exchange(input_quiet_, false)) {
    // Nothing came, as the wait has just seen; a flow byte owed the player
    // still goes.
    steer_player();
    notice_hang_up(true);
  } else {
    fill(Overflow::leave);
    notice_hang_up();
  }
  if (level_ == CarrierWatch::raise_line_drop && carrier_lost()) {
    return {0, LineEvent::carrier_lost};
  }
  return {received_.empty() ? 0 : 1, LineEvent::none};
}

int StreamLine::read_byte() {
  if (received_.empty()) fill(Overflow::leave);
  if (received_.empty()) return -1;
  int byte = received_.front();
  received_.pop_front();
  steer_player();
  return byte;
}

bool StreamLine::wait_for_line(Clock::time_point deadline) {
  for (;;) {
    // SIGHUP cuts the poll short: the player is gone, nothing waits for him.
    if (hang_up_signalled()) hung_up_ = true;
    if (hung_up_) return true;
    if (level_ != CarrierWatch::ignore_carrier && carrier_lost()) return true;
    Clock::time_point now = Clock::now();
    if (now >= deadline) return false;
    auto timeout = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    if (setup_.carrier && level_ != CarrierWatch::ignore_carrier) {
      timeout = std::min(timeout, kCarrierLook);
    }

    bool was_held = held_by_player_;
    // The input brings XON and XOFF, and the hang-up, which poll reports
    // whether it was asked to or not. Bytes are read only while there is
    // room for them, or while they have to be dropped to reach a release: a
    // poll for input that is then not read would come back at once.
    const Overflow overflow = overflow_while_waiting();
    const bool reading = overflow == Overflow::drop || room_for_a_read();
    pollfd watched[2] = {{setup_.input, static_cast<short>(reading ? POLLIN : 0), 0},
                         {setup_.output, POLLOUT, 0}};
    nfds_t count = 1;
    if (!was_held) {
      if (setup_.output == setup_.input) {
        watched[0].events |= POLLOUT;
      } else {
        count = 2;
      }
    }
    int ready = poll(watched, count, static_cast<int>(timeout.count()));
    if (ready < 0 && errno != EINTR) return false;
    if (ready <= 0) continue;

    short in = watched[0].revents;
    short out = setup_.output == setup_.input ? in : (count == 2 ? watched[1].revents : 0);
    if (reading && (in & (POLLIN | POLLHUP | POLLERR))) fill(overflow);
    if (discarded_since_pause_ >= kDropChunk) {
      discarded_since_pause_ = 0;
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      poll(nullptr, 0,
           static_cast<int>(std::clamp(left, std::chrono::milliseconds(0), kDropPause).count()));
    }
    // An end or error behind bytes the line does not read now: the player's
    // side is gone all the same, and the bytes are still read later.
    if (!reading && (in & POLLERR)) hung_up_ = true;
    if ((in & POLLHUP) && !(in & POLLIN)) hung_up_ = true;
    if ((in | out) & POLLNVAL) hung_up_ = true;
    if (count == 2 && (out & (POLLERR | POLLHUP))) hung_up_ = true;
    if (!held_by_player_ && ((out & POLLOUT) || was_held)) return true;
  }
}

LineEvent StreamLine::send(std::string_view bytes) {
  // What the last wait saw is out of date once anything is sent.
  input_quiet_ = false;
  if (level_ == CarrierWatch::raise_line_drop && carrier_lost()) return LineEvent::carrier_lost;
  std::size_t position = 0;
  std::optional<Clock::time_point> deadline;  // for the byte at `position`
  int blocked_in_a_row = 0;
  while (position < bytes.size()) {
    // Nothing can reach a player who has hung up: give the rest up at once.
    if (hang_up_signalled()) hung_up_ = true;
    if (hung_up_) {
      return level_ == CarrierWatch::raise_line_drop ? LineEvent::carrier_lost : LineEvent::none;
    }
    if (setup_.software_flow || setup_.driver_flow) fill(Overflow::leave);
    if (hung_up_) continue;

    if (!held_by_player_) {
      std::size_t written = 0;
      switch (write_some(bytes.substr(position), written)) {
        case Written::progress:
          position += written;
          deadline.reset();
          stalled_ = false;
          blocked_in_a_row = 0;
          continue;
        case Written::hung_up:
          continue;
        case Written::failed:
          return LineEvent::none;
        case Written::blocked:
          break;
      }
    }

    // The byte at `position` has to wait.
    if (level_ != CarrierWatch::ignore_carrier && carrier_lost()) {
      if (level_ == CarrierWatch::raise_line_drop) return LineEvent::carrier_lost;
      ++position;
      deadline.reset();
      continue;
    }
    // The line has not moved since a byte was given up: the rest of the text
    // goes the same way at once, after the one write that found it so.
    if (stalled_) return LineEvent::none;
    if (!deadline) {
      deadline = Clock::now() + setup_.give_up_after;
      if (setup_.before_waiting) setup_.before_waiting();
    }
    // A device that says it can take more and then does not would turn the
    // wait into a busy loop; past the first such turn, sleep a little.
    if (++blocked_in_a_row > 2) poll(nullptr, 0, static_cast<int>(kBusyPause.count()));
    if (!wait_for_line(*deadline)) {
      ++position;
      deadline.reset();
      stalled_ = true;
    }
  }
  return LineEvent::none;
}

}  // namespace vantorix
