/*
 * Sends JSON requests to the platform's API, repeats them when the retry policy allows, and turns
 * failures into typed errors. A call encodes its body and draws its idempotency key once, then
 * runs attempts that share both; an attempt sends one request, reads the answer and decodes it,
 * and its error decides whether another follows. Error bodies become an APIError that also carries
 * the server's requested delay. The transport and the key source are made on first use when the
 * caller supplied none. The app's client is built at the end and kept for later calls.
 */
#include "api/client.hpp"

#include <algorithm>

#include "base/strings.hpp"
#include "base/uuid.hpp"
#include "base/version.hpp"
#include "frame/app.hpp"
#include "frame/errors.hpp"
#include "sys/process_setup.hpp"

namespace tavro::api {
namespace {

// Used when MaxAttempts is zero or less; the first try counts as one of the five.
constexpr int kDefaultAttempts = 5;
constexpr size_t kErrorBodyLimit = 1 << 20;
// A success answer larger than this is refused rather than held in memory.
constexpr size_t kSuccessBodyLimit = 64 << 20;

}  // namespace

std::string userAgent() {
  return format("tavro/%s (%s/%s)", kVersion, sys::osName(), sys::archName());
}

// Made once and then kept, so later calls draw from the same source instead of starting a new one.
KeySource& Client::keys() {
  if (!Keys) Keys = std::make_shared<KeySource>(newUUIDv4());
  return *Keys;
}

sys::HttpTransport& Client::httpClient() {
  if (!HTTP) HTTP = sys::newDefaultTransport(ProxyEnv);
  return *HTTP;
}

// Trailing slashes of BaseURL are dropped because `path` brings its own leading slash. The query
// is appended after a "?", so `path` must not already hold one.
std::string Client::endpoint(const std::string& path, const std::optional<Query>& query) const {
  std::string base = BaseURL;
  while (base.ends_with("/")) base.pop_back();
  std::string url = base + path;
  if (query && !query->empty()) url += "?" + encodeQuery(*query);
  return url;
}

void Client::setHeaders(sys::Headers& headers) const {
  headers.emplace_back("Authorization", "Bearer " + Token);
  headers.emplace_back("X-Ferro-Client", "cli");
  if (!UserAgent.empty()) headers.emplace_back("User-Agent", UserAgent);
}

Duration Client::wait(int attempt, Duration serverDelay) const {
  if (Wait) return Wait(attempt, serverDelay);
  return defaultWait(attempt, serverDelay);
}

std::string apiPath(const std::vector<std::string>& pieces) {
  std::string out;
  // Position decides the treatment: in {"/a/", "x/y", "/b"} the piece at index 1 is escaped, so
  // its slash cannot add a path segment. A value placed at an even index would go out unescaped.
  for (size_t i = 0; i < pieces.size(); ++i) out += i % 2 == 0 ? pieces[i] : escapePathSegment(pieces[i]);
  return out;
}

// Accepts a count of seconds or an HTTP date. Empty, unreadable and past values give zero, which
// means the server asked for no delay.
Duration parseRetryAfter(const std::string& value, std::chrono::system_clock::time_point now) {
  std::string v = trimSpace(value);
  if (v.empty()) return Duration::zero();
  if (std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    // Durations count nanoseconds: anything past a day is held at a day (the wait caps it lower).
    constexpr long long kDay = 24 * 3600;
    // The length is tested first, so stoll sees at most six digits and cannot overflow. "172800"
    // is converted and then held at 86400, while a seven-digit value gives a day without being
    // converted.
    return std::chrono::seconds(v.size() > 6 ? kDay : std::min(std::stoll(v), kDay));
  }
  if (auto at = parseHTTPDate(v)) {
    // Held to a day either way before it becomes nanoseconds, whose clock ends in the year 2262.
    constexpr int64_t kDay = 24 * 3600;
    const int64_t nowSeconds =
        std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    // Compared in whole seconds, before the date becomes a clock time point, so a far-off year
    // never reaches the nanosecond conversion.
    if (*at - nowSeconds > kDay) return std::chrono::seconds(kDay);
    if (*at < nowSeconds) return Duration::zero();
    auto when = std::chrono::system_clock::time_point(std::chrono::seconds(*at));
    // `now` keeps its fraction here: at 10.4 s a date of 12 s gives 1.6 s. A date of 10 s passes
    // the whole-second test above but is already over, so it falls through to zero.
    if (when > now) return std::chrono::duration_cast<Duration>(when - now);
  }
  return Duration::zero();
}

std::optional<Error> apiErrorFromBody(std::string_view text) {
  ErrorBody body;
  auto parsed = parseFirstJSON(std::string(text));
  // A code or a message alone is enough; an object with neither is not taken for an API error, and
  // the caller then builds one from the HTTP status.
  if (!parsed || !parsed->is_object() || fromJSON(body, *parsed) ||
      (body.Code.empty() && body.Message.empty())) {
    return std::nullopt;
  }
  auto e = std::make_shared<APIError>();
  e->Status = static_cast<int>(body.Status);
  e->Code = body.Code;
  e->Message = body.Message;
  e->MessageEN = body.MessageEN;
  e->Suggestion = body.Suggestion;
  e->SuggestionEN = body.SuggestionEN;
  if (body.Details) e->Details = *body.Details;
  return Error(std::move(e));
}

// Gives an error in each case: a missing body or a failed read leaves `data` empty, and the
// message is then made from the HTTP status alone.
Error readAPIError(sys::HttpResponse& response) {
  std::string data;
  if (response.body) {
    auto read = sys::readBody(*response.body, kErrorBodyLimit);
    if (read) data = std::move(*read);
  }
  std::shared_ptr<APIError> e;
  if (auto decoded = apiErrorFromBody(data)) {
    // Copied so that the status and delay can be filled in below. The find cannot come back empty,
    // since apiErrorFromBody puts an APIError in each error it returns.
    e = std::make_shared<APIError>(*decoded->find<APIError>());
  } else {
    e = std::make_shared<APIError>();
    std::string reason = sys::statusText(response.status);
    e->Code = "http_" + std::to_string(response.status);
    e->Message = format("Server membalas HTTP %d %s", response.status, reason);
    e->MessageEN = format("The server answered HTTP %d %s", response.status, reason);
    if (std::string ex = excerpt(data); !ex.empty()) {
      e->Message += ": " + ex;
      e->MessageEN += ": " + ex;
    }
  }
  // A status stated in the body wins over the one of the HTTP answer; zero means the body gave
  // none.
  if (e->Status == 0) e->Status = response.status;
  e->RetryAfter = parseRetryAfter(response.header("Retry-After"));
  return Error(std::move(e));
}

Error Client::attempt(const Context& ctx, const std::string& method, const std::string& path,
                      const std::optional<Query>& query, const std::string* body, const std::string& key,
                      const Decoder& decode, Duration timeout) {
  // The first non-zero limit counts: the caller's, then the client's Timeout, then 120 s. It
  // covers a single attempt, so a call with several attempts and pauses can last much longer.
  Duration limit = timeout != Duration::zero()   ? timeout
                   : Timeout != Duration::zero() ? Timeout
                                                 : kDefaultAttemptTimeout;
  Context attemptCtx = ctx.withTimeout(limit);
  sys::HttpRequest request;
  request.method = method;
  request.url = endpoint(path, query);
  setHeaders(request.headers);
  request.headers.emplace_back("Accept", "application/json");
  if (body) {
    request.headers.emplace_back("Content-Type", "application/json");
    // The request is moved into the transport, so each attempt builds a new body from the same
    // encoded text.
    request.body = sys::bytesBody(*body);
  }
  if (!key.empty()) request.headers.emplace_back("Idempotency-Key", key);

  auto response = httpClient().send(attemptCtx, std::move(request));
  if (!response) return makeError<netError>(BaseURL, response.error());
  if (response->status < 200 || response->status > 299) return readAPIError(*response);
  // One byte above the accepted size, so that an answer that is too long can be told from one of
  // exactly 64 MiB by the size check below.
  auto data = sys::readBody(*response->body, kSuccessBodyLimit + 1);
  // The result of the read is not examined on this path: with no decoder, or with a 204, a 2xx
  // status alone makes the attempt a success.
  if (!decode || response->status == 204) {
    return {};  // read to its end (above) so that the connection can be used again
  }
  // Failures after a 2xx status (reading, size, parsing, decoding) take the same netError type as
  // a failed send, with the method and path added to the cause.
  auto failRead = [&](const Error& cause) {
    return makeError<netError>(BaseURL, errorf("read response of %s %s: %w", method, path, cause));
  };
  if (!data) return failRead(data.error());
  if (data->size() > kSuccessBodyLimit) return failRead(newError("the answer is larger than 64 MiB"));
  auto value = parseFirstJSON(*data);
  if (!value) return failRead(value.error());
  if (Error e = decode(*value)) return failRead(e);
  return {};
}

Error Client::call(const Context& ctx, const std::string& method, const std::string& path,
                   const std::optional<Query>& query, const std::optional<Json>& body, const Decoder& decode,
                   Duration timeout) {
  std::optional<std::string> encoded;
  if (body) encoded = writeJSON(*body, JsonStyle{0, true});
  std::string key;
  // Drawn outside the retry loop so that all attempts of a call carry the same key; a new key per
  // attempt would make a repeated write look like a new one.
  if (method != "GET" && method != "HEAD") key = keys().next();
  // Tells the retry decision whether repeating is harmless: reads are, and writes are when they
  // carry a key.
  const bool safe = method == "GET" || method == "HEAD" || !key.empty();
  RetryPolicy policy;
  policy.attempts = MaxAttempts > 0 ? MaxAttempts : kDefaultAttempts;
  policy.decide = [safe](const Error& err) { return retryable(err, safe); };
  policy.wait = [this](int n, Duration delay) { return wait(n, delay); };
  policy.onRetry = retryObservers(Trace, OnRetry, policy.attempts);
  return withRetries(ctx, policy, [&] {
    return attempt(ctx, method, path, query, encoded ? &*encoded : nullptr, key, decode, timeout);
  });
}

namespace {

// What went wrong with the connection, in a user's terms and the run's language; the transport's
// own words (and the request) stay in the trace.
std::string connectionTrouble(const std::string& transportText, Language lang) {
  const std::string t = toLowerASCII(transportText);
  auto has = [&](std::initializer_list<const char*> words) {
    for (const char* w : words)
      if (t.find(w) != std::string::npos) return true;
    return false;
  };
  auto say = [&](Msg<> m) { return textIn(lang, m); };
  // The first match wins, so the order matters: "connection timed out" also contains "connect" and
  // must meet the timeout test before the general one. The same holds for "SSL connect error" and
  // the secure connection test.
  if (has({"reset"})) return say({"koneksi diputus", "the connection was reset"});
  if (has({"timed out", "timeout", "deadline"}))
    return say({"server terlalu lama menjawab", "the server took too long to answer"});
  if (has({"resolve", "name or service"}))
    return say({"nama host tidak ditemukan", "the host name could not be found"});
  if (has({"ssl", "tls", "certificate"})) return say({"koneksi aman gagal", "the secure connection failed"});
  if (has({"connect", "refused", "unreachable"}))
    return say({"server tidak bisa dihubungi", "the server could not be reached"});
  // (WinHTTP's words for a reply cut short are "receiving data" and "weird server reply".)
  if (has({"eof", "empty reply", "closed", "got nothing", "unexpected end", "broken pipe", "receiving data",
           "weird server reply"}))
    return say({"koneksi tertutup sebelum jawaban datang", "the connection closed before the answer came"});
  return say({"koneksi gagal", "the connection failed"});
}

}  // namespace

// Refusals by the API and by the storage are separate payload types, so both are looked for before
// the text is read as connection trouble.
std::string retryReason(const Error& why, Language lang) {
  if (auto* refused = why.find<APIError>()) return "HTTP " + std::to_string(refused->Status);
  if (auto* refused = why.find<uploadError>()) return "HTTP " + std::to_string(refused->status);
  return connectionTrouble(why.text(), lang);
}

// Tenths are cut, not rounded: 1500 ms gives "1.5 s", 1290 ms gives "1.2 s" and 2000 ms gives "2
// s".
std::string pauseText(Duration pause) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(pause).count();
  if (ms % 1000 == 0) return std::to_string(ms / 1000) + " s";
  return std::to_string(ms / 1000) + "." + std::to_string(ms % 1000 / 100) + " s";
}

