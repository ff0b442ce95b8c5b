// The host's local civil time, read from the zone the C library would use.
//
// The C library's own conversion (localtime_r, and gmtime_r with it) brings
// its whole time-zone parser into a static program, and that parser reads
// offsets with sscanf, which brings every floating-point reader of the
// library along: a tenth of the file. This one reads the same zone: TZ when
// set (a zone file, absolute or under TZDIR or /usr/share/zoneinfo, else a
// POSIX rule such as "EST5EDT,M3.2.0,M11.1.0"; empty for UTC), else
// /etc/localtime; UTC when none can be read.
#pragma once

#include <time.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vantorix {

// One rule of daylight saving time in a POSIX zone text: a date and the
// local time of day on it, in seconds.
struct ZoneChangeDate {
  enum class Kind { julian_no_leap, day_of_year, month_week_day };
  Kind kind = Kind::month_week_day;
  int day = 0;  // Jn: 1-365; n: 0-365; Mm.w.d: the day of the week, 0 Sunday
  int week = 1;
  int month = 1;
  std::int64_t time = 2 * 60 * 60;
};

// The offsets east of UTC of a POSIX zone text, and its rule when it has
// daylight saving time.
struct ZoneRule {
  std::int64_t standard_offset = 0;
  bool has_daylight = false;
  std::int64_t daylight_offset = 0;
  ZoneChangeDate starts;
  ZoneChangeDate ends;
};

struct ZoneType {
  std::int64_t offset = 0;
  bool daylight = false;
};

struct Zone {
  // From a zone file: the instants of change and the type after each.
  std::vector<std::int64_t> changes;
  std::vector<unsigned char> type_after;
  std::vector<ZoneType> types;
  // Leap seconds of a "right/" zone: the instant and the correction from then.
  std::vector<std::pair<std::int64_t, std::int64_t>> leaps;
  // For the times after the last change, or the whole zone without a file.
  bool has_rule = false;
  ZoneRule rule;
};

// The zone that TZ names (nullptr for TZ unset), read as the C library reads
// it; TZDIR (nullptr for unset) is where zone file names are looked up.
Zone load_zone(const char* tz, const char* tzdir);
// A POSIX zone text; false when it does not start with a standard time (a
// daylight part that cannot be read leaves standard time all year).
bool parse_zone_rule(const std::string& text, ZoneRule& rule);
// A zone file's contents; false when they are not one.
bool parse_zone_file(const std::string& contents, Zone& zone);

// `when` in `zone` as localtime_r gives it: every field of tm, tm_gmtoff
// included; tm_zone is left null.
tm civil_time(const Zone& zone, time_t when);

// `when` in the zone of this run, read at the first call (as localtime_r
// reads it once). Never fails.
tm local_time(time_t when);

}  // namespace vantorix
