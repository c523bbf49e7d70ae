// A point in time that remembers the UTC offset it was written with.
#pragma once

#include <cstdint>
#include <string>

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
  bool isZero() const { return !set_; }
  int64_t unixSeconds() const { return seconds_; }
  int32_t nanos() const { return nanos_; }
  int32_t offsetSeconds() const { return offset_; }
  bool operator==(const Time& o) const {
    return set_ == o.set_ && seconds_ == o.seconds_ && nanos_ == o.nanos_;
  }

 private:
  int64_t seconds_ = 0;
  int32_t nanos_ = 0;
  int32_t offset_ = 0;
  bool set_ = false;
};

// "2024-03-05 14:07" in the process's local time zone (TZ honoured); empty for the zero time.
std::string localMinuteText(const Time& t);

}  // namespace tavro
