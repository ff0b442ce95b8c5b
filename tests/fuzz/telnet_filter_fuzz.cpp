// Fuzz target: the telnet filter in front of a socket line's keys.
//
// The bytes a client sends come in reads of any size, so the filter must
// give the same player's bytes however the stream is cut; what it gives is
// the stream's own bytes in order, some left out (IAC IAC gives one of its
// two); a stream with no IAC and no CR passes whole; and any data sent the
// way the door sends it (each 255 doubled) comes back as it was, with the
// filter at rest after it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "remote_line/telnet_filter.h"

namespace vantorix {
namespace {

constexpr unsigned char kCr = '\r';

void require(bool holds, const char* property) {
  if (holds) return;
  std::fprintf(stderr, "broken property: %s\n", property);
  std::abort();
}

// The player's bytes of `stream`, read in pieces whose lengths come from
// `cuts` in turn (0 cuts: one read).
std::string filtered(std::string_view stream, std::string_view cuts) {
  TelnetFilter filter;
  std::string out;
  std::size_t at = 0;
  std::size_t cut = 0;
  while (at < stream.size()) {
    std::size_t length = stream.size() - at;
    if (!cuts.empty()) {
      length = std::min<std::size_t>(length, static_cast<unsigned char>(cuts[cut]) % 7 + 1);
      cut = (cut + 1) % cuts.size();
    }
    std::vector<unsigned char> piece(stream.begin() + at, stream.begin() + at + length);
    const std::size_t kept = filter.take_commands(piece.data(), piece.size());
    require(kept <= piece.size(), "a read gives no more bytes than it took");
    out.append(reinterpret_cast<const char*>(piece.data()), kept);
    at += length;
  }
  return out;
}

bool is_subsequence(std::string_view part, std::string_view whole) {
  std::size_t at = 0;
  for (const char byte : whole) {
    if (at < part.size() && part[at] == byte) ++at;
  }
  return at == part.size();
}

}  // namespace
}  // namespace vantorix

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vantorix;
  if (size == 0) return 0;
  // The first byte says how much of the rest gives the cuts.
  const std::size_t cut_bytes = std::min<std::size_t>(data[0] % 16, size - 1);
  const std::string_view cuts(reinterpret_cast<const char*>(data) + 1, cut_bytes);
  const std::string_view stream(reinterpret_cast<const char*>(data) + 1 + cut_bytes,
                                size - 1 - cut_bytes);

  const std::string whole = filtered(stream, {});
  require(filtered(stream, cuts) == whole, "the same bytes however the reads are cut");
  require(filtered(stream, std::string_view("\0", 1)) == whole,
          "the same bytes read one at a time");
  require(is_subsequence(whole, stream), "the stream's own bytes in order");
  if (stream.find(static_cast<char>(telnet::kIac)) == std::string_view::npos &&
      stream.find(static_cast<char>(kCr)) == std::string_view::npos) {
    require(whole == stream, "a stream with no IAC and no CR passes whole");
  }

  std::string sent_data;
  for (const char byte : stream) {
    if (static_cast<unsigned char>(byte) != kCr) sent_data += byte;
  }
  std::string sent;
  append_telnet_data(sent, sent_data);
  require(filtered(sent, cuts) == sent_data, "data sent as telnet comes back as it was");
  TelnetFilter filter;
  std::vector<unsigned char> bytes(sent.begin(), sent.end());
  filter.take_commands(bytes.data(), bytes.size());
  require(!filter.in_command(), "the filter is at rest after data");
  return 0;
}
