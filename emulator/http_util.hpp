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

inline void refuseBadJSON(httplib::Response& res) {
  refuse(res, 400, "invalid_json", "Isi permintaan bukan JSON yang valid.",
         "The request body is not valid JSON.");
}

// The name rule of apps and databases, with the name in the details.
inline bool refuseBadName(httplib::Response& res, const std::string& name) {
  if (validName(name)) return false;
  refuse(res, 422, "invalid_input", "Data tidak valid.", "Invalid input.",
         Json::array({Json{{"location", "name"},
                           {"message", "2-30 huruf kecil, angka, atau tanda hubung; diawali huruf"},
                           {"value", name}}}));
  return true;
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