std::function<void(int, Duration, const Error&)> retryObservers(const std::shared_ptr<Tracer>& trace,
                                                                Client::RetryNotice notice, int attempts) {
  // An empty function tells the policy that there is no one to inform.
  if (!trace && !notice) return {};
  return [trace, notice = std::move(notice), attempts](int failed, Duration pause, const Error& why) {
    if (trace) trace->retry(failed, pause, why);
    // The trace gets the number of the attempt that failed, the notice the number of the one to
    // come: after the first failure of five, the notice reads 2 of 5.
    if (notice) notice(failed + 1, attempts, pause, why);
  };
}

Error Client::get(const Context& ctx, const std::string& path, const std::optional<Query>& query,
                  const Decoder& decode) {
  // A zero timeout leaves the choice of limit to attempt().
  return call(ctx, "GET", path, query, std::nullopt, decode, Duration::zero());
}

Error Client::send(const Context& ctx, const std::string& method, const std::string& path,
                   const std::optional<Query>& query, const std::optional<Json>& body,
                   const Decoder& decode) {
  return call(ctx, method, path, query, body, decode, Duration::zero());
}

}  // namespace tavro::api

namespace tavro {

std::shared_ptr<api::Client> app::newClient(const std::string& baseURL, const std::string& token) {
  auto c = std::make_shared<api::Client>();
  c->BaseURL = baseURL;
  c->Token = token;
  sentToken = token;
  c->HTTP = env.HTTPClient;
  c->ProxyEnv = env.Getenv;
  if (int level = api::Tracer::levelFrom(env.Getenv("TAVROHUB_DEBUG")); level > 0) {
    c->Trace = std::make_shared<api::Tracer>(*env.Stderr, level, baseURL, token);
    // Wrapping needs a real transport, so the default is made here instead of being left to
    // httpClient(). Trace must be set before this line because the wrapper reports to it.
    c->HTTP = api::tracingTransport(c->HTTP ? c->HTTP : sys::newDefaultTransport(env.Getenv), c->Trace);
  }
  c->UserAgent = api::userAgent();
  c->Keys = keys;
  c->Wait = env.RetryWait;
  if (env.StderrTTY) {
    // The callback holds the app by plain pointer, so the client must not make calls after the app
    // is gone.
    c->OnRetry = [this](int next, int attempts, Duration pause, const Error& why) {
      note(
          {"%s; mencoba lagi (percobaan %d dari %d) dalam %s…", "%s; trying again (attempt %d of %d) in %s…"},
          api::retryReason(why, lang), next, attempts, api::pauseText(pause));
    };
  }
  return c;
}

// The first success fixes the address and token for later calls. Failures are not kept, so a later
// call looks both up again.
Result<std::shared_ptr<api::Client>> app::api() {
  if (client) return client;
  auto url = apiURL();
  if (!url) return fail(url.error());
  auto tok = token();
  if (!tok) return fail(tok.error());
  // An empty token is not a lookup error: it means that no login exists, and it gets its own
  // message with a hint.
  if (tok->empty()) {
    return fail(
        withHint(errf({"Anda belum login.", "You are not logged in."}),
                 {"Jalankan tavro login dengan token API dari dashboard (Akun → Token API), atau atur "
                  "TAVROHUB_TOKEN.",
                  "Run tavro login with an API token from the dashboard (Account → API tokens), or set "
                  "TAVROHUB_TOKEN."}));
  }
  client = newClient(*url, *tok);
  return client;
}

}  // namespace tavro
