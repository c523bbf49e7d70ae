// The parts of the transport that every platform shares.
#include <cstring>

#include "base/strings.hpp"
#include "base/url.hpp"
#include "sys/http.hpp"

namespace tavro::sys {
namespace {

// Owns its bytes and keeps one read position, so a rewind replays the same content for another
// attempt.
class BytesBody : public BodySource {
 public:
  explicit BytesBody(std::string bytes) : bytes_(std::move(bytes)) {}
  Result<size_t> read(char* buf, size_t n) override {
    // pos_ never passes the size, so the subtraction cannot wrap. Ten bytes read with n = 4 come
    // out as 4, 4, 2 and then 0, the end signal.
    size_t take = std::min(n, bytes_.size() - pos_);
    std::memcpy(buf, bytes_.data() + pos_, take);
    pos_ += take;
    return take;
  }
  // Needs only the position reset, since the bytes stay in memory; the empty Error means success.
  Error rewind() override {
    pos_ = 0;
    return {};
  }
  // The full length whatever has been read so far, as it serves as the declared length of the
  // request body.
  int64_t size() const override { return static_cast<int64_t>(bytes_.size()); }

 private:
  std::string bytes_;
  size_t pos_ = 0;
};

// Tries the names in order. A value of blanks alone counts as unset and lets the next name decide.
std::string firstSet(const Getenv& getenv, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    std::string value = trimSpace(getenv(name));
    if (!value.empty()) return value;
  }
  return {};
}

}  // namespace

std::string proxyFor(const std::string& url, const Getenv& getenv) {
  std::string proxy;
  auto scheme = [&](std::string_view prefix) {
    return url.size() >= prefix.size() &&
           equalFoldASCII(std::string_view(url).substr(0, prefix.size()), prefix);
  };
  if (scheme("https://"))
    proxy = firstSet(getenv, {"https_proxy", "HTTPS_PROXY"});
  else if (scheme("http://"))
    proxy = firstSet(getenv, {"http_proxy", "HTTP_PROXY"});
  // Reached by urls of other schemes as well, and by http or https ones whose own variables are
  // blank.
  if (proxy.empty()) proxy = firstSet(getenv, {"all_proxy", "ALL_PROXY"});
  return proxy;
}

std::string proxyShown(const std::string& proxy) {
  return withoutCredentials(proxy);
}

// The first name with a value wins whole; the two lists are never merged.
std::string noProxy(const Getenv& getenv) {
  return firstSet(getenv, {"no_proxy", "NO_PROXY"});
}

bool bypassesProxy(std::string_view host, std::string_view noProxyList) {
  std::string h = toLowerASCII(std::string(host));
  // Brackets come off the host here and off each entry below, so "[::1]" and "::1" match either
  // way round.
  if (h.starts_with('[') && h.ends_with(']')) h = h.substr(1, h.size() - 2);
  for (const auto& raw : split(noProxyList, ",")) {
    std::string entry = toLowerASCII(trimSpace(raw));
    // A doubled or trailing comma leaves an empty piece, which would otherwise match a host ending
    // in a dot.
    if (entry.empty()) continue;
    if (entry == "*") return true;
    if (entry.starts_with('[') && entry.ends_with(']')) entry = entry.substr(1, entry.size() - 2);
    if (entry.starts_with('.')) entry.erase(0, 1);
    if (h == entry) return true;
    // The dot check keeps matches on label boundaries: for "example.com", "api.example.com" has
    // '.' at index 15 - 11 - 1 = 3 and matches, while "notexample.com" has 't' at index 2 and does
    // not. The size test must come first, as it keeps that index in range.
    if (h.size() > entry.size() && h.ends_with(entry) && h[h.size() - entry.size() - 1] == '.') return true;
  }
  return false;
}

std::unique_ptr<BodySource> bytesBody(std::string bytes) {
  return std::make_unique<BytesBody>(std::move(bytes));
}

// Later values of a repeated header are reached only through `headers`, and a header present with
// an empty value looks the same as an absent one.
std::string HttpResponse::header(const std::string& name) const {
  for (const auto& [k, v] : headers)
    if (equalFoldASCII(k, name)) return v;
  return {};
}

// Stopping at the limit is not an error, and the result does not tell a body cut there from one
// that ended. A limit of 0 returns an empty string without reading.
Result<std::string> readBody(ResponseBody& body, size_t limit) {
  std::string out;
  char buf[16384];
  while (out.size() < limit) {
    // Never asks for more than is still allowed: with a limit of 20000, a full first read of 16384
    // leaves at most 3616 for the next.
    auto n = body.read(buf, std::min(sizeof buf, limit - out.size()));
    // A failed read drops what was gathered, so callers get the whole result or the error, never a
    // partial body.
    if (!n) return fail(n.error());
    if (*n == 0) break;
    out.append(buf, *n);
  }
  return out;
}

std::string statusText(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 102:
      return "Processing";
    case 103:
      return "Early Hints";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 203:
      return "Non-Authoritative Information";
    case 204:
      return "No Content";
    case 205:
      return "Reset Content";
    case 206:
      return "Partial Content";
    case 207:
      return "Multi-Status";
    case 208:
      return "Already Reported";
    case 226:
      return "IM Used";
    case 300:
      return "Multiple Choices";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 305:
      return "Use Proxy";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 407:
      return "Proxy Authentication Required";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Request Entity Too Large";
    case 414:
      return "Request URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Requested Range Not Satisfiable";
    case 417:
      return "Expectation Failed";
    case 418:
      return "I'm a teapot";
    case 421:
      return "Misdirected Request";
    case 422:
      return "Unprocessable Entity";
    case 423:
      return "Locked";
    case 424:
      return "Failed Dependency";
    case 425:
      return "Too Early";
    case 426:
      return "Upgrade Required";
    case 428:
      return "Precondition Required";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 451:
      return "Unavailable For Legal Reasons";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    case 506:
      return "Variant Also Negotiates";
    case 507:
      return "Insufficient Storage";
    case 508:
      return "Loop Detected";
    case 510:
      return "Not Extended";
    case 511:
      return "Network Authentication Required";
    // Codes without a case, such as 306 or 599, end here, so a message built from the phrase
    // should carry the number too.
    default:
      return "";
  }
}

}  // namespace tavro::sys
