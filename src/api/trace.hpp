// The HTTP trace (TAVROHUB_DEBUG=1, or 2 with headers): one line on standard error for every request
// and every answer, and one for every pause before a retry. It never shows the token (not even echoed
// back by a server), cookies, credentials in an address, the signed query of a storage address, or a
// body.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "base/context.hpp"
#include "base/error.hpp"
#include "base/stream.hpp"
#include "sys/http.hpp"

namespace tavro::api {

class Tracer {
 public:
  // `apiBase`: the API's addresses (under its /v1/) keep their query; any other address (storage)
  // shows "?…". `token` is blotted out of every line, wherever a server echoes it.
  Tracer(Writer& out, int level, std::string apiBase, std::string token)
      : out_(out), level_(level), apiBase_(std::move(apiBase)), token_(std::move(token)) {}

  // The trace level TAVROHUB_DEBUG asks for: 0 (off), 1 or 2.
  static int levelFrom(const std::string& value);

  int level() const { return level_; }
  std::string shownURL(const std::string& url) const;
  void line(const std::string& text);
  // A pause before the next attempt of a call, and why.
  void retry(int failedAttempt, Duration pause, const Error& why);
  // The attempt number of the next request (1 unless a retry was announced); consumed.
  int takeAttempt();

 private:
  Writer& out_;
  int level_;
  std::string apiBase_;
  std::string token_;
  std::mutex lock_;
  int nextAttempt_ = 0;
};

// A transport that reports each request and answer to `tracer`, then hands it to `inner`.
std::shared_ptr<sys::HttpTransport> tracingTransport(std::shared_ptr<sys::HttpTransport> inner,
                                                     std::shared_ptr<Tracer> tracer);

}  // namespace tavro::api
