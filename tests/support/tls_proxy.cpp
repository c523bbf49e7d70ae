/*
 * Accepts TLS connections on loopback with a certificate made in the constructor, and answers the
 * request heads with a fixed reply. serve accepts on one thread and starts another per connection,
 * which runs answer. The request lines are shared under mutex_ and failed handshakes are counted
 * atomically; context_ and listener_ are set before the threads that read them start.
 */
#include "support/tls_proxy.hpp"

#include "support/raw_server.hpp"

#ifdef TAVRO_TEST_TLS
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace tavro::testing {

namespace {

// A P-256 key and a certificate for 127.0.0.1 signed by itself, valid from an hour ago for a day.
X509* selfSigned(EVP_PKEY* key) {
  X509* cert = X509_new();
  // The field counts from zero: 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("tavro test proxy"), -1, -1, 0);
  X509_set_issuer_name(cert, name);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  // Clients match an IP address against this extension, not against the common name.
  X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, "IP:127.0.0.1");
  X509_add_ext(cert, san, -1);
  X509_EXTENSION_free(san);
  // Signed last, as the signature covers the fields set above.
  X509_sign(cert, key, EVP_sha256());
  return cert;
}

std::string pem(X509* cert) {
  BIO* out = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(out, cert);
  char* data = nullptr;
  long size = BIO_get_mem_data(out, &data);
  // data points into the BIO's own buffer, so the text is copied before the BIO is freed.
  std::string text(data, static_cast<size_t>(size));
  BIO_free(out);
  return text;
}

}  // namespace

TlsProxy::TlsProxy() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = selfSigned(key);
  certificate_ = pem(cert);
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (!key || !ctx || SSL_CTX_use_certificate(ctx, cert) != 1 || SSL_CTX_use_PrivateKey(ctx, key) != 1)
    throw std::runtime_error("the test proxy's certificate");
  X509_free(cert);
  EVP_PKEY_free(key);
  context_ = ctx;

  listener_ = RawServer::listenOnLoopback(port_);
  thread_ = std::thread([this] { serve(); });
}

TlsProxy::~TlsProxy() {
  ::shutdown(listener_, SHUT_RDWR);
  ::close(listener_);
  // serve appends to connections_ without a lock, so it must have ended before the list is walked.
  // The shutdown is what makes its blocked accept return.
  thread_.join();
  for (auto& t : connections_) t.join();
  SSL_CTX_free(static_cast<SSL_CTX*>(context_));
}

std::string TlsProxy::url() const {
  return "https://127.0.0.1:" + std::to_string(port_);
}

std::vector<std::string> TlsProxy::requestLines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

void TlsProxy::serve() {
  for (;;) {
    int conn = ::accept(listener_, nullptr, nullptr);
    if (conn < 0) return;
    // Two seconds without data make a read fail, so an idle client cannot keep the destructor's
    // join waiting for longer.
    timeval limit{2, 0};
    ::setsockopt(conn, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    connections_.emplace_back([this, conn] { answer(conn); });
  }
}

// Each request head in turn on one connection; bodies are not expected (GET only).
void TlsProxy::answer(int conn) {
  SSL* ssl = SSL_new(static_cast<SSL_CTX*>(context_));
  SSL_set_fd(ssl, conn);
  if (SSL_accept(ssl) != 1) {
    ++failedHandshakes_;
  } else {
    std::string pending;
    char buf[4096];
    for (;;) {
      // One read may bring part of a head or several of them; complete ones are answered before
      // reading more.
      auto end = pending.find("\r\n\r\n");
      if (end != std::string::npos) {
        {
          std::lock_guard lock(mutex_);
          lines_.push_back(pending.substr(0, pending.find("\r\n")));
        }
        pending.erase(0, end + 4);
        static const std::string reply =
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}";
        if (SSL_write(ssl, reply.data(), static_cast<int>(reply.size())) <= 0) break;
        continue;
      }
      int n = SSL_read(ssl, buf, sizeof buf);
      if (n <= 0) break;
      pending.append(buf, static_cast<size_t>(n));
    }
  }
  // SSL_set_fd leaves the socket to its caller, so it is closed separately.
  SSL_free(ssl);
  ::close(conn);
}

}  // namespace tavro::testing
#endif
