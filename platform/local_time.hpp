#pragma once

#include <chrono>
#include <cstdint>

namespace tolvek::platform {

// A moment of the user's local time: the instant and the zone's offset from
// UTC at that instant (daylight saving included).
struct LocalTime {
  std::int64_t utc_seconds = 0;         // since 1970-01-01T00:00:00Z
  std::int32_t utc_offset_seconds = 0;  // local time = UTC + offset
};

// The local calendar date and time of day of a LocalTime.
struct CivilTime {
  int year = 1970;
  unsigned month = 1, day = 1;  // 1-based
  unsigned hour = 0, minute = 0, second = 0;
};

inline CivilTime civil_time(const LocalTime& t) {
  using namespace std::chrono;
  const sys_seconds local{seconds{t.utc_seconds + t.utc_offset_seconds}};
  const auto day = floor<days>(local);
  const year_month_day date{day};
  const hh_mm_ss time{local - day};
  CivilTime c;
  c.year = static_cast<int>(date.year());
  c.month = static_cast<unsigned>(date.month());
  c.day = static_cast<unsigned>(date.day());
  c.hour = static_cast<unsigned>(time.hours().count());
  c.minute = static_cast<unsigned>(time.minutes().count());
  c.second = static_cast<unsigned>(time.seconds().count());
  return c;
}

// Minutes since local midnight, 0 to 1439.
inline int minute_of_day(const LocalTime& t) {
  const CivilTime c = civil_time(t);
  return static_cast<int>(c.hour * 60 + c.minute);
}

}  // namespace tolvek::platform
