/*
 * Feeds received byte strings through TelnetFilter and compares what is left with the keys
 * expected. One table of cases serves two tests: each string whole, then the same string cut at
 * every position and byte by byte, so a result may not depend on where a read ends. The filter
 * carries its state from read to read, so each run gets a fresh one. A last test doubles 255 bytes
 * with append_telnet_data and filters them back to the start.
 */
#include "remote_line/telnet_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantorix {
namespace {

const std::string kIac = "\xff";
const std::string kSb = kIac + "\xfa";
const std::string kSe = kIac + "\xf0";
const std::string kTtype = "\x18";
const std::string kNaws = "\x1f";
// Built by count, because a plain "\0" literal would end at its first byte and give an empty
// string.
const std::string kIs = std::string(1, '\0');

// The bytes through one filter, read by read.
std::string filtered(TelnetFilter& filter, const std::vector<std::string>& reads) {
  std::string kept;
  // Each read is copied, since take_commands writes the kept bytes over the front of the buffer it
  // is given.
  for (std::string read : reads) {
    auto* bytes = reinterpret_cast<unsigned char*>(read.data());
    kept.append(read.data(), filter.take_commands(bytes, read.size()));
  }
  return kept;
}

struct Case {
  const char* what;
  std::string received;
  std::string keys;
};

// What telnet clients send while a door runs, with keys around it.
const std::vector<Case>& cases() {
  // Literals are split after a hex escape because the escape takes in each hex digit that follows:
  // "\xfd" "1" is two bytes, "\xfd1" would be one value too large for a char. In the CR, IAC NOP,
  // LF row the command ends the wait after CR, so the LF is kept.
  static const std::vector<Case> all = {
      {"keys alone", "1q?\x1b[6~", "1q?\x1b[6~"},
      {"terminal type VT100", kSb + kTtype + kIs + "VT100" + kSe, ""},
      {"terminal type XTERM-256COLOR, then 3", kSb + kTtype + kIs + "XTERM-256COLOR" + kSe + "3",
       "3"},
      // 80 columns is 'P', 50 rows is '2'.
      {"window 80 by 50",
       kSb + kNaws +
           std::string("\0P\0"
                       "2",
                       4) +
           kSe,
       ""},
      {"window 255 wide: IAC IAC inside",
       kSb + kNaws + std::string(1, '\0') + kIac + kIac + std::string("\0\x18", 2) + kSe + "4",
       "4"},
      {"IAC DO 49 ('1')",
       kIac + "\xfd"
              "1",
       ""},
      {"IAC WILL 81 ('Q')",
       kIac + "\xfb"
              "Q",
       ""},
      {"IAC WONT and DONT",
       kIac +
           "\xfc"
           "2" +
           kIac +
           "\xfe"
           "3" +
           "5",
       "5"},
      {"answers to the BBS's echo and go-ahead", kIac + "\xfd\x01" + kIac + "\xfd\x03" + "6", "6"},
      {"NOP, are-you-there, go-ahead, a stray SE",
       kIac + "\xf1" + kIac + "\xf6" + kIac + "\xf9" + kIac + "\xf0" + "7", "7"},
      {"IAC IAC is 255", "a" + kIac + kIac + "b",
       "a\xff"
       "b"},
      {"Enter as CR NUL",
       std::string("\r\0"
                   "1",
                   3),
       "\r1"},
      {"Enter as CR LF", "\r\n1", "\r1"},
      {"two Enters", std::string("\r\0\r\n", 4), "\r\r"},
      {"CR CR LF", "\r\r\n", "\r\r"},
      {"LF alone stays", "\n", "\n"},
      {"NUL alone stays", std::string(1, '\0'), std::string(1, '\0')},
      {"a command between CR and LF", "\r" + kIac + "\xf1" + "\n", "\r\n"},
      // A subnegotiation whose SE never came ends at the next command.
      {"SB cut short by WILL", kSb + kTtype + kIs + "VT" + kIac + "\xfb\x01" + "8", "8"},
      {"SB cut short by IAC NOP", kSb + kNaws + "xy" + kIac + "\xf1" + "9", "9"},
  };
  return all;
}

TEST(TelnetFilter, TakesCommandsOutAndLeavesTheKeys) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.what);
    TelnetFilter filter;
    EXPECT_EQ(filtered(filter, {c.received}), c.keys);
    EXPECT_FALSE(filter.in_command());
  }
}

TEST(TelnetFilter, ACommandSplitOverReadsIsTakenOutAllTheSame) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.what);
    // Both ends are included, so one of the two reads is empty at split 0 and at the full size; an
    // empty read must leave the state alone.
    for (std::size_t split = 0; split <= c.received.size(); ++split) {
      TelnetFilter filter;
      EXPECT_EQ(filtered(filter, {c.received.substr(0, split), c.received.substr(split)}), c.keys)
          << split;
    }
    TelnetFilter byte_by_byte;
    std::vector<std::string> reads;
    for (char byte : c.received) reads.emplace_back(1, byte);
    EXPECT_EQ(filtered(byte_by_byte, reads), c.keys);
  }
}

TEST(TelnetFilter, WhatARunningSubnegotiationHoldsBackIsNoKey) {
  TelnetFilter filter;
  EXPECT_EQ(filtered(filter, {"1" + kSb + kTtype + kIs + "VT1"}), "1");
  EXPECT_TRUE(filter.in_command());
  // The closing IAC and its SE come in separate reads, so the filter must remember the IAC; only
  // the 2 behind the SE is a key.
  EXPECT_EQ(filtered(filter, {"00", kIac,
                              "\xf0"
                              "2"}),
            "2");
  EXPECT_FALSE(filter.in_command());
}

TEST(TelnetData, EachByte255GoesAsIacIac) {
  const struct {
    std::string sent;
    std::string out;
  } cases[] = {
      {"", ""},
      {"plain text", "plain text"},
      {kIac, kIac + kIac},
      {"a" + kIac + kIac + "b" + kIac, "a" + kIac + kIac + kIac + kIac + "b" + kIac + kIac},
  };
  for (const auto& c : cases) {
    // The text already there shows that the function appends and does not overwrite.
    std::string out = "before";
    append_telnet_data(out, c.sent);
    EXPECT_EQ(out, "before" + c.out);
    // What goes out comes back as it was sent.
    TelnetFilter filter;
    // The round trip holds for samples without CR: only 255 is doubled on the way out, and the
    // filter would drop a NUL or LF after a CR.
    EXPECT_EQ(filtered(filter, {c.out}), c.sent);
  }
}

}  // namespace
}  // namespace vantorix
