// The transport over WinHTTP: one session per run (its pool makes the run's requests share
// connections), in WinHTTP's asynchronous mode: every step is started, then the calling thread
// waits for its completion, the context's cancellation or its deadline, whichever comes first; on
// the last two the request handle is closed, which ends the step at once. Redirects are followed
// here, not by WinHTTP, so that Authorization never goes to another host.
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "base/strings.hpp"
#include "base/url.hpp"
#include "sys/http.hpp"
#include "sys/wide_win32.hpp"

namespace tavro::sys {
namespace {

constexpr int kMaxRedirects = 10;
constexpr DWORD kChunk = 64 * 1024;
constexpr DWORD kForever = 0x7FFFFFFF;

// The same texts the libcurl transport gives for the same failures, so that messages and the
// scripts that read them do not depend on the platform.
const char* curlText(DWORD code) {
  switch (code) {
    case ERROR_WINHTTP_CANNOT_CONNECT:
      return "Couldn't connect to server";
    case ERROR_WINHTTP_CONNECTION_ERROR:
      return "Failure when receiving data from the peer";
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      return "Couldn't resolve host name";
    case ERROR_WINHTTP_TIMEOUT:
      return "Timeout was reached";
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
      return "Weird server reply";
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
      return "SSL peer certificate or SSH remote key was not OK";
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:  // wine reports certificate failures as this one too
      return "SSL connect error";
    default:
      return nullptr;
  }
}

Error winhttpError(DWORD code) {
  if (const char* text = curlText(code)) return newError(text);
  static HMODULE module = GetModuleHandleW(L"winhttp.dll");
  wchar_t* buffer = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE |
                               FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           module, code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                           reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text = n ? fromWide(std::wstring_view(buffer, n)) : "";
  if (buffer) LocalFree(buffer);
  text = trimSpace(text);
  while (text.ends_with('.')) text.pop_back();
  if (text.empty()) text = "WinHTTP error " + std::to_string(code);
  return newError(text);
}

DWORD remainingMs(const Context& ctx);
Error failure(const Context& ctx, DWORD code);

// What WinHTTP's threads report for one request. It outlives the request's owner until WinHTTP says
// the handle is closed (wine never says so for a request it still works on: then it stays), so a
// late completion never writes into freed memory; reads land in its own buffer for the same reason.
struct Completion {
  HANDLE done = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  DWORD error = 0;
  DWORD bytes = 0;
  std::vector<char> buffer = std::vector<char>(kChunk);
  ~Completion() {
    CloseHandle(done);
    CloseHandle(stop);
  }
  void complete(DWORD e, DWORD n) {
    error = e;
    bytes = n;
    SetEvent(done);  // the event orders these writes before the waiting thread's reads
  }
};

// One request's handle, and the waits for its steps.
class AsyncRequest {
 public:
  // `session`, when given, is the request's own and closed with it.
  AsyncRequest(HINTERNET connect, HINTERNET request, HINTERNET session)
      : connect_(connect), request_(request), session_(session), c_(new Completion) {
    DWORD_PTR context = reinterpret_cast<DWORD_PTR>(c_);
    WinHttpSetOption(request_, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context);
  }
  ~AsyncRequest() {
    close();
    if (connect_) WinHttpCloseHandle(connect_);
    if (session_) WinHttpCloseHandle(session_);
  }
  HINTERNET get() const { return request_; }
  char* buffer() { return c_->buffer.data(); }
  // From the context's stop callback: wakes the waiting thread, which closes the handle.
  void stop() { SetEvent(c_->stop); }

  // Waits for the step just started; cancellation and the deadline close the handle, which ends
  // the step, and give the context's error.
  Error wait(const Context& ctx, DWORD* bytes = nullptr) {
    HANDLE events[2] = {c_->done, c_->stop};
    DWORD timeout = remainingMs(ctx);
    DWORD woke = WaitForMultipleObjects(2, events, FALSE, timeout == kForever ? INFINITE : timeout);
    if (woke == WAIT_OBJECT_0) {
      if (c_->error) return failure(ctx, c_->error);
      if (bytes) *bytes = c_->bytes;
      return {};
    }
    abandon();
    if (Error e = ctx.err()) return e;
    return errDeadlineExceeded();
  }

