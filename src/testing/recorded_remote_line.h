// A remote line for tests: records what is sent and how the line was used,
// and hands out bytes queued by the test as if the player had typed them.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "remote_line/remote_line.h"

namespace vantorix::testing {

class RecordedRemoteLine : public RemoteLine {
 public:
  LineOpening open(const LineSettings& settings) override {
    opened_ = settings;
    log_.push_back("open");
    if (settings.port <= 0) return {};
    if (opening_) {
      LineOpening given = *opening_;
      given.device = device_;
      return given;
    }
    // What a device that takes every setting reads back.
    LineOpening opening;
    opening.device = device_;
    opening.held.terminal = true;
    opening.held.speed = settings.rate > 0 ? static_cast<std::uint32_t>(settings.rate) : 9600;
    opening.held.data_bits = settings.word_length;
    opening.held.parity = settings.parity == 1 ? 'O' : settings.parity == 2 ? 'E' : 'N';
    opening.held.stop_bits = settings.stop_bits;
    return opening;
  }
  void set_carrier_watch(CarrierWatch level) override {
    carrier_levels_.push_back(level);
    log_.push_back("watch " + std::to_string(static_cast<int>(level)));
  }
  void send(std::string_view bytes) override {
    sends_.emplace_back(bytes);
    log_.push_back("send");
  }
  int data_waiting() override { return incoming_.empty() ? 0 : 1; }
  int read_byte() override {
    int byte = incoming_.front();
    incoming_.pop_front();
    return byte;
  }
  void close() override {
    ++closes_;
    log_.push_back("close");
  }
  bool hung_up() const override { return hung_up_; }
  void arm_line_drop(std::function<void()> handler) override { line_drop_ = std::move(handler); }
  std::string device_name(PortNumber) const override { return device_; }
  // The rate the line was opened with, as a serial device would run at it.
  std::int32_t arrival_rate() const override { return opened_ ? opened_->rate : 0; }

  // Bytes the player "types".
  void queue_bytes(std::string_view bytes) {
    for (unsigned char byte : bytes) incoming_.push_back(byte);
  }
  void hang_up() { hung_up_ = true; }
  // What open gives for a port of 1 or more, the device aside: a fault, or
  // what is read back. Without it every setting holds as asked.
  void set_opening(LineOpening opening) { opening_ = std::move(opening); }
  // What device_name tells for every port.
  void set_device(std::string device) { device_ = std::move(device); }

  const std::optional<LineSettings>& opened() const { return opened_; }
  const std::vector<CarrierWatch>& carrier_levels() const { return carrier_levels_; }
  // Each send as it was made.
  const std::vector<std::string>& sends() const { return sends_; }
  // Every byte sent, in order.
  std::string sent_bytes() const {
    std::string all;
    for (const auto& send : sends_) all += send;
    return all;
  }
  void forget_sends() { sends_.clear(); }
  int closes() const { return closes_; }
  // "open", "watch N", "send", "close" in the order they happened.
  const std::vector<std::string>& log() const { return log_; }
  bool line_drop_armed() const { return static_cast<bool>(line_drop_); }

 private:
  std::optional<LineSettings> opened_;
  std::vector<CarrierWatch> carrier_levels_;
  std::vector<std::string> sends_;
  std::deque<int> incoming_;
  std::vector<std::string> log_;
  std::function<void()> line_drop_;
  std::string device_;
  std::optional<LineOpening> opening_;
  int closes_ = 0;
  bool hung_up_ = false;
};

}  // namespace vantorix::testing
