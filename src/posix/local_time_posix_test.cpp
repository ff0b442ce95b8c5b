#include "posix/local_time_posix.h"

#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace vantorix {
namespace {

// The C library's own conversion, for the same TZ, as the oracle.
class LibraryZone {
 public:
  explicit LibraryZone(const char* tz) {
    const char* old = std::getenv("TZ");
    if (old != nullptr) saved_ = old;
    had_ = old != nullptr;
    if (tz == nullptr) {
      unsetenv("TZ");
    } else {
      setenv("TZ", tz, 1);
    }
    tzset();
  }
  ~LibraryZone() {
    if (had_) {
      setenv("TZ", saved_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  LibraryZone(const LibraryZone&) = delete;
  LibraryZone& operator=(const LibraryZone&) = delete;

  tm at(time_t when) const {
    tm result{};
    localtime_r(&when, &result);
    return result;
  }

 private:
  std::string saved_;
  bool had_ = false;
};

std::string shown(const tm& t) {
  char text[128];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d wday %d yday %d dst %d off %ld",
                t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, t.tm_wday,
                t.tm_yday, t.tm_isdst, static_cast<long>(t.tm_gmtoff));
  return text;
}

// Instants around every change of a year and far from it: the seconds on
// both sides of each hour of 2025 (every change falls on an hour of UTC or
// on a half), and a few far dates.
std::vector<time_t> instants() {
  std::vector<time_t> list;
  const time_t from = 1735689600;  // 2025-01-01 00:00 UTC
  for (time_t at = from; at < from + 365 * 86400; at += 1800) {
    list.push_back(at - 1);
    list.push_back(at);
  }
  for (const time_t far : {time_t{0}, time_t{-1}, time_t{951782400} /* 2000-02-29 */,
                           time_t{4107542400} /* 2100-03-01 */, time_t{-2208988800} /* 1900 */,
                           time_t{2147483647}, time_t{2147483648}}) {
    list.push_back(far);
  }
  return list;
}

void expect_as_library(const char* tz) {
  const Zone zone = load_zone(tz, nullptr);
  const LibraryZone library(tz);
  int mismatches = 0;
  for (const time_t at : instants()) {
    const std::string mine = shown(civil_time(zone, at));
    const std::string theirs = shown(library.at(at));
    if (mine != theirs && ++mismatches <= 5) {
      ADD_FAILURE() << "TZ=" << (tz ? tz : "(unset)") << " at " << at << ": " << mine
                    << " where the C library gives " << theirs;
    }
  }
}

TEST(LocalTime, PosixRulesAsTheCLibraryReadsThem) {
  for (const char* tz :
       {"UTC0", "JST-9", "<+0330>-3:30", "<-03>3", "EST5EDT,M3.2.0,M11.1.0",
        "CET-1CEST,M3.5.0,M10.5.0/3", "AEST-10AEDT,M10.1.0,M4.1.0/3", "NZST-12NZDT,M9.5.0,M4.1.0/3",
        "XXX3YYY,J60/1,300/25", "<-02>2<-01>,M3.5.0/-1,M10.5.0/0", "ABC-5:45", "NOPE"}) {
    expect_as_library(tz);
  }
}

TEST(LocalTime, ZoneFilesAsTheCLibraryReadsThem) {
  bool any = false;
  for (const char* tz :
       {"America/New_York", "Europe/Berlin", "Australia/Sydney", "Asia/Kolkata",
        "America/Sao_Paulo", "Pacific/Chatham", "Australia/Lord_Howe", "Africa/Casablanca",
        "right/Europe/London", ":Europe/Dublin", "/usr/share/zoneinfo/Asia/Tokyo"}) {
    const std::string name = tz[0] == ':' ? tz + 1 : tz;
    const std::string path = name[0] == '/' ? name : "/usr/share/zoneinfo/" + name;
    if (access(path.c_str(), R_OK) != 0) continue;
    any = true;
    expect_as_library(tz);
  }
  if (!any) GTEST_SKIP() << "no zone files under /usr/share/zoneinfo";
}

TEST(LocalTime, UnsetEmptyAndUnreadableZones) {
  // Unset: /etc/localtime, as the C library reads it (UTC when missing).
  expect_as_library(nullptr);
  expect_as_library("");
  expect_as_library(":");
  expect_as_library("No/Such_Zone");
}

TEST(LocalTime, ZoneFilesThatAreNotOne) {
  Zone zone;
  EXPECT_FALSE(parse_zone_file("", zone));
  EXPECT_FALSE(parse_zone_file("TZif2", zone));
  std::string header = "TZif";
  header.append(40, '\0');  // version 1, no types
  EXPECT_FALSE(parse_zone_file(header, zone));
  // One type claimed, its data cut short.
  header[39] = 1;
  EXPECT_FALSE(parse_zone_file(header, zone));
  // The same with its six bytes: a fixed offset of one hour east.
  std::string whole = header + std::string("\0\0\x0e\x10\0\0", 6);
  ASSERT_TRUE(parse_zone_file(whole, zone));
  EXPECT_EQ(civil_time(zone, 0).tm_hour, 1);
}

}  // namespace
}  // namespace vantorix
