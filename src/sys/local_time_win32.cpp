#include "sys/local_time.hpp"

namespace tavro::sys {

std::optional<std::tm> localParts(int64_t unixSeconds) {
  std::time_t seconds = static_cast<std::time_t>(unixSeconds);
  std::tm local{};
  _tzset();  // TZ may have changed since the last call
  if (localtime_s(&local, &seconds) != 0) return std::nullopt;
  return local;
}

std::optional<int64_t> unixOfLocal(std::tm parts) {
  _tzset();
  return static_cast<int64_t>(std::mktime(&parts));
}

}  // namespace tavro::sys
