// The process's time zone for a test's scope, as a POSIX zone string ("UTC0", "WIB-7"), which both
// platforms' C libraries read.
#pragma once

#include <cstdlib>
#include <string>

namespace tavro::testing {

class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    saved_ = old ? old : "";
    set(zone);
  }
  ~ScopedTimeZone() {
    if (had_)
      set(saved_.c_str());
    else
      unset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

  static void set(const char* zone) {
#ifdef _WIN32
    _putenv_s("TZ", zone);
#else
    setenv("TZ", zone, 1);
#endif
  }
  static void unset() {
#ifdef _WIN32
    _putenv_s("TZ", "");
#else
    unsetenv("TZ");
#endif
  }

 private:
  bool had_;
  std::string saved_;
};

}  // namespace tavro::testing
