/*
 * Formats times as local text and turns local calendar fields into Unix seconds, leaving the zone
 * rules to localParts and unixOfLocal and doing only the std::tm offsets and the failure cases
 * here.
 */
#include <cstdio>

#include "sys/local_time.hpp"

namespace tavro::sys {

std::string localMinuteText(const Time& t) {
  // A failed conversion gives the same empty text as the zero time.
  auto local = t.isZero() ? std::nullopt : localParts(t.unixSeconds());
  if (!local) return {};
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d", local->tm_year + 1900, local->tm_mon + 1,
                local->tm_mday, local->tm_hour, local->tm_min);
  return buf;
}

std::string localSecondText(const Time& t) {
  auto local = t.isZero() ? std::nullopt : localParts(t.unixSeconds());
  if (!local) return {};
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", local->tm_year + 1900, local->tm_mon + 1,
                local->tm_mday, local->tm_hour, local->tm_min, local->tm_sec);
  return buf;
}

std::optional<int64_t> localToUnix(int year, int month, int day, int hour, int minute, int second) {
  std::tm parts{};
  // std::tm counts years from 1900 and months from 0: March 2024 is stored as 124 and 2.
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  parts.tm_isdst = -1;  // the zone's own rule for that day
  // Ranges are not checked before this call; with mktime behind it, 30 February 2024 becomes 1
  // March.
  auto t = unixOfLocal(parts);
  // -1 is also the answer for one second before the epoch, a time that exists.
  if (t && *t == -1 && !(year == 1969 && month == 12 && day == 31)) return std::nullopt;
  return t;
}

}  // namespace tavro::sys
