#include "base/time.hpp"

#include <cstdio>
#include <ctime>

namespace tavro {

std::string localMinuteText(const Time& t) {
  if (t.isZero()) return {};
  std::time_t seconds = static_cast<std::time_t>(t.unixSeconds());
  std::tm local{};
#ifdef _WIN32
  _tzset();
  if (localtime_s(&local, &seconds) != 0) return {};
#else
  tzset();
  if (!localtime_r(&seconds, &local)) return {};
#endif
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min);
  return buf;
}

}  // namespace tavro