  // Lets go of a request whose step is still running: its handles are closed on a thread of their
  // own, because closing can wait for the step (wine's does, until the peer sends or hangs up),
  // and the run must go on at once.
  void abandon() {
    HINTERNET request = std::exchange(request_, nullptr);
    HINTERNET connect = std::exchange(connect_, nullptr);
    HINTERNET session = std::exchange(session_, nullptr);
    std::thread([request, connect, session] {
      if (request) WinHttpCloseHandle(request);
      if (connect) WinHttpCloseHandle(connect);
      if (session) WinHttpCloseHandle(session);
    }).detach();
  }

  void close() {
    if (!request_) return;
    WinHttpCloseHandle(std::exchange(request_, nullptr));  // the completion is WinHTTP's from here
  }

  static void CALLBACK onStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD length) {
    auto* c = reinterpret_cast<Completion*>(context);
    if (!c) return;  // the connection's handle: no request behind it
    switch (status) {
      case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
      case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
        c->complete(0, 0);
        break;
      case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
      case WINHTTP_CALLBACK_STATUS_WRITE_COMPLETE:
        c->complete(0, info ? *static_cast<DWORD*>(info) : 0);
        break;
      case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
        c->complete(0, length);
        break;
      case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR: {
        auto* result = static_cast<WINHTTP_ASYNC_RESULT*>(info);
        c->complete(result && result->dwError ? result->dwError : ERROR_WINHTTP_INTERNAL_ERROR, 0);
        break;
      }
      case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
        delete c;
        break;
      default:
        break;
    }
  }

 private:
  HINTERNET connect_;
  HINTERNET request_;
  HINTERNET session_;
  Completion* c_;
};

DWORD remainingMs(const Context& ctx) {
  auto deadline = ctx.deadline();
  if (!deadline) return kForever;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
  return static_cast<DWORD>(std::clamp<long long>(left, 1, kForever));
}

// The error of a failed call: the context's when it ended (closed handle, passed deadline), the
// transport's otherwise.
Error failure(const Context& ctx, DWORD code) {
  if (Error e = ctx.err()) return e;
  if (code == ERROR_WINHTTP_TIMEOUT && ctx.deadline()) return errDeadlineExceeded();
  return winhttpError(code);
}

Headers parseHeaders(const std::wstring& raw) {
  Headers out;
  std::string text = fromWide(raw);
  bool first = true;
  for (auto& line : split(text, "\r\n")) {
    if (first) {  // the status line
      first = false;
      continue;
    }
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    out.emplace_back(line.substr(0, colon), trimSpace(std::string_view(line).substr(colon + 1)));
  }
  return out;
}

class WinHttpBody : public ResponseBody {
 public:
  WinHttpBody(std::unique_ptr<AsyncRequest> request, Context ctx,
              std::unique_ptr<std::stop_callback<std::function<void()>>> wake)
      : request_(std::move(request)), ctx_(std::move(ctx)), wake_(std::move(wake)) {}
  ~WinHttpBody() override {
    wake_.reset();
    request_.reset();
  }
  Result<size_t> read(char* buf, size_t n) override {
    if (Error e = ctx_.err()) return fail(e);
    if (!request_->get()) return fail(errUnexpectedEOF());
    // Ask what has arrived first: a read of more would wait for the rest, and an event stream
    // must show each event when it comes.
    if (!WinHttpQueryDataAvailable(request_->get(), nullptr)) return fail(readFailure(GetLastError()));
    DWORD available = 0;
    if (Error e = request_->wait(ctx_, &available)) return fail(bodyFailure(e));
    if (available == 0) return size_t{0};  // the end of the body
    DWORD want = static_cast<DWORD>(std::min<size_t>({n, kChunk, available}));
    if (!WinHttpReadData(request_->get(), request_->buffer(), want, nullptr))
      return fail(readFailure(GetLastError()));
    DWORD got = 0;
    if (Error e = request_->wait(ctx_, &got)) return fail(bodyFailure(e));
    std::memcpy(buf, request_->buffer(), got);
    return static_cast<size_t>(got);
  }

