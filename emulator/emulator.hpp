// tavro-emulator: a local stand-in for the platform's API, answering with the platform's records
// and error bodies. It writes its JSON on its own, so a wrong key in the client is not mirrored here.
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace tavro::emulator {

// An injected fault: the next `count` requests whose method matches and whose path starts with
// `pathPrefix` get it. status: answer with that status; delayMs: answer late; drop: cut the answer
// off mid-body; cutAfter: an event stream ends after that many events without its end.
struct Fault {
  std::string method;
  std::string pathPrefix;
  int count = 1;
  int status = 0;
  int delayMs = 0;
  bool drop = false;
  int cutAfter = -1;
};

// "METHOD /prefix COUNT status=503|delay=500|drop|cut=2"
std::optional<Fault> parseFault(const std::string& text);

struct Options {
  std::string host = "127.0.0.1";
  int port = 7878;        // 0: any free port
  std::string token;      // the accepted bearer token
  std::string statePath;  // load at start, save on every change; empty: memory only
  std::string dataDir;    // stored uploads; empty: a new temporary folder
  double speed = 1.0;     // time factor of the simulated builds (tests run them fast)
  int64_t maxSize = 200LL << 20;
  std::vector<Fault> faults;
  // HTTPS with this certificate (PEM, the chain after it) and key; empty: plain HTTP.
  std::string tlsCert, tlsKey;
  // How long, how many and how many bytes of idempotency keys (a key, its request's digest and the
  // stored answer) are remembered; the oldest go first.
  std::chrono::milliseconds keyLifetime = std::chrono::hours(24);
  size_t maxKeys = 1000;
  size_t maxKeyBytes = 64u << 20;
};

class Emulator {
 public:
  explicit Emulator(Options options);
  ~Emulator();

  // Binds the address; returns the port, or -1.
  int bind();
  // False when the TLS certificate or key given could not be used.
  bool valid() const;
  // Serves until stop() (blocks).
  void serve();
  // Blocks until serve() accepts connections (stop() only ends a running server).
  void waitUntilServing() const;
  void stop();

  // The seed: one user, a personal and a team organization, templates and installations.
  static Json seed();

 private:
  struct Idempotent {
    std::string fingerprint;  // a digest of the request: a large body is not kept
    int status = 0;
    std::string body;
    bool done = false;
    std::chrono::steady_clock::time_point at;
    uint64_t serial = 0;  // which entry of keyOrder_ is this one's
  };
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;
  void routes();
  void route(const std::string& method, const std::string& pattern, Handler h);
  Json withDeploymentState(const Json& app, bool withDeployments) const;
  bool authorized(const httplib::Request& req, httplib::Response& res);
  void save();
  Json* findOrg(const std::string& id);
  Json* findApp(const std::string& id);
  void forgetApp(const std::string& id);
  Json* findDeployment(const std::string& id);
  // The deployment as it stands now: its status follows from the time since it started.
  Json deploymentNow(const Json& d) const;
  // What starts a deployment: a build (of an upload, a template or a repository), or an image that
  // runs as it is (an image app, a configuration change, a rollback).
  struct Launch {
    std::string trigger;
    bool build = false;
    std::string framework;  // what the build recognises; empty: nothing, and the build fails
    std::string image;      // the image of a launch without a build
    std::string rollbackOf;
    std::string commitSHA, commitMessage;
  };
  // Stores a new deployment of the app and returns it as it stands now.
  Json launch(const Json& app, const Launch& how);
  // The live deployment of the app, if any.
  std::optional<Json> liveDeployment(const std::string& appID);
  // Starts a deployment that runs the live image again with the current settings; null when the
  // app has nothing live.
  Json redeployConfiguration(const Json& app);
  // The GitHub source of an app: a commit for a branch or ref.
  Launch githubLaunch(const Json& app, const std::string& ref, const std::string& trigger);
  Json* findInstallation(const std::string& orgID, int64_t id);
  Json sourceProblem(const std::string& org, const Json& source);
  void envRoutes();
  void domainRoutes();
  void databaseRoutes();
  void logRoutes();
  Json envFor(const Json& app, bool reveal) const;
  // When a stored deployment went (or goes) live, in Unix milliseconds; -1 when it never does.
  int64_t liveSinceMs(const Json& d) const;
  // The app's log lines written in (after, until], Unix milliseconds, oldest first.
  Json logLines(const std::string& appID, int64_t after, int64_t until);
  std::string sign(const std::string& uploadID, const std::string& expires) const;
  void uploadRoutes();
  void deployRoutes();
  std::string secret_;
  // The fault for this request, if one is armed for it (taken under the lock).
  std::optional<Fault> takeFault(const std::string& method, const std::string& path, bool streamCut = false);
  // The number of events after which an armed cut ends this event stream; -1: none.
  int takeStreamCut(const std::string& path);
  // Applies a status or drop fault; true when the request has been answered.
  bool answerFault(const std::optional<Fault>& fault, httplib::Response& res);
  void controlRoutes();

  Options options_;
  std::unique_ptr<httplib::Server> server_;
  std::mutex mutex_;
  // Set by stop(): open event streams end, so that the server's workers can finish.
  std::atomic<bool> stopping_{false};
  Json db_;
  std::map<std::string, Idempotent> keys_;
  size_t keyBytes_ = 0;  // what keys_ holds, as maxKeyBytes counts it
  void forgetKey(std::map<std::string, Idempotent>::iterator it);
  static size_t keyBytes(const std::string& key, const Idempotent& entry);
  std::deque<std::pair<std::string, uint64_t>> keyOrder_;  // the keys with their serials, oldest first
  uint64_t keySerial_ = 0;
  void forgetOldKeys();
  int counter_ = 0;
};

// The error body of the platform: status, code, both messages, optional details.
std::string errorBody(int status, const std::string& code, const std::string& message,
                      const std::string& messageEN, const Json& details = Json());

// The app name rule: 2 to 30 lower-case letters, digits or hyphens, starting with a letter.
bool validName(const std::string& name);

}  // namespace tavro::emulator
