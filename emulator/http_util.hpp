// Answers of the emulator's routes.
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>

#include "base/json.hpp"
#include "base/sha256.hpp"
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

inline void refuseTooLarge(httplib::Response& res, const std::string& limit) {
  refuse(res, 413, "body_too_large", "Isi permintaan terlalu besar (maks. " + limit + ").",
         "The request body is too large (at most " + limit + ").");
  res.set_header("Connection", "close");  // the rest of the body is not read
}

// A handler that gets its body through `reader`, read only up to `limit` bytes whatever the
// request announces (a chunked body announces nothing): larger ones are refused mid-read.
inline httplib::Server::HandlerWithContentReader cappedBody(
    size_t limit, std::function<void(const httplib::Request&, httplib::Response&)> handler,
    std::function<void(httplib::Response&)> tooLarge) {
  return [limit, handler = std::move(handler), tooLarge = std::move(tooLarge)](
             const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
    std::string body;
    bool over = false;
    reader([&](const char* data, size_t n) {
      over = body.size() + n > limit;
      if (!over) body.append(data, n);
      return !over;
    });
    if (over) return tooLarge(res);
    httplib::Request withBody = req;
    withBody.body = std::move(body);
    handler(withBody, res);
  };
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
#ifdef _WIN32
  gmtime_s(&tm, &t);
#else
  gmtime_r(&t, &tm);
#endif
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

inline std::string now() {
  return rfc3339(std::time(nullptr));
}

// Unix milliseconds: the clock that builds, provisioning and logs are timed by.
using Millis = int64_t;

inline Millis nowMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

inline std::string rfc3339Millis(Millis ms) {
  std::string text = rfc3339(static_cast<std::time_t>(ms / 1000));
  char fraction[8];
  std::snprintf(fraction, sizeof fraction, ".%03d", static_cast<int>(ms % 1000));
  return text.substr(0, text.size() - 1) + fraction + "Z";
}

inline std::string sha256Hex(const std::string& bytes) {
  return sha256Portable(bytes);
}

}  // namespace tavro::emulator
