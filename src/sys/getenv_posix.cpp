/*
 * Each lookup calls std::getenv afresh, and a null result becomes an empty string.
 */
#include <cstdlib>

#include "sys/getenv.hpp"

namespace tavro::sys {

Getenv processGetenv() {
  return [](const std::string& name) {
    const char* value = std::getenv(name.c_str());
    return std::string(value ? value : "");
  };
}

}  // namespace tavro::sys