 private:
  Error bodyFailure(const Error& e) {
    if (ctx_.err()) return e;
    return e.text() == "Failure when receiving data from the peer" ? errUnexpectedEOF() : e;
  }
  Error readFailure(DWORD code) {
    if (Error e = ctx_.err()) return e;
    // A connection that ends before the declared length is a cut body.
    if (code == ERROR_WINHTTP_CONNECTION_ERROR) return errUnexpectedEOF();
    return failure(ctx_, code);
  }

  std::unique_ptr<AsyncRequest> request_;
  Context ctx_;
  std::unique_ptr<std::stop_callback<std::function<void()>>> wake_;
};

// A URL's host part, "name", "name:port", "[v6]" or "[v6]:port", as its name (brackets kept) and
// port; none when it is malformed: an empty name, an unclosed bracket, a port that is not a number
// up to 65535.
struct HostPort {
  std::string name;
  std::optional<INTERNET_PORT> port;
};
std::optional<HostPort> splitHostPort(const std::string& host) {
  HostPort out{host, std::nullopt};
  std::string port;
  bool hasPort = false;
  if (host.starts_with('[')) {
    auto close = host.find(']');
    if (close == std::string::npos || close == 1) return std::nullopt;
    if (close + 1 < host.size()) {
      if (host[close + 1] != ':') return std::nullopt;
      hasPort = true;
      port = host.substr(close + 2);
    }
    out.name = host.substr(0, close + 1);
  } else if (auto colon = host.find(':'); colon != std::string::npos) {
    hasPort = true;
    out.name = host.substr(0, colon);
    port = host.substr(colon + 1);
  }
  if (out.name.empty()) return std::nullopt;
  if (!hasPort) return out;
  if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos ||
      std::stoi(port) > 65535)
    return std::nullopt;
  out.port = static_cast<INTERNET_PORT>(std::stoi(port));
  return out;
}

bool hostsDiffer(const URL& a, const URL& b) {
  return toLowerASCII(a.host) != toLowerASCII(b.host) || a.scheme != b.scheme;
}

class WinHttpTransport : public HttpTransport {
 public:
  explicit WinHttpTransport(Getenv getenv) : getenv_(std::move(getenv)) {}
  ~WinHttpTransport() override {
    for (auto& [route, session] : sessions_) WinHttpCloseHandle(session);
  }

  Result<HttpResponse> send(const Context& ctx, HttpRequest request) override {
    if (Error e = ctx.err()) return fail(e);
    std::string method = request.method;
    std::string address = request.url;
    Headers headers = request.headers;
    std::unique_ptr<BodySource> body = std::move(request.body);
    // A transfer sent once gets a session of its own: no pooled connection can make WinHTTP send it
    // a second time.
    const bool fresh = request.sendOnce;
    for (int hop = 0;; ++hop) {
      auto url = parseURL(address);
      if (!url || (url->scheme != "http" && url->scheme != "https") || url->host.empty())
        return fail(newError("unsupported address " + address));
      auto route = routeFor(*url);
      if (!route) return fail(route.error());
      HINTERNET own = nullptr, session = nullptr;
      if (fresh)
        session = own = openSession(*route);
      else
        session = sessionFor(*route);
      if (!session) return fail(winhttpError(GetLastError()));
      auto response = sendOnce(ctx, session, own, method, *url, headers, body.get());
      if (!response) return response;
      int status = response->status;
      std::string location = response->header("Location");
      bool redirect = (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) &&
                      !location.empty();
      if (!redirect) return response;
      if (hop + 1 > kMaxRedirects) return fail(newError("stopped after 10 redirects"));
      auto next = resolveReference(*url, location);
      if (!next || (next->scheme != "http" && next->scheme != "https"))
        return fail(newError("unsupported redirect to " + location));
      (void)readBody(*response->body, 1 << 20);  // so that the connection can be used again
      if (hostsDiffer(*url, *next)) {
        std::erase_if(headers, [](const auto& h) { return equalFoldASCII(h.first, "Authorization"); });
      }
      // As browsers do: 303 always, 301 and 302 after a POST, continue without the body as a GET.
      if (status == 303 || ((status == 301 || status == 302) && method == "POST")) {
        if (method != "HEAD") method = "GET";
        body.reset();
        std::erase_if(headers, [](const auto& h) { return equalFoldASCII(h.first, "Content-Type"); });
      } else if (body) {
        if (Error e = body->rewind()) return fail(e);
      }
      address = next->toString();
    }
  }

