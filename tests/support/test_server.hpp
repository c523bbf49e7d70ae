// A loopback HTTP server for tests: scripted answers per route, faults on demand, a request log.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/version.hpp"

namespace httplib {
class Server;
}

namespace tavro::testing {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The user agent this build sends.
#if defined(_WIN32)
inline const std::string kUserAgent = std::string("tavro/") + kVersion + " (windows/amd64)";
#elif defined(__aarch64__)
inline const std::string kUserAgent = std::string("tavro/") + kVersion + " (linux/arm64)";
#else
inline const std::string kUserAgent = std::string("tavro/") + kVersion + " (linux/amd64)";
#endif

struct Answer {
  int status = 200;
  std::string body;
  std::string contentType = "application/json";
  Pairs headers;
  // An event stream: each piece is written (an empty one writes nothing), then its pause follows.
  // With `cut`, the connection is dropped after the last piece (no clean end).
  std::vector<std::pair<std::string, std::chrono::milliseconds>> chunks;
  bool cut = false;   // announce the whole body, send half of it, drop the connection
  bool hang = false;  // never answer (until the server stops)
  std::chrono::milliseconds delay{0};

  static Answer json(int status, std::string body) {
    Answer a;
    a.status = status;
    a.body = std::move(body);
    return a;
  }
  // The head of an event stream, then nothing for a minute: a stream a watch waits on.
  static Answer quietEventStream() {
    Answer a;
    a.contentType = "text/event-stream";
    a.chunks.emplace_back("", std::chrono::minutes(1));
    return a;
  }
};

struct Recorded {
  std::string method;
  std::string target;  // path and query exactly as sent
  std::string body;
  Pairs headers;
  int remotePort = 0;
  std::string header(const std::string& name) const;
  bool has(const std::string& name) const;
};

class TestServer {
 public:
  TestServer() : TestServer(-1) {}
  // How long an idle connection is kept for the next request; -1: the library's setting (which
  // the Windows tests set to 0, see tests/windows/CMakeLists.txt).
  explicit TestServer(int keepAliveSeconds);
  ~TestServer();  // fails the test for stubs never used

  std::string url() const;
  int port() const { return port_; }
  // Queues one answer for the next request with this method and path (query ignored).
  TestServer& on(const std::string& method, const std::string& path, Answer answer);
  // Queues the same answer n times.
  TestServer& times(int n, const std::string& method, const std::string& path, const Answer& answer);
  std::vector<Recorded> requests() const;
  // Whether a request with this method and path (query ignored) has arrived.
  bool received(const std::string& method, const std::string& path) const;
  // Requests nobody expected (answered 599).
  std::vector<std::string> unexpected() const;
  void stop();

 private:
  void handle(const void* req, void* res);
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::map<std::string, std::deque<Answer>> stubs_;
  std::vector<Recorded> log_;
  std::vector<std::string> unexpected_;
  std::shared_ptr<bool> stopping_;
};

}  // namespace tavro::testing
