// The HTTP transport: one per run, every request of the run over it. Nothing above this header sees
// the library that implements it (libcurl on POSIX; WinHTTP on Windows).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "sys/getenv.hpp"

namespace tavro::sys {

using Headers = std::vector<std::pair<std::string, std::string>>;

// A request body of declared length, read from its start again for every attempt or redirect.
class BodySource {
 public:
  virtual ~BodySource() = default;
  // Up to `n` bytes into `buf`; 0 at the end.
  virtual Result<size_t> read(char* buf, size_t n) = 0;
  virtual Error rewind() = 0;
  virtual int64_t size() const = 0;
};

std::unique_ptr<BodySource> bytesBody(std::string bytes);

struct HttpRequest {
  std::string method;
  std::string url;
  Headers headers;                   // sent as given; a value "" removes a header the library adds
  std::unique_ptr<BodySource> body;  // none: no body
  // Sent exactly once per send(): never re-sent by the transport on its own (a reused connection
  // that dies before the answer is an error, not a silent second try), so that the caller's retry
  // schedule counts every transfer. Costs a new connection.
  bool sendOnce = false;
};

// A response body pulled by the caller; reading drives the transfer.
class ResponseBody {
 public:
  virtual ~ResponseBody() = default;
  // Up to `n` bytes; 0 when the body ended cleanly. A body cut off is errUnexpectedEOF() (or the
  // transport's read error); cancellation of the request's context is the context's error.
  virtual Result<size_t> read(char* buf, size_t n) = 0;
};

struct HttpResponse {
  int status = 0;
  Headers headers;
  std::unique_ptr<ResponseBody> body;
  // The first value of a header, matched without regard to case; empty when absent.
  std::string header(const std::string& name) const;
};

class HttpTransport {
 public:
  virtual ~HttpTransport() = default;
  // Sends one request; returns when the answer's headers have arrived. The context's cancellation
  // and deadline end the request (and later reads of its body) at once. A failure's text is the
  // transport's own message, without the method or the address.
  virtual Result<HttpResponse> send(const Context& ctx, HttpRequest request) = 0;
};

// The platform's transport: connections reused within the run, proxies from the environment
// (`getenv`; none given: the process's), TLS verification on, at most 10 redirects, Authorization
// never sent to another host.
std::shared_ptr<HttpTransport> newDefaultTransport(Getenv getenv = nullptr);

// The proxy for a request to `url`, as the platform's other tools choose it: http_proxy or
// HTTP_PROXY for http addresses, https_proxy or HTTPS_PROXY for https ones, then all_proxy or
// ALL_PROXY; the lower-case name first. Empty: none.
std::string proxyFor(const std::string& url, const Getenv& getenv);
// A proxy address as messages show it: without the credentials it may hold.
std::string proxyShown(const std::string& proxy);
// The hosts that bypass the proxy: no_proxy, else NO_PROXY, as written.
std::string noProxy(const Getenv& getenv);

// Whether `host` (no port) is one that the no-proxy list sends direct: "*", the host itself, or a
// domain it lies in ("example.com" and ".example.com" both cover "api.example.com").
bool bypassesProxy(std::string_view host, std::string_view noProxyList);
// The standard reason phrase of a status ("Gateway Timeout"), empty for unknown ones.
std::string statusText(int status);

// Reads a body to its end, or at most `limit` bytes of it.
Result<std::string> readBody(ResponseBody& body, size_t limit = SIZE_MAX);

}  // namespace tavro::sys
