#include "support/raw_server.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace tavro::testing {

RawServer::RawServer(std::string dropOn) : dropOn_(std::move(dropOn)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::listen(listener_, 16);
  socklen_t len = sizeof addr;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { serve(); });
}

RawServer::~RawServer() {
  ::shutdown(listener_, SHUT_RDWR);
  ::close(listener_);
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
    int conn = ::accept(listener_, nullptr, nullptr);
    if (conn < 0) return;
    std::lock_guard lock(mutex_);
    connections_.emplace_back([this, conn] { answer(conn); });
  }
}

void RawServer::answer(int conn) {
  // A client that keeps its connection open is not waited for past two seconds.
  timeval limit{2, 0};
  ::setsockopt(conn, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  std::string in;
  char buf[65536];
  for (;;) {
    size_t end = in.find("\r\n\r\n");
    if (end != std::string::npos) {
      std::string head = in.substr(0, end);
      size_t length = 0;
      if (auto at = head.find("Content-Length: "); at != std::string::npos)
        length = std::stoul(head.substr(at + 16));
      if (in.size() >= end + 4 + length) {
        std::string line = head.substr(0, head.find("\r\n"));
        {
          std::lock_guard lock(mutex_);
          lines_.push_back(line);
        }
        in.erase(0, end + 4 + length);
        if (!dropOn_.empty() && line.starts_with(dropOn_)) {
          ++dropped_;
          break;
        }
        const char* ok = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Type: application/json\r\n\r\n{}";
        if (::send(conn, ok, std::strlen(ok), MSG_NOSIGNAL) < 0) break;
        continue;
      }
    }
    ssize_t n = ::recv(conn, buf, sizeof buf, 0);
    if (n <= 0) break;
    in.append(buf, static_cast<size_t>(n));
  }
  ::close(conn);
}

}  // namespace tavro::testing