 private:
  // How a request reaches its host: kAutomatic (the system's proxy settings), kDirect, or the
  // "host:port" of the proxy the environment names.
  static constexpr const char* kAutomatic = "";
  static constexpr const char* kDirect = "direct";

  Result<std::string> routeFor(const URL& url) {
    std::string proxy = proxyFor(url.scheme + "://" + url.host, getenv_);
    auto target = splitHostPort(url.host);
    std::string host = target ? target->name : url.host;
    bool loopback = host == "localhost" || host == "127.0.0.1" || host == "[::1]";
    bool fromEnvironment = !proxy.empty();
    if (fromEnvironment && bypassesProxy(host, noProxy(getenv_))) proxy.clear();
    // Loopback, and hosts the environment sends direct, skip the system's proxy too.
    if (proxy.empty()) return std::string(loopback || fromEnvironment ? kDirect : kAutomatic);
    auto parsed = parseURL(proxy.find("://") == std::string::npos ? "http://" + proxy : proxy);
    // The texts libcurl gives for the same variables.
    if (!parsed || !splitHostPort(parsed->host))
      return fail(newError("Unsupported proxy syntax in '" + proxyShown(proxy) + "'"));
    // WinHTTP speaks to HTTP proxies only.
    if (toLowerASCII(parsed->scheme) != "http")
      return fail(newError("Unsupported proxy scheme for '" + proxyShown(proxy) + "'"));
    return parsed->host;
  }

  // The run's session for a route, opened on first use. The proxy is the session's, not the
  // request's: wine ignores a request's own proxy option.
  HINTERNET sessionFor(const std::string& route) {
    std::lock_guard lock(mutex_);
    auto& session = sessions_[route];
    if (!session) session = openSession(route);
    return session;
  }

