/*
 * Checks local_time at fixed instants under many TZ values. Each row goes through expect_local,
 * which sets TZ with a ZoneForTheTest, converts the time and compares clock, daylight flag and
 * offset; the date is not compared. TZ belongs to the whole process, so the rows run one after
 * another, each restoring it before the next.
 */
#include "posix/local_time_posix.h"

#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace vantorix {
namespace {

// TZ set for one test and put back after it; tzset makes the C library read
// the zone again, where a run reads it once.
class ZoneForTheTest {
 public:
  explicit ZoneForTheTest(const char* tz) {
    const char* old = std::getenv("TZ");
    // An unset TZ differs from an empty one, which means UTC, so the destructor has to know which
    // it was.
    had_ = old != nullptr;
    // Copied, since the setenv below may invalidate the string getenv returned.
    if (had_) saved_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ZoneForTheTest() {
    if (had_) {
      setenv("TZ", saved_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  ZoneForTheTest(const ZoneForTheTest&) = delete;
  ZoneForTheTest& operator=(const ZoneForTheTest&) = delete;

 private:
  std::string saved_;
  bool had_ = false;
};

struct Expected {
  const char* tz;
  time_t when;
  int hour;
  int minute;
  int second;
  int daylight;
  long offset;  // east of UTC
};

void expect_local(const Expected& test) {
  // Must live until local_time has returned, as its end puts the old zone back.
  const ZoneForTheTest zone(test.tz);
  const tm local = local_time(test.when);
  SCOPED_TRACE(std::string("TZ=") + test.tz + " at " + std::to_string(test.when));
  EXPECT_EQ(local.tm_hour, test.hour);
  EXPECT_EQ(local.tm_min, test.minute);
  EXPECT_EQ(local.tm_sec, test.second);
  EXPECT_EQ(local.tm_isdst, test.daylight);
  EXPECT_EQ(local.tm_gmtoff, test.offset);
}

constexpr time_t kWinterNoon = 1736942400;  // 2025-01-15 12:00:00 UTC
constexpr time_t kSummerNoon = 1751371200;  // 2025-07-01 12:00:00 UTC
// 2025-03-09 07:00:00 UTC, 02:00 in New York's standard time: the clocks
// go forward to 03:00.
constexpr time_t kSpringForward = 1741503600;

// A rule's offset counts west of UTC, so "JST-9" is nine hours east. "<-03>3" at time 0 gives
// 21:00 of the day before. One second before kSpringForward the clock shows 01:59:59, then
// 03:00:00.
TEST(LocalTime, RulesGiveTheirMinuteAndTheirChanges) {
  const Expected cases[] = {
      {"UTC0", 0, 0, 0, 0, 0, 0},
      {"JST-9", 0, 9, 0, 0, 0, 9 * 3600},
      {"<+0330>-3:30", 0, 3, 30, 0, 0, 3 * 3600 + 1800},
      {"ABC-5:45", kWinterNoon, 17, 45, 0, 0, 5 * 3600 + 2700},
      {"<-03>3", 0, 21, 0, 0, 0, -3 * 3600},
      {"EST5EDT,M3.2.0,M11.1.0", kWinterNoon, 7, 0, 0, 0, -5 * 3600},
      {"EST5EDT,M3.2.0,M11.1.0", kSummerNoon, 8, 0, 0, 1, -4 * 3600},
      {"EST5EDT,M3.2.0,M11.1.0", kSpringForward - 1, 1, 59, 59, 0, -5 * 3600},
      {"EST5EDT,M3.2.0,M11.1.0", kSpringForward, 3, 0, 0, 1, -4 * 3600},
      // The southern summer spans the new year.
      {"AEST-10AEDT,M10.1.0,M4.1.0/3", kWinterNoon, 23, 0, 0, 1, 11 * 3600},
      {"AEST-10AEDT,M10.1.0,M4.1.0/3", kSummerNoon, 22, 0, 0, 0, 10 * 3600},
  };
  for (const Expected& test : cases) expect_local(test);
}

// Chatham's noon UTC plus 13:45 is 25:45, so 01:45 the next day.
TEST(LocalTime, ZoneFilesGiveTheirMinute) {
  const struct {
    const char* file;
    Expected expected;
  } cases[] = {
      {"/usr/share/zoneinfo/Asia/Kolkata",
       {"Asia/Kolkata", kSummerNoon, 17, 30, 0, 0, 5 * 3600 + 1800}},
      {"/usr/share/zoneinfo/America/New_York",
       {":America/New_York", kSummerNoon, 8, 0, 0, 1, -4 * 3600}},
      {"/usr/share/zoneinfo/Pacific/Chatham",
       {"/usr/share/zoneinfo/Pacific/Chatham", kWinterNoon, 1, 45, 0, 1, 13 * 3600 + 2700}},
  };
  // A host may lack some zone files: the test skips only when none of them can be read.
  bool any = false;
  for (const auto& test : cases) {
    if (access(test.file, R_OK) != 0) continue;
    any = true;
    expect_local(test.expected);
  }
  if (!any) GTEST_SKIP() << "no zone files under /usr/share/zoneinfo";
}

TEST(LocalTime, AnEmptyOrUnreadableZoneIsUtc) {
  for (const char* tz : {"", ":", "No/Such_Zone"}) {
    expect_local({tz, kSummerNoon, 12, 0, 0, 0, 0});
  }
}

}  // namespace
}  // namespace vantorix
