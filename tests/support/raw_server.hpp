// A loopback server on a plain socket, for what an HTTP library's server cannot show: requests in
// proxy form (an absolute address in the request line) and connections dropped without an answer.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tavro::testing {

class RawServer {
 public:
#ifdef _WIN32
  using Socket = std::uintptr_t;  // SOCKET, without winsock2.h in every test
  static constexpr Socket kNoSocket = ~Socket{0};
#else
  using Socket = int;
  static constexpr Socket kNoSocket = -1;
#endif
  // `dropOn`: requests whose request line starts with it get no answer; their connection is closed.
  // Every other request gets 200 with the body "{}" on a kept-alive connection. `resetAfter`: such
  // a request's connection is reset once that many bytes of its body have arrived.
  explicit RawServer(std::string dropOn = "", size_t resetAfter = SIZE_MAX);
  // A socket listening on 127.0.0.1 at a port the system chose (set in `port`).
  static Socket listenOnLoopback(int& port);
  ~RawServer();
  std::string url() const;
  // The request lines received, in order ("GET http://origin.test/v1/me HTTP/1.1").
  std::vector<std::string> requestLines() const;
  int dropped() const {
    return dropped_;
  }

 private:
  void serve();
  void answer(Socket conn);
  std::string dropOn_;
  size_t resetAfter_;
  Socket listener_ = kNoSocket;
  int port_ = 0;
  std::atomic<int> dropped_{0};
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  std::vector<std::thread> connections_;
  std::thread thread_;
};

}  // namespace tavro::testing
