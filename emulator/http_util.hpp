// Answers of the emulator's routes.
#pragma once

#include <httplib.h>

#include <ctime>
#include <string>

#include "base/json.hpp"
#include "emulator/emulator.hpp"

namespace tavro::emulator {

inline void reply(httplib::Response& res, int status, const Json& body) {
  res.status = status;
  res.set_content(writeJSON(body, {0, false}), "application/json");
}

inline void refuse(httplib::Response& res, int status, const std::string& code, const std::string& msg,
                   const std::string& msgEN, const Json& details = Json()) {
  res.status = status;
  res.set_content(errorBody(status, code, msg, msgEN, details), "application/json");
}

inline Json listOf(const Json& items) {
  return Json::object({{"items", items}});
}

inline std::string rfc3339(std::time_t t) {
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

inline std::string now() {
  return rfc3339(std::time(nullptr));
}

}  // namespace tavro::emulator
