// The logs command: what it decides apart from its output.
#pragma once

#include <string>

#include "base/error.hpp"
#include "base/time.hpp"

namespace tavro {

// The point in time a --since value means: days ("2d"), a duration ("90m", "1h30m"), or a date
// and time (RFC 3339, or local "2026-12-07T10:00:00", "2026-12-07 10:00", "2026-12-07").
Result<Time> parseSince(const std::string& value, int64_t nowUnixSeconds);

}  // namespace tavro
