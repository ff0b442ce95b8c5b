/*
 * Turns an instant into the calendar fields of a zone taken from a zone file or a POSIX zone text.
 * load_zone tries the file first and falls back to the text, then to UTC, and both sources fill
 * the same Zone. civil_time picks the offset in force from that Zone, by its table of changes or
 * its rule, and splits the shifted seconds into a day number and a time of day. The date
 * arithmetic at the top serves both that split and the rule's change dates. local_time keeps one
 * Zone for the whole run.
 */
#include "posix/local_time_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "posix/host_files.h"
#include "posix/system_calls.h"

namespace vantorix {

namespace {

constexpr std::int64_t kDay = 24 * 60 * 60;
constexpr std::int64_t kHour = 60 * 60;
// Far past any zone file (the largest known are some tens of kB).
constexpr std::size_t kMostZoneFileBytes = 1 << 20;

// C++ division cuts toward zero, which would put instants before 1970 on the wrong day. Here -1
// second divided by a day gives -1, so the rest is 86399 and not -1.
std::int64_t floor_div(std::int64_t value, std::int64_t by) {
  std::int64_t quotient = value / by;
  if (value % by != 0 && (value < 0) != (by < 0)) --quotient;
  return quotient;
}

// Days from 1970-01-01 to the given date of the proleptic Gregorian calendar,
// by 400-year eras counted from March so that the leap day ends the year.
std::int64_t days_from_civil(std::int64_t year, int month, int day) {
  // January and February count as the last months of the year before, so a leap day falls at the
  // end of a counted year.
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = floor_div(year, 400);
  const std::int64_t year_of_era = year - era * 400;
  // With March as month 0, (153 * m + 2) / 5 is the number of days before month m: 31 for April (m
  // = 1), 61 for May (m = 2).
  const std::int64_t day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const std::int64_t day_of_era =
      year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  // An era of 400 years has 146097 days, and 1970-01-01 is 719468 days after 0000-03-01, where the
  // count of eras starts.
  return era * 146097 + day_of_era - 719468;
}

struct CivilDate {
  std::int64_t year;
  int month;  // 1-12
  int day;    // 1-31
};

// The inverse of days_from_civil, with the same eras and years from March.
CivilDate civil_from_days(std::int64_t days) {
  days += 719468;
  const std::int64_t era = floor_div(days, 146097);
  const std::int64_t day_of_era = days - era * 146097;
  // Taking out the leap days first makes the division by 365 exact at the edges: the last day of
  // an era, 146096, becomes 146096 - 100 + 4 - 1 = 145999 and gives year 399, not 400.
  const std::int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const std::int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const std::int64_t march_month = (5 * day_of_year + 2) / 153;
  const int day = static_cast<int>(day_of_year - (153 * march_month + 2) / 5 + 1);
  const int month = static_cast<int>(march_month < 10 ? march_month + 3 : march_month - 9);
  // January and February go back to the calendar year that follows their March-based one.
  return {year_of_era + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

std::int64_t weekday_of(std::int64_t days) {  // 0 Sunday; 1970-01-01 was a Thursday
  // floor_div keeps the result within 0-6 for days before 1970 too: day -1 gives 3, a Wednesday.
  return days + 4 - floor_div(days + 4, 7) * 7;
}

bool is_leap_year(std::int64_t year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

// --- POSIX zone texts --------------------------------------------------------

class TextReader {
 public:
  explicit TextReader(const std::string& text) : text_(text) {}
  bool at_end() const { return at_ == text_.size(); }
  char peek() const { return at_end() ? '\0' : text_[at_]; }
  // The character wanted must not be '\0': peek gives that at the end, and taking it would move
  // at_ past the size, where at_end no longer holds.
  bool take(char wanted) {
    if (peek() != wanted) return false;
    ++at_;
    return true;
  }
  bool is_digit() const { return peek() >= '0' && peek() <= '9'; }
  std::optional<int> number(int most) {
    if (!is_digit()) return std::nullopt;
    int value = 0;
    while (is_digit()) {
      value = value * 10 + (text_[at_++] - '0');
      // Checked after each digit, so a long run of digits is refused before the value can overflow
      // an int.
      if (value > most) return std::nullopt;
    }
    return value;
  }
  // A zone's abbreviation: three or more letters, or <...> of letters,
  // digits, '+' and '-'.
  bool name() {
    std::size_t length = 0;
    if (take('<')) {
      while (!at_end() && peek() != '>') {
        const char c = peek();
        const bool fits = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                          (c >= '0' && c <= '9') || c == '+' || c == '-';
        if (!fits) return false;
        ++at_;
        ++length;
      }
      // The brackets do not count toward the length, so "<-03>" just meets the minimum of three.
      return take('>') && length >= 3;
    }
    while ((peek() >= 'A' && peek() <= 'Z') || (peek() >= 'a' && peek() <= 'z')) {
      ++at_;
      ++length;
    }
    return length >= 3;
  }
  // [+-]hh[:mm[:ss]] in seconds, hours up to most_hours.
  std::optional<std::int64_t> duration(int most_hours) {
    // The sign is returned as written. In a zone's offset a positive value means west of UTC, so
    // parse_zone_rule negates it.
    std::int64_t sign = 1;
    if (take('-')) {
      sign = -1;
    } else {
      take('+');
    }
    const auto hours = number(most_hours);
    if (!hours) return std::nullopt;
    std::int64_t seconds = *hours * kHour;
    if (take(':')) {
      const auto minutes = number(59);
      if (!minutes) return std::nullopt;
      seconds += *minutes * 60;
      if (take(':')) {
        const auto rest = number(59);
        if (!rest) return std::nullopt;
        seconds += *rest;
      }
    }
    // The sign covers the minutes and seconds as well: "-3:30" is -(10800 + 1800) = -12600.
    return sign * seconds;
  }
  bool starts_duration() const { return is_digit() || peek() == '+' || peek() == '-'; }

 private:
  // A reference, so the text must outlive the reader.
  const std::string& text_;
  std::size_t at_ = 0;
};

// Fills only the fields its kind uses, and may have changed some of them when it returns false, so
// the caller must then drop the date.
bool parse_change_date(TextReader& reader, ZoneChangeDate& date) {
  if (reader.take('J')) {
    const auto day = reader.number(365);
    if (!day || *day < 1) return false;
    date.kind = ZoneChangeDate::Kind::julian_no_leap;
    date.day = *day;
  } else if (reader.take('M')) {
    const auto month = reader.number(12);
    if (!month || *month < 1 || !reader.take('.')) return false;
    const auto week = reader.number(5);
    if (!week || *week < 1 || !reader.take('.')) return false;
    const auto weekday = reader.number(6);
    if (!weekday) return false;
    date.kind = ZoneChangeDate::Kind::month_week_day;
    date.month = *month;
    date.week = *week;
    date.day = *weekday;
  } else {
    const auto day = reader.number(365);
    if (!day) return false;
    date.kind = ZoneChangeDate::Kind::day_of_year;
    date.day = *day;
  }
  date.time = 2 * kHour;
  if (reader.take('/')) {
    // Up to a week either way, so the change may fall on another day than its date: "/-1" is 23:00
    // on the day before.
    const auto time = reader.duration(167);
    if (!time) return false;
    date.time = *time;
  }
  return true;
}

// The first day (from 1970) of a change date in the given year.
std::int64_t change_day(const ZoneChangeDate& date, std::int64_t year) {
  const std::int64_t january_first = days_from_civil(year, 1, 1);
  switch (date.kind) {
    case ZoneChangeDate::Kind::julian_no_leap:
      // This kind never counts 29 February, so day 60 is 1 March in every year; from there on a
      // leap year needs one day more.
      return january_first + date.day - 1 + (is_leap_year(year) && date.day >= 60 ? 1 : 0);
    case ZoneChangeDate::Kind::day_of_year:
      // Counted from 0 with the leap day included: 59 is 29 February in a leap year and 1 March in
      // others.
      return january_first + date.day;
    case ZoneChangeDate::Kind::month_week_day:
      break;
  }
  const std::int64_t first = days_from_civil(year, date.month, 1);
  const std::int64_t next_month =
      date.month == 12 ? days_from_civil(year + 1, 1, 1) : days_from_civil(year, date.month + 1, 1);
  // The first such weekday of the month, then whole weeks on. Week 5 means the last one, so a day
  // past the month's end steps back: M10.5.0 in 2025 starts from Sunday 5 October, reaches 2
  // November and settles on 26 October.
  std::int64_t day = first + (date.day - weekday_of(first) + 7) % 7 + 7 * (date.week - 1);
  while (day >= next_month) day -= 7;
  return day;
}

// The offset east of UTC and whether daylight saving time is in force.
ZoneType rule_type(const ZoneRule& rule, std::int64_t when) {
  if (!rule.has_daylight) return {rule.standard_offset, false};
  const std::int64_t year = civil_from_days(floor_div(when, kDay)).year;
  // Change times are local to the offset in force just before them: the start is read in standard
  // time, the end in daylight time. For EST5EDT, 2:00 is 7:00 UTC at the start and 6:00 UTC at the
  // end.
  const std::int64_t starts =
      change_day(rule.starts, year) * kDay + rule.starts.time - rule.standard_offset;
  const std::int64_t ends =
      change_day(rule.ends, year) * kDay + rule.ends.time - rule.daylight_offset;
  // South of the equator the end comes before the start within a year, so daylight time is
  // everything outside the span between them.
  const bool daylight =
      starts < ends ? when >= starts && when < ends : when < ends || when >= starts;
  return daylight ? ZoneType{rule.daylight_offset, true} : ZoneType{rule.standard_offset, false};
}

// --- zone files ----------------------------------------------------------------

class BytesReader {
 public:
  explicit BytesReader(const std::string& bytes) : bytes_(bytes) {}
  // The reading methods check no bounds, so callers must ask this first. The subtraction cannot
  // wrap as long as at_ stays within the size.
  bool has(std::size_t count) const { return bytes_.size() - at_ >= count; }
  std::size_t at() const { return at_; }
  void skip(std::size_t count) { at_ += count; }
  std::int64_t signed_value(int width) {
    std::uint64_t value = 0;
    for (int i = 0; i < width; ++i) {
      value = (value << 8) | static_cast<unsigned char>(bytes_[at_++]);
    }
    // Copies the sign bit into the upper bytes: ff ff b9 b0 becomes -18000. A full eight bytes
    // needs no filling, and a shift by 64 would be undefined.
    if (width < 8 && (value >> (8 * width - 1)) != 0) value |= ~std::uint64_t{0} << (8 * width);
    return static_cast<std::int64_t>(value);
  }
  std::uint32_t count() { return static_cast<std::uint32_t>(signed_value(4)) & 0xffffffffu; }
  unsigned char byte() { return static_cast<unsigned char>(bytes_[at_++]); }

 private:
  const std::string& bytes_;
  std::size_t at_ = 0;
};

struct ZoneFileCounts {
  // In the order the header stores them, which read_header relies on when it fills the struct by
  // position.
  std::uint32_t is_ut, is_standard, leaps, changes, types, characters;
  std::size_t data_bytes(int time_width) const {
    // A change takes its time and one index byte, a type six bytes, a leap second its time and a
    // four-byte correction.
    return std::size_t{changes} * time_width + changes + std::size_t{types} * 6 + characters +
           std::size_t{leaps} * (time_width + 4) + is_standard + is_ut;
  }
};

bool read_header(BytesReader& reader, char& version, ZoneFileCounts& counts) {
  // Four bytes of magic, one of version, 15 skipped and six counts of four bytes make 44.
  if (!reader.has(44)) return false;
  const char magic[] = {'T', 'Z', 'i', 'f'};
  for (const char expected : magic) {
    if (static_cast<char>(reader.byte()) != expected) return false;
  }
  version = static_cast<char>(reader.byte());
  reader.skip(15);
  // Braces evaluate the calls from left to right, so each count reads its own four bytes in turn.
  counts = {reader.count(), reader.count(), reader.count(),
            reader.count(), reader.count(), reader.count()};
  return counts.types >= 1;
}

bool read_data(BytesReader& reader, const ZoneFileCounts& counts, int time_width, Zone& zone) {
  // This one check covers every read below. A false return further down leaves the zone partly
  // filled.
  if (!reader.has(counts.data_bytes(time_width))) return false;
  zone.changes.clear();
  zone.type_after.clear();
  zone.types.clear();
  zone.leaps.clear();
  for (std::uint32_t i = 0; i < counts.changes; ++i) {
    zone.changes.push_back(reader.signed_value(time_width));
  }
  for (std::uint32_t i = 0; i < counts.changes; ++i) {
    const unsigned char type = reader.byte();
    // Keeps the lookup of types by type_after in civil_time within range.
    if (type >= counts.types) return false;
    zone.type_after.push_back(type);
  }
  for (std::uint32_t i = 0; i < counts.types; ++i) {
    const std::int64_t offset = reader.signed_value(4);
    const bool daylight = reader.byte() != 0;
    // The index of the type's abbreviation, not needed because tm_zone stays null.
    reader.skip(1);
    zone.types.push_back({offset, daylight});
  }
  reader.skip(counts.characters);
  for (std::uint32_t i = 0; i < counts.leaps; ++i) {
    const std::int64_t at = reader.signed_value(time_width);
    const std::int64_t correction = reader.signed_value(4);
    zone.leaps.emplace_back(at, correction);
  }
  reader.skip(counts.is_standard + counts.is_ut);
  return true;
}

// With no changes and no types, civil_time goes to the rule, whose defaults are offset 0 and no
// daylight time.
Zone utc_zone() {
  Zone zone;
  zone.has_rule = true;
  return zone;
}

// Read straight into the text, by the size the file gives (no buffer on the
// stack: the visit's stack pages stay its own for as long as it waits).
std::optional<std::string> read_small_file(const std::string& path) {
  const int descriptor = robust_open(path.c_str(), O_RDONLY);
  if (descriptor < 0) return std::nullopt;
  struct stat status{};
  std::optional<std::string> contents;
  if (::fstat(descriptor, &status) == 0 && status.st_size >= 0 &&
      static_cast<std::uint64_t>(status.st_size) <= kMostZoneFileBytes) {
    std::string text;
    if (read_to_end(descriptor, static_cast<std::size_t>(status.st_size), S_ISREG(status.st_mode),
                    kMostZoneFileBytes, text) == ReadEnd::whole) {
      contents = std::move(text);
    }
  }
  ::close(descriptor);
  // Every path after a successful open ends here, so the descriptor is closed whether or not the
  // contents were taken.
  return contents;
}

}  // namespace

bool parse_zone_rule(const std::string& text, ZoneRule& rule) {
  TextReader reader(text);
  if (!reader.name()) return false;
  const auto standard_west = reader.duration(24);
  if (!standard_west) return false;
  // The caller's rule stays untouched until a standard time has been read.
  rule = ZoneRule{};
  rule.standard_offset = -*standard_west;
  if (reader.at_end()) return true;
  // A daylight part that cannot be read leaves standard time all year.
  ZoneRule daylight = rule;
  // From here on only the copy changes, so each early return leaves the rule with standard time
  // alone.
  if (!reader.name()) return true;
  // Daylight time is one hour ahead of standard unless the text gives its offset: EST5EDT has
  // -18000 and -14400.
  daylight.daylight_offset = rule.standard_offset + kHour;
  if (reader.starts_duration()) {
    const auto daylight_west = reader.duration(24);
    if (!daylight_west) return true;
    daylight.daylight_offset = -*daylight_west;
  }
  // Without dates, the rule of the United States since 2007.
  daylight.starts = {ZoneChangeDate::Kind::month_week_day, 0, 2, 3, 2 * kHour};
  daylight.ends = {ZoneChangeDate::Kind::month_week_day, 0, 1, 11, 2 * kHour};
  if (reader.take(',')) {
    if (!parse_change_date(reader, daylight.starts) || !reader.take(',') ||
        !parse_change_date(reader, daylight.ends)) {
      return true;
    }
  }
  // Anything left after the dates makes the whole daylight part unreadable.
  if (!reader.at_end()) return true;
  daylight.has_daylight = true;
  rule = daylight;
  return true;
}

bool parse_zone_file(const std::string& contents, Zone& zone) {
  BytesReader reader(contents);
  char version = 0;
  ZoneFileCounts counts{};
  if (!read_header(reader, version, counts)) return false;
  if (version == '\0') return read_data(reader, counts, 4, zone);
  // Version 2 and later repeat the data with 64-bit times, then give the
  // rule for the times after the last change between two newlines.
  if (!reader.has(counts.data_bytes(4))) return false;
  // The block with 32-bit times is passed over unread; its own counts give its length, and the
  // second header has counts of its own.
  reader.skip(counts.data_bytes(4));
  if (!read_header(reader, version, counts) || !read_data(reader, counts, 8, zone)) return false;
  zone.has_rule = false;
  if (reader.has(1) && reader.byte() == '\n') {
    std::string footer;
    while (reader.has(1)) {
      const char c = static_cast<char>(reader.byte());
      if (c == '\n') break;
      footer += c;
    }
    // An empty footer leaves no rule, and the type after the last change then holds for all later
    // times.
    if (!footer.empty()) zone.has_rule = parse_zone_rule(footer, zone.rule);
  }
  return true;
}

Zone load_zone(const char* tz, const char* tzdir) {
  if (tz == nullptr) tz = "/etc/localtime";
  if (*tz == '\0') return utc_zone();
  if (*tz == ':') ++tz;
  std::string path = tz;
  // A bare ":" leaves the path empty; it must not become the directory itself. Neither a file nor
  // a rule comes of it, so the result is UTC.
  if (!path.empty() && path[0] != '/') {
    const std::string directory =
        tzdir != nullptr && *tzdir != '\0' ? tzdir : "/usr/share/zoneinfo";
    path = directory + "/" + path;
  }
  Zone zone;
  // The file goes first, so a text such as "EST5EDT" uses a zone file of that name where there is
  // one.
  if (const auto contents = read_small_file(path); contents && parse_zone_file(*contents, zone)) {
    return zone;
  }
  // Starts afresh, since a failed parse may have left changes or types behind. A name such as
  // "No/Such_Zone" is no rule either, as its first word is too short, and stays UTC.
  zone = utc_zone();
  if (!parse_zone_rule(tz, zone.rule)) zone.rule = ZoneRule{};
  return zone;
}

tm civil_time(const Zone& zone, time_t when) {
  const std::int64_t at = when;
  ZoneType type;
  if (zone.changes.empty() || at < zone.changes.front()) {
    // A zone with no file behind it: the rule covers all times.
    if (zone.changes.empty() && zone.has_rule && zone.types.empty()) {
      type = rule_type(zone.rule, at);
    } else {
      // Before the first change: the first standard type, as the C library
      // takes it.
      type = zone.types.empty() ? ZoneType{} : zone.types.front();
      for (const ZoneType& candidate : zone.types) {
        if (!candidate.daylight) {
          type = candidate;
          break;
        }
      }
    }
  } else if (at >= zone.changes.back() && zone.has_rule) {
    type = rule_type(zone.rule, at);
  } else {
    std::size_t low = 0;
    std::size_t high = zone.changes.size();
    // Needs the changes in ascending order. Throughout, the change at low is not after the
    // instant, and the one at high is after it or past the end. With changes 10, 20, 30 and
    // instant 25, low ends at 1, the change at 20.
    while (high - low > 1) {
      const std::size_t middle = low + (high - low) / 2;
      if (zone.changes[middle] <= at) {
        low = middle;
      } else {
        high = middle;
      }
    }
    type = zone.types[zone.type_after[low]];
  }
  std::int64_t correction = 0;
  // From the latest back: each entry holds the total correction from its instant on, so the first
  // one reached is the one to use.
  for (auto leap = zone.leaps.rbegin(); leap != zone.leaps.rend(); ++leap) {
    if (at >= leap->first) {
      correction = leap->second;
      break;
    }
  }
  const std::int64_t local = at + type.offset - correction;
  const std::int64_t days = floor_div(local, kDay);
  // Between 0 and 86399 for any instant: -1 in UTC gives day -1 and 86399, which is 23:59:59 on
  // 1969-12-31.
  const std::int64_t seconds = local - days * kDay;
  const CivilDate date = civil_from_days(days);
  tm result{};
  result.tm_sec = static_cast<int>(seconds % 60);
  result.tm_min = static_cast<int>(seconds / 60 % 60);
  result.tm_hour = static_cast<int>(seconds / kHour);
  result.tm_mday = date.day;
  result.tm_mon = date.month - 1;
  result.tm_year = static_cast<int>(date.year - 1900);
  result.tm_wday = static_cast<int>(weekday_of(days));
  // Counted from 0, so 1 January gives 0.
  result.tm_yday = static_cast<int>(days - days_from_civil(date.year, 1, 1));
  result.tm_isdst = type.daylight ? 1 : 0;
  result.tm_gmtoff = static_cast<long>(type.offset);
  return result;
}

tm local_time(time_t when) {
  // Initialised once, even with several threads, so later changes to TZ have no effect. The first
  // call may read a file; SyslogLog::flush calls this before it blocks signals, and the signal
  // handler uses the offset saved there instead.
  static const Zone zone = load_zone(std::getenv("TZ"), std::getenv("TZDIR"));
  return civil_time(zone, when);
}

}  // namespace vantorix
