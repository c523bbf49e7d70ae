/*
 * Wraps an HTTP transport and writes trace lines about its traffic. TracingTransport reports a
 * request before sending it and replaces the answer's body with a TracedBody, which reports size
 * and time when the body ends or is dropped. Both share one Tracer, through whose line() all
 * output passes to be cleaned and have the token removed. Tracer::retry must come before the
 * repeated request, which takes its attempt number from there.
 */
#include "api/trace.hpp"

#include <chrono>

#include "base/strings.hpp"
#include "base/url.hpp"

namespace tavro::api {
namespace {

using Clock = std::chrono::steady_clock;

std::string millis(Clock::duration d) {
  return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(d).count()) + " ms";
}

// Names are compared without regard to case, as HTTP header names are. A further header that
// carries credentials has to be added to this list.
bool secretHeader(const std::string& name) {
  for (const char* s : {"Authorization", "Proxy-Authorization", "Cookie", "Set-Cookie"})
    if (equalFoldASCII(name, s)) return true;
  return false;
}

std::string headerValue(const Tracer& t, const std::string& name, const std::string& value) {
  if (secretHeader(name)) return "[redacted]";
  // A redirect can point to a signed storage address, so its query gets the same treatment as a
  // request's.
  if (equalFoldASCII(name, "Location")) return t.shownURL(value);
  return value;
}

// Counts what is read of an answer's body and reports the answer once it has been read or dropped.
class TracedBody : public sys::ResponseBody {
 public:
  TracedBody(std::unique_ptr<sys::ResponseBody> inner, std::shared_ptr<Tracer> tracer, std::string what,
             Clock::time_point start)
      : inner_(std::move(inner)), tracer_(std::move(tracer)), what_(std::move(what)), start_(start) {}
  // Covers a body that is dropped before its end, which would otherwise leave the answer without a
  // line.
  ~TracedBody() override { report(); }

  Result<size_t> read(char* buf, size_t n) override {
    auto got = inner_->read(buf, n);
    if (got) received_ += static_cast<int64_t>(*got);
    if (!got) {
      failure_ = got.error().text();
      report();
    } else if (*got == 0) {
      report();
    }
    return got;
  }

 private:
  void report() {
    // The end of the body, a failed read and the destructor can all get here for one answer; only
    // the first writes the line.
    if (reported_) return;
    reported_ = true;
    std::string text = what_ + ", " + humanBytes(received_) + " received in " + millis(Clock::now() - start_);
    if (!failure_.empty()) text += " (the body ended: " + failure_ + ")";
    tracer_->line(text);
  }
  std::unique_ptr<sys::ResponseBody> inner_;
  std::shared_ptr<Tracer> tracer_;
  std::string what_;
  Clock::time_point start_;
  int64_t received_ = 0;
  std::string failure_;
  bool reported_ = false;
};

class TracingTransport : public sys::HttpTransport {
 public:
  TracingTransport(std::shared_ptr<sys::HttpTransport> inner, std::shared_ptr<Tracer> tracer)
      : inner_(std::move(inner)), tracer_(std::move(tracer)) {}

  Result<sys::HttpResponse> send(const Context& ctx, sys::HttpRequest request) override {
    std::string target = request.method + " " + tracer_->shownURL(request.url);
    int attempt = tracer_->takeAttempt();
    std::string key;
    for (const auto& [name, value] : request.headers)
      if (equalFoldASCII(name, "Idempotency-Key")) key = value;
    // The size, like the target and headers, is read before the request is moved into the inner
    // transport below.
    int64_t sent = request.body ? request.body->size() : 0;
    tracer_->line("→ " + target + " (attempt " + std::to_string(attempt) +
                  (key.empty() ? "" : ", key " + key) + ", " + humanBytes(sent) + " sent)");
    if (tracer_->level() >= 2)
      for (const auto& [name, value] : request.headers)
        if (!value.empty()) tracer_->line("  > " + name + ": " + headerValue(*tracer_, name, value));
    auto start = Clock::now();
    auto response = inner_->send(ctx, std::move(request));
    if (!response) {
      tracer_->line("← " + target + " failed after " + millis(Clock::now() - start) + ": " +
                    response.error().text());
      return response;
    }
    std::string what = "← " + std::to_string(response->status) + " " + target + " (attempt " +
                       std::to_string(attempt) + ", headers after " + millis(Clock::now() - start) + ")";
    if (tracer_->level() >= 2)
      for (const auto& [name, value] : response->headers)
        tracer_->line("  < " + name + ": " + headerValue(*tracer_, name, value));
    // Gets the time the request was sent, so the final line measures the whole exchange and not
    // only the reading of the body.
    response->body = std::make_unique<TracedBody>(std::move(response->body), tracer_, what, start);
    return response;
  }

 private:
  std::shared_ptr<sys::HttpTransport> inner_;
  std::shared_ptr<Tracer> tracer_;
};

}  // namespace

// Other values turn the trace off: "3" and "yes" both give 0.
int Tracer::levelFrom(const std::string& value) {
  std::string v = trimSpace(value);
  if (v == "1" || equalFoldASCII(v, "true")) return 1;
  if (v == "2") return 2;
  return 0;
}

std::string Tracer::shownURL(const std::string& url) const {
  auto q = url.find('?');
  if (q == std::string::npos) return withoutCredentials(url);
  // Only the API's own queries are shown: a storage address's query is its signature.
  std::string base = apiBase_;
  while (base.ends_with("/")) base.pop_back();
  // The slash after the base matters: without it, a longer host name that merely begins with the
  // base would match. With an empty base no query is shown.
  bool api = !base.empty() && url.starts_with(base + "/v1/");
  return withoutCredentials(api ? url : url.substr(0, q) + "?…");
}

void Tracer::line(const std::string& text) {
  std::string shown = blotOut(terminalSafe(text), token_, "[token]");
  // Held for the write and the flush together, so lines from different threads do not mix. The
  // text is prepared before the lock is taken.
  std::lock_guard guard(lock_);
  out_ << "[trace] " << shown << '\n';
  out_.flush();
}

void Tracer::retry(int failedAttempt, Duration pause, const Error& why) {
  {
    // Released before line() is called, which locks the same mutex; holding it across that call
    // would deadlock.
    std::lock_guard guard(lock_);
    nextAttempt_ = failedAttempt + 1;
  }
  line("retry: attempt " + std::to_string(failedAttempt + 1) + " in " +
       millis(std::chrono::duration_cast<Clock::duration>(pause)) + ", after: " + why.text());
}

int Tracer::takeAttempt() {
  std::lock_guard guard(lock_);
  // After retry(1, ...) the next request gets 2 and the stored number returns to 0, so the request
  // after that counts as 1 again.
  int n = nextAttempt_ > 0 ? nextAttempt_ : 1;
  nextAttempt_ = 0;
  return n;
}

std::shared_ptr<sys::HttpTransport> tracingTransport(std::shared_ptr<sys::HttpTransport> inner,
                                                     std::shared_ptr<Tracer> tracer) {
  return std::make_shared<TracingTransport>(std::move(inner), std::move(tracer));
}

}  // namespace tavro::api
