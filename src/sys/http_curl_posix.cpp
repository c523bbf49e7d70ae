// The transport over libcurl: one multi handle per run (its connection cache makes every request
// of the run reuse one connection), transfers driven on the calling thread, woken by cancellation.

#include <openssl/ssl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

#include "base/strings.hpp"
#include "sys/ca_bundle_index_posix.hpp"
#include "sys/curl_api_posix.hpp"
#include "sys/http.hpp"
#include "sys/trust_anchors_posix.hpp"

namespace tavro::sys {
namespace {

// Set when the first transport is made; every call below goes through it.
const CurlApi* C = nullptr;

constexpr size_t kPauseAbove = 1 << 20;  // buffered body bytes before the transfer is paused
constexpr long kMaxRedirects = 10;

// `proxy`: the proxy the request went through, named when the connection failed (its TLS
// included) and the library's own text names only a host.
Error curlError(CURLcode code, const char* errbuf, const std::string& proxy = "") {
  std::string text = errbuf && *errbuf ? std::string(errbuf) : C->easy_strerror(code);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  // The library quotes a proxy it cannot use as written, credentials and all.
  if (!proxy.empty()) text = join(split(text, proxy), proxyShown(proxy));
  if (code == CURLE_SSL_CACERT_BADFILE)
    text += " (the trusted certificates come from SSL_CERT_FILE or SSL_CERT_DIR, else the system's)";
  else if (!proxy.empty() && toLowerASCII(text).find("proxy") == std::string::npos)
    text += " (through the proxy " + proxyShown(proxy) + ")";
  return newError(text);
}

class CurlTransport;

// One request from the moment it is sent until its body is closed.
struct Transfer {
  CurlTransport* owner = nullptr;
  CURL* easy = nullptr;
  curl_slist* headerList = nullptr;
  std::unique_ptr<BodySource> body;
  Error bodyError;
  Context ctx = Context::background();
  std::optional<std::stop_callback<std::function<void()>>> wake;

  std::string proxy, noProxy;  // held for the library while the transfer lives
  Headers headers;
  int status = 0;
  bool headersDone = false;
  bool done = false;
  CURLcode result = CURLE_OK;
  char errbuf[CURL_ERROR_SIZE] = {};

  std::string buffer;
  size_t bufferPos = 0;
  bool paused = false;

  size_t buffered() const { return buffer.size() - bufferPos; }
};

class CurlTransport : public HttpTransport {
 public:
  explicit CurlTransport(Getenv getenv) : getenv_(std::move(getenv)), trust_(findTrustAnchors(getenv_)) {
    multi_ = C->multi_init();
    share_ = C->share_init();
    C->share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    C->share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }
  ~CurlTransport() override {
    C->multi_cleanup(multi_);
    C->share_cleanup(share_);
  }

  Result<HttpResponse> send(const Context& ctx, HttpRequest request) override;

  // Runs transfers until `ready` holds, the transfer ends, or the context ends.
  Error drive(Transfer& t, const std::function<bool()>& ready);
  void finish(Transfer& t);

 private:
  void collectDone();
  void setTrust(const Context& ctx, CURL* easy, bool tls);
  Getenv getenv_;
  TrustAnchors trust_;  // looked up once: the variables and the system's bundles do not change in a run
  // The bundle read and indexed for the first TLS connection (null: handed to OpenSSL whole).
  std::shared_ptr<const CaBundleIndex> bundleIndex_;
  std::once_flag bundleIndexRead_;
  CURLM* multi_;
  CURLSH* share_;
  std::recursive_mutex lock_;
};

// Gives a TLS context the index's lookup: libcurl calls this for the host's and the proxy's.
CURLcode attachBundleIndex(CURL*, void* sslContext, void* index) {
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
  bool attached = store && static_cast<const CaBundleIndex*>(index)->attachTo(store);
  return attached ? CURLE_OK : CURLE_SSL_CACERT_BADFILE;
}

// The certificates a connection trusts: a bundle through its index when it has one, so only what
// verification asks for is decoded; else the bundle and the hashed folder as OpenSSL reads them
// (the folder is looked up by subject anyway). Every option is set, empty ones too, so no default
// of the library adds certificates of its own. A proxy spoken to over TLS is verified against the
// same certificates as the host.
void CurlTransport::setTrust(const Context& ctx, CURL* easy, bool tls) {
  const CaBundleIndex* index = nullptr;
  if (tls && !trust_.file.empty()) {
    std::call_once(bundleIndexRead_, [this, &ctx] { bundleIndex_ = CaBundleIndex::read(trust_.file, ctx); });
    index = bundleIndex_.get();
  }
  const char* file = trust_.file.empty() || index ? nullptr : trust_.file.c_str();
  const char* dir = trust_.dir.empty() ? nullptr : trust_.dir.c_str();
  for (CURLoption option : {CURLOPT_CAINFO, CURLOPT_PROXY_CAINFO}) C->easy_setopt(easy, option, file);
  for (CURLoption option : {CURLOPT_CAPATH, CURLOPT_PROXY_CAPATH}) C->easy_setopt(easy, option, dir);
  if (index) {
    C->easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, attachBundleIndex);
    C->easy_setopt(easy, CURLOPT_SSL_CTX_DATA, index);
  }
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    t->headers.clear();
    return size * count;
  }
  if (line.empty()) {
    long code = 0;
    C->easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &code);
    bool interim = code >= 100 && code < 200;
    bool redirect = code >= 300 && code < 400 && code != 304 && !t->headers.empty() &&
                    std::any_of(t->headers.begin(), t->headers.end(),
                                [](const auto& h) { return equalFoldASCII(h.first, "location"); });
    if (!interim && !redirect) {
      t->status = static_cast<int>(code);
      t->headersDone = true;
    }
    return size * count;
  }
  auto colon = line.find(':');
  if (colon != std::string_view::npos) {
    t->headers.emplace_back(std::string(line.substr(0, colon)), trimSpace(line.substr(colon + 1)));
  }
  return size * count;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  if (t->buffered() >= kPauseAbove) {
    t->paused = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  if (t->bufferPos > 0 && t->bufferPos == t->buffer.size()) {
    t->buffer.clear();
    t->bufferPos = 0;
  }
  t->buffer.append(data, size * count);
  return size * count;
}

