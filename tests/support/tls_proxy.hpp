// A loopback proxy that speaks TLS only (an "https://" proxy), with a certificate made for it at
// start: requests in proxy form are answered 200 "{}" and their request lines kept. Built where
// the tests link the same OpenSSL the program does.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tavro::testing {

class TlsProxy {
 public:
  TlsProxy();
  ~TlsProxy();
  std::string url() const;  // https://127.0.0.1:PORT
  // The proxy's self-signed certificate (PEM), for a trust bundle.
  const std::string& certificate() const { return certificate_; }
  std::vector<std::string> requestLines() const;
  // Connections whose TLS handshake failed (a client that did not trust the certificate).
  int failedHandshakes() const { return failedHandshakes_; }

 private:
  void serve();
  void answer(int conn);
  void* context_ = nullptr;  // SSL_CTX
  std::string certificate_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<int> failedHandshakes_{0};
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  std::vector<std::thread> connections_;
  std::thread thread_;
};

}  // namespace tavro::testing
