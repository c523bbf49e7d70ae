// Sending a file to a signed storage address: streamed from disk, no API credentials.
#include <fstream>

#include "api/client.hpp"
#include "base/json.hpp"
#include "base/strings.hpp"
#include "base/url.hpp"
#include "frame/errors.hpp"
#include "sys/files.hpp"

namespace tavro::api {
namespace {

// Counts the first transfer too, so a file is sent again at most twice.
constexpr int kUploadAttempts = 3;
constexpr size_t kUploadErrorBodyLimit = 4096;

// The file as a request body; reports every chunk it passes on.
class FileBody : public sys::BodySource {
 public:
  // The size comes from the caller and is not measured here. It is both the length declared for
  // the body and the total given to progress.
  FileBody(std::unique_ptr<sys::ReadableFile> file, int64_t size, Client::Progress progress)
      : file_(std::move(file)), size_(size), progress_(std::move(progress)) {}

  Result<size_t> read(char* buf, size_t n) override {
    auto got = file_->read(buf, n);
    // Progress gets the running total, not the size of the chunk. The end of the file and a failed
    // read report nothing.
    if (got && *got > 0) {
      done_ += static_cast<int64_t>(*got);
      if (progress_) progress_(done_, size_);
    }
    return got;
  }
  Error rewind() override {
    // Without this a body sent again would count on from the old total and report more than size_.
    done_ = 0;
    return file_->rewind();
  }
  int64_t size() const override { return size_; }

 private:
  std::unique_ptr<sys::ReadableFile> file_;
  int64_t size_;
  Client::Progress progress_;
  int64_t done_ = 0;
};

}  // namespace

namespace {

// A missing key and a value that is not a string both give an empty string, so callers need no
// check of their own.
std::string textAt(const Json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? terminalSafe(excerpt(it->get<std::string>()))
                                               : std::string();
}

}  // namespace

// Understands {"error": "x"}, {"error": {"message": "x", "message_en": "y"}} and the two message
// keys at the top level. A body that is not a JSON object leaves `refused` as it was.
void readErrorMessage(const std::string& body, uploadError& refused) {
  auto parsed = parseJSON(body);
  if (!parsed || !parsed->is_object()) return;
  // Points into `parsed`, which must stay alive until the last textAt below.
  const Json* holder = &*parsed;
  if (auto error = parsed->find("error"); error != parsed->end()) {
    if (error->is_string()) refused.message = terminalSafe(excerpt(error->get<std::string>()));
    if (error->is_object()) holder = &*error;
  }
  // A string under "error" wins over a "message" beside it.
  if (refused.message.empty()) refused.message = textAt(*holder, "message");
  refused.messageEN = textAt(*holder, "message_en");
}

std::string uploadError::text() const {
  return format("upload: HTTP %d %s", status, body);
}

// Used to name the server in network errors: the path and query of a signed address are cut off,
// since the query is its signature.
std::string hostOf(const std::string& address) {
  auto url = parseURL(address);
  if (!url || url->host.empty()) return address;
  return url->scheme + "://" + url->host;
}

Error Client::uploadOnce(const Context& ctx, const std::string& method, const std::string& url,
                         const std::string& contentType, const std::string& path, int64_t size,
                         const Progress& progress) {
  // Opened anew for every attempt, so a repeat starts at the first byte with its progress at zero.
  auto file = sys::openForReading(path);
  if (!file) return file.error();
  sys::HttpRequest request;
  request.method = method;
  request.url = url;
  // The headers are set one by one, without the client's setHeaders, because the address itself
  // carries the permission.
  request.headers.emplace_back("Content-Type", contentType);
  if (!UserAgent.empty()) request.headers.emplace_back("User-Agent", UserAgent);
  request.body = std::make_unique<FileBody>(std::move(*file), size, progress);
  // Every transfer of the archive is one of the three attempts, none sent behind their back.
  request.sendOnce = true;
  auto response = httpClient().send(ctx, std::move(request));
  if (!response) return makeError<netError>(hostOf(url), response.error());
  if (response->status >= 200 && response->status <= 299) {
    (void)sys::readBody(*response->body);
    return {};
  }
  // Only the first 4096 bytes are wanted, enough for a message; a failed read still yields an
  // error with the status.
  auto head = sys::readBody(*response->body, kUploadErrorBodyLimit);
  // The storage's words reach the terminal in the report: its control characters never do.
  auto refused =
      std::make_shared<uploadError>(response->status, terminalSafe(excerpt(head ? *head : std::string())));
  if (head) readErrorMessage(*head, *refused);
  return Error(std::move(refused));
}

Error Client::Upload(const Context& ctx, const UploadTicket& ticket, const std::string& path, int64_t size,
                     const Progress& progress) {
  // An address starting with "/" belongs to the API's own server. Slashes at the end of the base
  // are removed first, so the joined address has just one.
  std::string url = ticket.URL;
  if (url.starts_with("/")) {
    std::string base = BaseURL;
    while (base.ends_with("/")) base.pop_back();
    url = base + url;
  }
  const std::string method = ticket.Method.empty() ? "PUT" : ticket.Method;
  const std::string contentType = ticket.ContentType.empty() ? "application/zip" : ticket.ContentType;
  RetryPolicy policy;
  policy.attempts = kUploadAttempts;
  // Storage answers carry no API error body: a storage fault or a rate limit is worth another transfer.
  policy.decide = [](const Error& err) {
    auto* refused = err.find<uploadError>();
    // A status of 503 or 429 is tried again; a 403 ends the upload at once, as does a file that
    // cannot be opened.
    return RetryDecision{err.find<netError>() ||
                         (refused && (refused->status >= 500 || refused->status == 429))};
  };
  // The decision above never sets a delay, so the pause depends on the attempt number alone.
  policy.wait = [this](int n, Duration) { return wait(n, Duration::zero()); };
  policy.onRetry = retryObservers(Trace, OnRetry, policy.attempts);
  // Capturing by reference is fine because withRetries makes all its calls before it returns,
  // while these locals still exist.
  return withRetries(ctx, policy,
                     [&] { return uploadOnce(ctx, method, url, contentType, path, size, progress); });
}

}  // namespace tavro::api
