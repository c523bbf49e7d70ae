#include "support/raw_server.hpp"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <cstring>

namespace tavro::testing {

namespace {

#ifdef _WIN32
// Winsock wants to be started once per process before any socket call.
void startSockets() {
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  (void)started;
}
void closeSocket(RawServer::Socket s) {
  ::closesocket(s);
}
void shutdownSocket(RawServer::Socket s) {
  ::shutdown(s, SD_BOTH);
}
void limitReceiveWait(RawServer::Socket s) {
  DWORD millis = 2000;
  ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&millis), sizeof millis);
}
void resetOnClose(RawServer::Socket s) {
  // Lingering for zero seconds makes the close that follows send a reset instead of an orderly
  // end, so this has to be set before closeSocket.
  linger now{1, 0};
  ::setsockopt(s, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&now), sizeof now);
}
constexpr int kSendFlags = 0;
#else
void startSockets() {}
void closeSocket(RawServer::Socket s) {
  ::close(s);
}
void shutdownSocket(RawServer::Socket s) {
  ::shutdown(s, SHUT_RDWR);
}
void limitReceiveWait(RawServer::Socket s) {
  timeval limit{2, 0};
  ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
}
void resetOnClose(RawServer::Socket s) {
  linger now{1, 0};
  ::setsockopt(s, SOL_SOCKET, SO_LINGER, &now, sizeof now);
}
// Without this flag, sending to a connection the client has closed would raise SIGPIPE and end the
// test process; with it, send just returns -1.
constexpr int kSendFlags = MSG_NOSIGNAL;
#endif

}  // namespace

RawServer::RawServer(std::string dropOn, size_t resetAfter)
    : dropOn_(std::move(dropOn)), resetAfter_(resetAfter) {
  // Comes before the thread starts, because serve uses listener_ at once and url needs port_ as
  // soon as the constructor returns.
  listener_ = listenOnLoopback(port_);
  thread_ = std::thread([this] { serve(); });
}

RawServer::Socket RawServer::listenOnLoopback(int& port) {
  startSockets();
  Socket listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::listen(listener, 16);
  // The port was left at zero, so the system picked one at bind; it is read back here in network
  // byte order.
  socklen_t len = sizeof addr;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  port = ntohs(addr.sin_port);
  return listener;
}

RawServer::~RawServer() {
  // On Linux, closing alone does not wake a thread blocked in accept; the shutdown does.
  shutdownSocket(listener_);
  closeSocket(listener_);
  // Joined before the loop below, since serve may still be adding to connections_ until it
  // returns.
  thread_.join();
  for (auto& t : connections_) t.join();
}

std::string RawServer::url() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

std::vector<std::string> RawServer::requestLines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

void RawServer::serve() {
  for (;;) {
    Socket conn = ::accept(listener_, nullptr, nullptr);
    if (conn == kNoSocket) return;
    std::lock_guard lock(mutex_);
    connections_.emplace_back([this, conn] { answer(conn); });
  }
}

void RawServer::answer(Socket conn) {
  // A client that keeps its connection open is not waited for past two seconds.
  limitReceiveWait(conn);
  std::string in;
  char buf[65536];
  for (;;) {
    // Bytes gather in one buffer until a request is whole. With the blank line found at 100 and a
    // body of 10, that takes 100 + 4 + 10 = 114 bytes.
    size_t end = in.find("\r\n\r\n");
    if (end != std::string::npos) {
      std::string head = in.substr(0, end);
      size_t length = 0;
      // The 16 skips the header name, colon and space. The match is exact in case, and without the
      // header the body counts as empty.
      if (auto at = head.find("Content-Length: "); at != std::string::npos)
        length = std::stoul(head.substr(at + 16));
      bool dropping = !dropOn_.empty() && head.starts_with(dropOn_);
      // With the default SIZE_MAX the sum wraps around and proves nothing; the last condition is
      // what keeps the reset off then. With a limit of 1000, a body of 5000 is cut once 1000 bytes
      // are in.
      if (dropping && in.size() >= end + 4 + resetAfter_ && resetAfter_ < length) {
        // Reset, not closed: the client is still sending.
        ++dropped_;
        resetOnClose(conn);
        break;
      }
      if (in.size() >= end + 4 + length) {
        std::string line = head.substr(0, head.find("\r\n"));
        {
          std::lock_guard lock(mutex_);
          lines_.push_back(line);
        }
        // Removes just this request, as the buffer may already hold the start of the next one.
        in.erase(0, end + 4 + length);
        // A request dropped here was read in full and its line is recorded; it merely gets no
        // answer.
        if (!dropOn_.empty() && line.starts_with(dropOn_)) {
          ++dropped_;
          break;
        }
        const char* ok = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Type: application/json\r\n\r\n{}";
        if (::send(conn, ok, static_cast<int>(std::strlen(ok)), kSendFlags) < 0) break;
        continue;
      }
    }
    auto n = ::recv(conn, buf, sizeof buf, 0);
    // Zero means the client closed; a negative value is an error or the two-second limit running
    // out.
    if (n <= 0) break;
    in.append(buf, static_cast<size_t>(n));
  }
  closeSocket(conn);
}

}  // namespace tavro::testing
