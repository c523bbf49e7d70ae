/*
 * Serves scripted answers on a loopback port and logs what arrives. on() queues answers by method
 * and path; handle, on the library's worker threads, logs the request, takes the oldest answer for
 * its route and plays it, faults included. mutex_ guards the stubs, the log and the unexpected
 * list, while the stop flag is guarded by gWakeMutex and ends the handlers' pauses. The destructor
 * stops the server first, then turns leftover stubs and unexpected requests into test failures.
 */
#include "support/test_server.hpp"

#include <algorithm>

#include <gtest/gtest.h>
#include <httplib.h>

#include <condition_variable>

namespace tavro::testing {
namespace {

// Shared by all servers in the process: a wake meant for one also reaches handlers of the others,
// whose wait checks its own server's flag and goes on sleeping.
std::condition_variable gWake;
std::mutex gWakeMutex;

}  // namespace

// Names compare without regard to case and the first match wins. A missing header and an empty one
// both give an empty string; has() tells them apart.
std::string Recorded::header(const std::string& name) const {
  for (const auto& [k, v] : headers)
    if (strcasecmp(k.c_str(), name.c_str()) == 0) return v;
  return {};
}

bool Recorded::has(const std::string& name) const {
  for (const auto& [k, v] : headers)
    if (strcasecmp(k.c_str(), name.c_str()) == 0) return true;
  return false;
}

TestServer::TestServer(int keepAliveSeconds)
    : server_(std::make_unique<httplib::Server>()), stopping_(std::make_shared<bool>(false)) {
  server_->set_keep_alive_max_count(1000);
  if (keepAliveSeconds >= 0) server_->set_keep_alive_timeout(keepAliveSeconds);
#ifdef _WIN32
  // The Windows tests' servers close idle connections at once (see tests/windows/CMakeLists.txt):
  // saying so in every answer keeps the client from sending on a connection that is being closed.
  if (keepAliveSeconds < 0)
    server_->set_post_routing_handler(
        [](const httplib::Request&, httplib::Response& res) { res.set_header("Connection", "close"); });
#endif
  server_->set_payload_max_length(1ull << 40);
  // Uploads to /sink... are counted as they arrive and never held in memory.
  server_->Put("/sink.*", [this](const httplib::Request& req, httplib::Response& res,
                                 const httplib::ContentReader& reader) {
    size_t received = 0;
    reader([&](const char*, size_t n) {
      received += n;
      return true;
    });
    std::lock_guard lock(mutex_);
    Recorded r;
    r.method = req.method;
    r.target = req.target;
    // The log gets the byte count in decimal as the body, so a 1024-byte upload is recorded as
    // "1024".
    r.body = std::to_string(received);
    for (const auto& [k, v] : req.headers) r.headers.emplace_back(k, v);
    log_.push_back(r);
    res.status = 200;
  });
  auto handler = [this](const httplib::Request& req, httplib::Response& res) { handle(&req, &res); };
  server_->Get(".*", handler);
  server_->Post(".*", handler);
  server_->Put(".*", handler);
  server_->Delete(".*", handler);
  server_->Patch(".*", handler);
  port_ = server_->bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() only works on a running server: wait until the accept loop has started.
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TestServer::~TestServer() {
  stop();
  std::lock_guard lock(mutex_);
  // Queues may be empty here: handle drains them, and its lookup creates one for a route without
  // stubs.
  for (const auto& [route, answers] : stubs_) {
    if (!answers.empty()) ADD_FAILURE() << "stub never used: " << route << " (" << answers.size() << " left)";
  }
  for (const auto& u : unexpected_) ADD_FAILURE() << "unexpected request: " << u;
}

void TestServer::stop() {
  {
    // The flag goes up before the join, or a hanging handler would hold it for up to an hour.
    // Setting it under the mutex keeps a handler that has just checked it from missing the wake.
    std::lock_guard lock(gWakeMutex);
    *stopping_ = true;
  }
  gWake.notify_all();
  if (thread_.joinable()) {
    server_->stop();
    thread_.join();
  }
}

std::string TestServer::url() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

TestServer& TestServer::on(const std::string& method, const std::string& path, Answer answer) {
  std::lock_guard lock(mutex_);
  stubs_[method + " " + path].push_back(std::move(answer));
  return *this;
}

TestServer& TestServer::times(int n, const std::string& method, const std::string& path,
                              const Answer& answer) {
  for (int i = 0; i < n; ++i) on(method, path, answer);
  return *this;
}

std::vector<Recorded> TestServer::requests() const {
  std::lock_guard lock(mutex_);
  return log_;
}

bool TestServer::received(const std::string& method, const std::string& path) const {
  std::lock_guard lock(mutex_);
  return std::any_of(log_.begin(), log_.end(), [&](const Recorded& r) {
    return r.method == method && r.target.substr(0, r.target.find('?')) == path;
  });
}

std::vector<std::string> TestServer::unexpected() const {
  std::lock_guard lock(mutex_);
  return unexpected_;
}

void TestServer::handle(const void* rawReq, void* rawRes) {
  const auto& req = *static_cast<const httplib::Request*>(rawReq);
  auto& res = *static_cast<httplib::Response*>(rawRes);
  Recorded r;
  r.method = req.method;
  r.target = req.target;
  r.body = req.body;
  r.remotePort = req.remote_port;
  for (const auto& [k, v] : req.headers) r.headers.emplace_back(k, v);
  // A GET of "/a?x=1" looks up "GET /a"; with no '?', find gives npos and substr keeps the whole
  // target.
  std::string path = req.target.substr(0, req.target.find('?'));
  Answer answer;
  {
    std::lock_guard lock(mutex_);
    // Logged before any pause, so received() turns true while a hung or delayed answer is still
    // pending.
    log_.push_back(r);
    auto& queue = stubs_[req.method + " " + path];
    if (queue.empty()) {
      unexpected_.push_back(req.method + " " + req.target);
      res.status = 599;
      return;
    }
    answer = std::move(queue.front());
    queue.pop_front();
  }
  // The chunk provider below runs after handle has returned, so it holds its own share of the
  // flag.
  auto stopping = stopping_;
  auto pause = [stopping](std::chrono::milliseconds d) {
    std::unique_lock lock(gWakeMutex);
    gWake.wait_for(lock, d, [&] { return *stopping; });
  };
  if (answer.hang) {
    pause(std::chrono::hours(1));
    res.status = 599;
    return;
  }
  if (answer.delay.count() > 0) pause(answer.delay);
  res.status = answer.status;
  for (const auto& [k, v] : answer.headers) res.set_header(k, v);
  if (!answer.chunks.empty()) {
    auto chunks = answer.chunks;
    bool cut = answer.cut;
    res.set_chunked_content_provider(answer.contentType,
                                     [chunks, cut, pause](size_t, httplib::DataSink& sink) {
                                       for (const auto& [text, wait] : chunks) {
                                         if (!text.empty() && !sink.write(text.data(), text.size()))
                                           return false;
                                         if (wait.count() > 0) pause(wait);
                                       }
                                       // Returning false drops the connection without the closing
                                       // chunk that done() sends.
                                       if (cut) return false;
                                       sink.done();
                                       return true;
                                     });
    return;
  }
  if (answer.cut) {
    std::string body = answer.body;
    // The length announced is the full one: a 10-byte body goes out as 5 bytes under
    // Content-Length 10, then false ends the connection.
    res.set_content_provider(body.size(), answer.contentType,
                             [body](size_t offset, size_t, httplib::DataSink& sink) {
                               if (offset == 0) sink.write(body.data(), body.size() / 2);
                               return false;
                             });
    return;
  }
  // Only an empty 204 gets no content; an empty 200 still carries its content type.
  if (!answer.body.empty() || answer.status != 204) res.set_content(answer.body, answer.contentType);
}

}  // namespace tavro::testing
