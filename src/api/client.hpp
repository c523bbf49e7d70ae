// The API client: requests with retries, idempotency keys, JSON in and out, error answers.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/records.hpp"
#include "api/retry.hpp"
#include "api/trace.hpp"
#include "base/context.hpp"
#include "base/key_source.hpp"
#include "base/url.hpp"
#include "sys/http.hpp"

namespace tavro::api {

using Query = QueryValues;
// Decodes a success answer into the caller's target.
using Decoder = std::function<Error(const Json&)>;

template <class T>
Decoder into(T* target) {
  return [target](const Json& j) { return fromJSON(*target, j); };
}

inline constexpr Duration kDefaultAttemptTimeout = std::chrono::seconds(120);
inline constexpr Duration kCompleteUploadTimeout = std::chrono::seconds(600);

class Client {
 public:
  std::string BaseURL;
  std::string Token;
  std::shared_ptr<sys::HttpTransport> HTTP;
  // The HTTP trace, when TAVROHUB_DEBUG asks for one (HTTP then reports to it); none: off.
  std::shared_ptr<Tracer> Trace;
  std::string UserAgent;
  std::shared_ptr<KeySource> Keys;
  Duration Timeout{0};
  int MaxAttempts = 0;
  std::function<Duration(int, Duration)> Wait;
  // Told before each pause for another attempt, of calls and transfers alike (the person at a
  // terminal hears of it); none: retries stay silent.
  using RetryNotice = std::function<void(int nextAttempt, int attempts, Duration pause, const Error& why)>;
  RetryNotice OnRetry;

  KeySource& keys();
  sys::HttpTransport& httpClient();
  // The environment the default transport takes its proxy settings from (none: the process's).
  sys::Getenv ProxyEnv;

  // One API call with retries. `body` is encoded once; `decode` gets the answer unless it is 204.
  Error call(const Context& ctx, const std::string& method, const std::string& path,
             const std::optional<Query>& query, const std::optional<Json>& body, const Decoder& decode,
             Duration timeout);
  Error get(const Context& ctx, const std::string& path, const std::optional<Query>& query,
            const Decoder& decode);
  Error send(const Context& ctx, const std::string& method, const std::string& path,
             const std::optional<Query>& query, const std::optional<Json>& body, const Decoder& decode);

  std::string endpoint(const std::string& path, const std::optional<Query>& query) const;
  void setHeaders(sys::Headers& headers) const;
  Duration wait(int attempt, Duration serverDelay) const;

  // The operations of the platform's API.
  Result<api::Me> Me(const Context& ctx);
  Result<std::vector<api::Org>> Orgs(const Context& ctx);
  Result<std::vector<api::App>> Apps(const Context& ctx, const std::string& orgID);
  Result<api::AppDetail> App(const Context& ctx, const std::string& appID);
  Result<api::CreateAppResult> CreateApp(const Context& ctx, const std::string& orgID,
                                         const api::CreateAppInput& in);
  Error DeleteApp(const Context& ctx, const std::string& appID, const std::string& confirm);
  Result<api::UploadTicket> CreateUpload(const Context& ctx, const std::string& appID,
                                         const std::string& filename, int64_t size);
  Result<api::UploadResult> CompleteUpload(const Context& ctx, const std::string& orgID,
                                           const std::string& uploadID);
  Result<api::Deployment> Deploy(const Context& ctx, const std::string& appID, const std::string& ref,
                                 const std::string& uploadID);
  Result<api::Deployment> Deployment(const Context& ctx, const std::string& id);
  Result<std::vector<api::Deployment>> Deployments(const Context& ctx, const std::string& appID, int limit);
  Result<api::Deployment> Rollback(const Context& ctx, const std::string& appID,
                                   const std::string& deploymentID);
  Result<std::vector<api::LogLine>> Logs(const Context& ctx, const std::string& appID,
                                         const std::optional<Query>& query);
  Result<std::vector<api::EnvVar>> Variables(const Context& ctx, const std::string& appID, bool reveal);
  Result<api::EnvResult> SetEnv(const Context& ctx, const std::string& appID,
                                const std::vector<api::EnvInput>& vars, bool apply);
  Result<api::EnvResult> UnsetEnv(const Context& ctx, const std::string& appID,
                                  const std::vector<std::string>& keys, bool apply);
  Result<api::EnvResult> ImportEnv(const Context& ctx, const std::string& appID, const std::string& content,
                                   bool apply);
  Result<std::vector<api::Domain>> Domains(const Context& ctx, const std::string& appID);
  Result<List<api::Domain>> AddDomain(const Context& ctx, const std::string& appID,
                                      const std::string& hostname, bool redirectWWW);
  Result<api::Domain> VerifyDomain(const Context& ctx, const std::string& id);
  Error DeleteDomain(const Context& ctx, const std::string& id);
  Result<std::vector<api::Database>> Databases(const Context& ctx, const std::string& orgID);
  Result<api::Database> CreateDatabase(const Context& ctx, const std::string& orgID, const std::string& name,
                                       const std::vector<std::string>& attachTo);
  Result<api::Database> Database(const Context& ctx, const std::string& id, bool reveal);
  Result<std::vector<api::GitHubInstallation>> GitHubInstallations(const Context& ctx,
                                                                   const std::string& orgID);