size_t onRead(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  auto n = t->body->read(data, size * count);
  if (!n) {
    t->bodyError = n.error();
    return CURL_READFUNC_ABORT;
  }
  return *n;
}

int onSeek(void* user, curl_off_t offset, int origin) {
  auto* t = static_cast<Transfer*>(user);
  if (offset != 0 || origin != SEEK_SET) return CURL_SEEKFUNC_CANTSEEK;
  return t->body->rewind() ? CURL_SEEKFUNC_FAIL : CURL_SEEKFUNC_OK;
}

class CurlBody : public ResponseBody {
 public:
  explicit CurlBody(std::unique_ptr<Transfer> t) : t_(std::move(t)) {}
  ~CurlBody() override { t_->owner->finish(*t_); }

  Result<size_t> read(char* buf, size_t n) override {
    Transfer& t = *t_;
    Error e = t.owner->drive(t, [&] { return t.buffered() > 0; });
    if (t.buffered() > 0) {
      size_t take = std::min(n, t.buffered());
      std::memcpy(buf, t.buffer.data() + t.bufferPos, take);
      t.bufferPos += take;
      if (t.paused && t.buffered() < kPauseAbove / 2) {
        t.paused = false;
        C->easy_pause(t.easy, CURLPAUSE_CONT);
      }
      return take;
    }
    if (e) return fail(e);
    if (t.result == CURLE_OK) return size_t{0};
    if (t.result == CURLE_PARTIAL_FILE) return fail(errUnexpectedEOF());
    return fail(curlError(t.result, t.errbuf));
  }

 private:
  std::unique_ptr<Transfer> t_;
};

void CurlTransport::collectDone() {
  int left = 0;
  while (CURLMsg* msg = C->multi_info_read(multi_, &left)) {
    if (msg->msg != CURLMSG_DONE) continue;
    Transfer* t = nullptr;
    C->easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &t);
    if (t) {
      t->done = true;
      t->result = msg->data.result;
    }
  }
}

Error CurlTransport::drive(Transfer& t, const std::function<bool()>& ready) {
  std::lock_guard guard(lock_);
  for (;;) {
    if (ready() || t.done) return {};
    if (Error e = t.ctx.err()) return e;
    int running = 0;
    C->multi_perform(multi_, &running);
    collectDone();
    if (ready() || t.done) return {};
    int waitMs = 1000;
    if (auto deadline = t.ctx.deadline()) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
      waitMs = static_cast<int>(std::clamp<long long>(left + 1, 0, waitMs));
    }
    C->multi_poll(multi_, nullptr, 0, waitMs, nullptr);
  }
}

void CurlTransport::finish(Transfer& t) {
  std::lock_guard guard(lock_);
  t.wake.reset();
  C->multi_remove_handle(multi_, t.easy);
  C->easy_cleanup(t.easy);
  C->slist_free_all(t.headerList);
}

bool hasHeader(const Headers& headers, const char* name) {
  return std::any_of(headers.begin(), headers.end(),
                     [&](const auto& h) { return equalFoldASCII(h.first, name); });
}

