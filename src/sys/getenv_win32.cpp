/*
 * Looks the name up in wide form and converts the value back, null giving an empty string.
 */
#include <cstdlib>

#include "sys/getenv.hpp"
#include "sys/wide_win32.hpp"

namespace tavro::sys {

Getenv processGetenv() {
  return [](const std::string& name) {
    const wchar_t* value = _wgetenv(toWide(name).c_str());
    return value ? fromWide(value) : std::string();
  };
}

}  // namespace tavro::sys
