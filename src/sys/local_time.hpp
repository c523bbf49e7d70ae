// The process's local time zone (TZ honoured): the one place the program asks the system for it.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

#include "base/time.hpp"

namespace tavro::sys {

// The local calendar fields of a Unix time; none when the system cannot tell them.
std::optional<std::tm> localParts(int64_t unixSeconds);
// The Unix time of local calendar fields (`tm_isdst` -1: the zone's own rule for that day).
std::optional<int64_t> unixOfLocal(std::tm parts);

// "2024-03-05 14:07" in the local time zone; empty for the zero time.
std::string localMinuteText(const Time& t);
// "2024-03-05 14:07:09" in the local time zone; empty for the zero time.
std::string localSecondText(const Time& t);
// The Unix seconds of a wall-clock time in the local time zone.
std::optional<int64_t> localToUnix(int year, int month, int day, int hour, int minute, int second);

}  // namespace tavro::sys
