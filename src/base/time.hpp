// A point in time that remembers the UTC offset it was written with.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavro {

class Time {
 public:
  Time() = default;
  static Time fromUnix(int64_t seconds, int32_t nanos = 0, int32_t offsetSeconds = 0) {
    Time t;
    t.seconds_ = seconds;
    t.nanos_ = nanos;
    t.offset_ = offsetSeconds;
    t.set_ = true;
    return t;
  }
  // The zero time is the instant 0001-01-01T00:00:00Z, whatever offset it was written with.
  bool isZero() const { return !set_ || (seconds_ == kZeroUnixSeconds && nanos_ == 0); }
  int64_t unixSeconds() const { return seconds_; }
  int32_t nanos() const { return nanos_; }
  int32_t offsetSeconds() const { return offset_; }
  bool operator==(const Time& o) const {
    if (isZero() || o.isZero()) return isZero() == o.isZero();
    return seconds_ == o.seconds_ && nanos_ == o.nanos_;
  }
  // 0001-01-01T00:00:00Z in seconds since 1970.
  static constexpr int64_t kZeroUnixSeconds = -62135596800;

 private:
  int64_t seconds_ = 0;
  int32_t nanos_ = 0;
  int32_t offset_ = 0;
  bool set_ = false;
};

// RFC 3339 with optional fractional seconds and a "Z" or numeric zone.
std::optional<Time> parseRFC3339(std::string_view text);
// RFC 3339 with only the fraction digits needed and the zone the value carries; the zero time is
// "0001-01-01T00:00:00Z".
std::string formatRFC3339(const Time& t);
// The three HTTP-date forms: IMF-fixdate, RFC 850 and asctime; seconds since the epoch.
std::optional<int64_t> parseHTTPDate(std::string_view text);

// 28 to 31; `month` is 1 to 12.
unsigned daysInMonth(int64_t year, unsigned month);
// A duration in the notation 1h30m, 1.5h, 300ms, 2us or 2µs (a lone 0 too), in nanoseconds, with
// an optional sign; none when it is not one or does not fit in 64 bits.
std::optional<int64_t> parseDurationText(std::string_view text);

}  // namespace tavro