  // Event streams (event-stream reader and handler).
  using EventHandler = std::function<Error(const std::string& event, const std::string& data,
                                           const std::string& id, Duration retry)>;
  Error Stream(const Context& ctx, const std::string& path, const std::optional<Query>& query,
               const EventHandler& handler);

  // Sends a local file to the ticket's signed storage address (three attempts).
  using Progress = std::function<void(int64_t done, int64_t total)>;
  Error Upload(const Context& ctx, const api::UploadTicket& ticket, const std::string& path, int64_t size,
               const Progress& progress);
  Error uploadOnce(const Context& ctx, const std::string& method, const std::string& url,
                   const std::string& contentType, const std::string& path, int64_t size,
                   const Progress& progress);

 private:
  Error attempt(const Context& ctx, const std::string& method, const std::string& path,
                const std::optional<Query>& query, const std::string* body, const std::string& key,
                const Decoder& decode, Duration timeout);
  template <class T>
  Result<std::vector<T>> list(const Context& ctx, const std::string& path, const std::optional<Query>& query);
};

// The storage refused a transfer.
class uploadError : public ErrorPayload {
 public:
  uploadError(int status, std::string body) : status(status), body(std::move(body)) {}
  int status;
  std::string body;  // an excerpt of the answer
  // The message of an answer that is a JSON error body (its "message" and "message_en", or
  // "error" as text or as an object with a message), in place of its raw text.
  std::string message, messageEN;
  std::string text() const override;
};

// What failed, for a retry notice: "HTTP 503", or what went wrong with the connection in a user's
// terms and the run's language ("the connection was reset"); the trace keeps the details.
std::string retryReason(const Error& why, Language lang);
// A pause as a person reads it: "0.5 s", "2 s".
std::string pauseText(Duration pause);

// The pause hook of a retry policy: the trace and the notice, either of which may be absent.
std::function<void(int, Duration, const Error&)> retryObservers(const std::shared_ptr<Tracer>& trace,
                                                                Client::RetryNotice notice, int attempts);

// Fills `refused`'s message from an answer that is a JSON error body.
void readErrorMessage(const std::string& body, uploadError& refused);

// The scheme and host of an address, for messages: never the path or query of a signed address.
std::string hostOf(const std::string& address);

// "tavro/v0.1.15 (linux/amd64)" (the version is kVersion).
std::string userAgent();

// Fixed pieces in even places, values (escaped as one path segment) in odd places.
std::string apiPath(const std::vector<std::string>& pieces);
Error readAPIError(sys::HttpResponse& response);
// The APIError of a JSON error body, or nothing when the text is not one (no code and no message).
std::optional<Error> apiErrorFromBody(std::string_view text);
Duration parseRetryAfter(const std::string& value,
                         std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

}  // namespace tavro::api