Result<HttpResponse> CurlTransport::send(const Context& ctx, HttpRequest request) {
  if (Error e = ctx.err()) return fail(e);
  if (!trust_.found() && toLowerASCII(request.url).starts_with("https:"))
    return fail(newError(noTrustAnchorsText(trust_)));
  auto t = std::make_unique<Transfer>();
  t->owner = this;
  t->ctx = ctx;
  t->body = std::move(request.body);
  CURL* easy = C->easy_init();
  if (!easy) return fail(newError("cannot start a transfer"));
  t->easy = easy;

  for (const auto& [name, value] : request.headers) {
    std::string line = value.empty() ? name + ":" : name + ": " + value;
    t->headerList = C->slist_append(t->headerList, line.c_str());
  }
  // Headers the library would add on its own, unless the request set them.
  for (const char* name : {"Accept", "Expect", "Content-Type"}) {
    if (!hasHeader(request.headers, name))
      t->headerList = C->slist_append(t->headerList, (std::string(name) + ":").c_str());
  }

  C->easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  C->easy_setopt(easy, CURLOPT_HTTPHEADER, t->headerList);
  C->easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  C->easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  C->easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  C->easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
  C->easy_setopt(easy, CURLOPT_UNRESTRICTED_AUTH, 0L);
  C->easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  C->easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  C->easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  C->easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
  C->easy_setopt(easy, CURLOPT_SHARE, share_);
  // The proxy chosen by the platform's rules, not the library's own (which ignores HTTP_PROXY);
  // an empty one turns the library's own choice off.
  t->proxy = proxyFor(request.url, getenv_);
  setTrust(ctx, easy,
           toLowerASCII(request.url).starts_with("https:") || toLowerASCII(t->proxy).starts_with("https:"));
  t->noProxy = noProxy(getenv_);
  C->easy_setopt(easy, CURLOPT_PROXY, t->proxy.c_str());
  if (!t->noProxy.empty()) C->easy_setopt(easy, CURLOPT_NOPROXY, t->noProxy.c_str());
  // libcurl re-sends a request whose reused connection died before the answer; it does not on a
  // new connection.
  if (request.sendOnce) C->easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
  C->easy_setopt(easy, CURLOPT_ERRORBUFFER, t->errbuf);
  C->easy_setopt(easy, CURLOPT_PRIVATE, t.get());
  C->easy_setopt(easy, CURLOPT_HEADERFUNCTION, onHeader);
  C->easy_setopt(easy, CURLOPT_HEADERDATA, t.get());
  C->easy_setopt(easy, CURLOPT_WRITEFUNCTION, onBody);
  C->easy_setopt(easy, CURLOPT_WRITEDATA, t.get());

  const std::string& method = request.method;
  if (t->body) {
    C->easy_setopt(easy, CURLOPT_READFUNCTION, onRead);
    C->easy_setopt(easy, CURLOPT_READDATA, t.get());
    C->easy_setopt(easy, CURLOPT_SEEKFUNCTION, onSeek);
    C->easy_setopt(easy, CURLOPT_SEEKDATA, t.get());
    if (method == "POST") {
      C->easy_setopt(easy, CURLOPT_POST, 1L);
      C->easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t->body->size()));
    } else {
      C->easy_setopt(easy, CURLOPT_UPLOAD, 1L);
      C->easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(t->body->size()));
      if (method != "PUT") C->easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
  } else if (method == "GET") {
    C->easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else if (method == "HEAD") {
    C->easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else if (method == "POST" || method == "PUT" || method == "PATCH") {
    // No body, but a Content-Length of 0 as usual for these methods.
    C->easy_setopt(easy, CURLOPT_POSTFIELDSIZE, 0L);
    C->easy_setopt(easy, CURLOPT_POSTFIELDS, "");
    C->easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
  } else {
    C->easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
  }

  CURLM* multi = multi_;
  t->wake.emplace(ctx.token(), std::function<void()>([multi] { C->multi_wakeup(multi); }));
  {
    std::lock_guard guard(lock_);
    C->multi_add_handle(multi_, easy);
  }
  Transfer& ref = *t;
  auto body = std::make_unique<CurlBody>(std::move(t));
  Error e = drive(ref, [&] { return ref.headersDone; });
  if (e) return fail(e);
  if (!ref.headersDone) {
    if (ref.bodyError) return fail(ref.bodyError);
    return fail(curlError(ref.result == CURLE_OK ? CURLE_GOT_NOTHING : ref.result, ref.errbuf, ref.proxy));
  }
  HttpResponse response;
  response.status = ref.status;
  response.headers = ref.headers;
  response.body = std::move(body);
  return response;
}

}  // namespace

// Stands in when libcurl cannot be loaded: every request fails with the reason.
class UnavailableTransport : public HttpTransport {
 public:
  explicit UnavailableTransport(Error why) : why_(std::move(why)) {}
  Result<HttpResponse> send(const Context&, HttpRequest) override { return fail(why_); }

 private:
  Error why_;
};

std::shared_ptr<HttpTransport> newDefaultTransport(Getenv getenv) {
  auto api = curlApi();
  if (!api) return std::make_shared<UnavailableTransport>(api.error());
  C = *api;
  if (!getenv) getenv = processGetenv();
  return std::make_shared<CurlTransport>(std::move(getenv));
}

}  // namespace tavro::sys