  static HINTERNET openSession(const std::string& route) {
    HINTERNET s = nullptr;
    if (route == kDirect) {
      s = WinHttpOpen(L"", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS,
                      WINHTTP_FLAG_ASYNC);
    } else if (route != kAutomatic) {
      std::wstring proxy = toWide(route);
      s = WinHttpOpen(L"", WINHTTP_ACCESS_TYPE_NAMED_PROXY, proxy.c_str(), WINHTTP_NO_PROXY_BYPASS,
                      WINHTTP_FLAG_ASYNC);
    } else {
      // WinHTTP's automatic choice where the system has it, else the configured default.
      s = WinHttpOpen(L"", WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                      WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
      if (!s)
        s = WinHttpOpen(L"", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                        WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
    }
    if (!s) return nullptr;
    WinHttpSetStatusCallback(s, AsyncRequest::onStatus,
                             WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES, 0);
    DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | 0x00002000;  // TLS 1.2 and 1.3
    if (!WinHttpSetOption(s, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols)) {
      protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
      WinHttpSetOption(s, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols);
    }
    return s;
  }

  // One request without redirects. `ownSession` (when given, the same as `session`) goes with the
  // request.
  Result<HttpResponse> sendOnce(const Context& ctx, HINTERNET session, HINTERNET ownSession,
                                const std::string& method, const URL& url, const Headers& headers,
                                BodySource* body) {
    bool secure = url.scheme == "https";
    auto endpoint = splitHostPort(url.host);
    if (!endpoint) {
      if (ownSession) WinHttpCloseHandle(ownSession);
      return fail(newError("unsupported address " + url.toString()));
    }
    std::string host = endpoint->name;
    INTERNET_PORT port =
        endpoint->port.value_or(secure ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT);
    if (host.starts_with('[')) host = host.substr(1, host.size() - 2);
    HINTERNET connect = WinHttpConnect(session, toWide(host).c_str(), port, 0);
    if (!connect) {
      DWORD code = GetLastError();
      if (ownSession) WinHttpCloseHandle(ownSession);
      return fail(failure(ctx, code));
    }
    std::string target =
        (url.path.empty() ? "/" : url.path) + (url.rawQuery.empty() ? "" : "?" + url.rawQuery);
    HINTERNET raw = WinHttpOpenRequest(connect, toWide(method).c_str(), toWide(target).c_str(), nullptr,
                                       WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                       WINHTTP_FLAG_ESCAPE_DISABLE | (secure ? WINHTTP_FLAG_SECURE : 0));
    if (!raw) {
      DWORD code = GetLastError();
      WinHttpCloseHandle(connect);
      if (ownSession) WinHttpCloseHandle(ownSession);
      return fail(failure(ctx, code));
    }
    auto request = std::make_unique<AsyncRequest>(connect, raw, ownSession);
    AsyncRequest* handle = request.get();
    auto wake = std::make_unique<std::stop_callback<std::function<void()>>>(
        ctx.token(), std::function<void()>([handle] { handle->stop(); }));
    if (Error e = ctx.err()) return fail(e);

    DWORD redirects = WINHTTP_DISABLE_REDIRECTS;
    WinHttpSetOption(raw, WINHTTP_OPTION_DISABLE_FEATURE, &redirects, sizeof redirects);
    // The waits below hold the deadline; WinHTTP's own limits (30 s to receive) would cut a quiet
    // event stream.
    WinHttpSetTimeouts(raw, 0, 0, 0, 0);

    std::wstring headerText;
    for (const auto& [name, value] : headers) {
      if (value.empty()) continue;  // the library adds none of the headers a caller removes
      headerText += toWide(name + ": " + value + "\r\n");
    }
    if (body && body->size() > 0xFFFFFFFFLL) return fail(newError("request body too large"));
    DWORD total = body ? static_cast<DWORD>(body->size()) : 0;
    if (!WinHttpSendRequest(raw, headerText.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headerText.c_str(),
                            headerText.empty() ? 0 : static_cast<DWORD>(-1L), WINHTTP_NO_REQUEST_DATA, 0,
                            total, 0))
      return fail(failure(ctx, GetLastError()));
    if (Error e = handle->wait(ctx)) return fail(e);
    if (body) {
      // Streamed in chunks: constant memory whatever the size.
      std::string chunk(kChunk, '\0');
      for (;;) {
        auto n = body->read(chunk.data(), chunk.size());
        if (!n) return fail(n.error());
        if (*n == 0) break;
        if (!WinHttpWriteData(raw, chunk.data(), static_cast<DWORD>(*n), nullptr))
          return fail(failure(ctx, GetLastError()));
        if (Error e = handle->wait(ctx)) return fail(e);
      }
    }
    if (!WinHttpReceiveResponse(raw, nullptr)) return fail(failure(ctx, GetLastError()));
    if (Error e = handle->wait(ctx)) return fail(e);

    HttpResponse response;
    DWORD status = 0, size = sizeof status;
    if (!WinHttpQueryHeaders(raw, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
      return fail(failure(ctx, GetLastError()));
    response.status = static_cast<int>(status);
    DWORD bytes = 0;
    WinHttpQueryHeaders(raw, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                        WINHTTP_NO_OUTPUT_BUFFER, &bytes, WINHTTP_NO_HEADER_INDEX);
    if (bytes > 0) {
      std::wstring raw_headers(bytes / sizeof(wchar_t), L'\0');
      if (WinHttpQueryHeaders(raw, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                              raw_headers.data(), &bytes, WINHTTP_NO_HEADER_INDEX)) {
        raw_headers.resize(bytes / sizeof(wchar_t));
        response.headers = parseHeaders(raw_headers);
      }
    }
    response.body = std::make_unique<WinHttpBody>(std::move(request), ctx, std::move(wake));
    return response;
  }

  Getenv getenv_;
  std::mutex mutex_;
  std::map<std::string, HINTERNET> sessions_;  // by route
};

}  // namespace

std::shared_ptr<HttpTransport> newDefaultTransport(Getenv getenv) {
  if (!getenv) getenv = processGetenv();
  return std::make_shared<WinHttpTransport>(std::move(getenv));
}

}  // namespace tavro::sys
