/*
 * Makes a self-signed certificate with OpenSSL and leaves it and its key as two PEM files. The
 * certificate is filled in memory first, given its extensions, then signed, and only after that
 * are the files created, the key before the certificate. Each failure puts a text in the caller's
 * error and returns nothing. Without TLS support the same function exists but only reports that.
 */
#include "emulator/tls_cert.hpp"

#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

namespace tavro::emulator {
namespace {

// The free function is a template argument, so the deleter holds no state and each early return
// releases the OpenSSL object.
template <class T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Deleter<X509, X509_free>>;

// The value uses OpenSSL's configuration syntax; text it cannot parse gives false. The certificate
// is passed as both issuer and subject because it signs itself. X509_add_ext stores a copy, so ext
// is freed either way.
bool addExtension(X509* cert, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  if (!ext) return false;
  bool ok = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

bool isAddress(const std::string& host) {
  return host.find_first_not_of("0123456789.") == std::string::npos || host.find(':') != std::string::npos;
}

// Opens `path` for writing, created afresh with `mode` (an existing file, a planted link included,
// is replaced, never written through).
FILE* createFile(const std::string& path, mode_t mode) {
  ::unlink(path.c_str());
  // The mode applies from creation, so the key is at no moment readable by others. O_EXCL makes
  // the open fail if something appears at the path after the unlink.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
  return fd < 0 ? nullptr : ::fdopen(fd, "w");
}

}  // namespace

std::optional<TlsFiles> makeThrowAwayCertificate(const std::string& dir, const std::string& host,
                                                 std::string& error) {
  Key key(EVP_EC_gen("P-256"));
  Cert cert(X509_new());
  if (!key || !cert) return error = "cannot make a key", std::nullopt;
  // The field counts from zero: 2 means version 3, the one that allows extensions.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), static_cast<long>(::time(nullptr)));
  // Starting an hour back lets a client with a slightly slow clock accept it.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7L * 24 * 3600);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("tavro-emulator"), -1, -1, 0);
  X509_set_issuer_name(cert.get(), name);
  X509_set_pubkey(cert.get(), key.get());
  std::string names = "DNS:localhost,IP:127.0.0.1,IP:::1";
  // The three local names are listed already, so only another host is added, as in
  // ",DNS:dev.local".
  if (!host.empty() && host != "localhost" && host != "127.0.0.1" && host != "::1")
    names += (isAddress(host) ? ",IP:" : ",DNS:") + host;
  if (!addExtension(cert.get(), NID_subject_alt_name, names) ||
      !addExtension(cert.get(), NID_basic_constraints, "critical,CA:FALSE") ||
      !addExtension(cert.get(), NID_ext_key_usage, "serverAuth") ||
      X509_sign(cert.get(), key.get(), EVP_sha256()) == 0)
    return error = "cannot make the certificate for " + names, std::nullopt;

  TlsFiles files{dir + "/cert.pem", dir + "/key.pem"};
  FILE* keyFile = createFile(files.key, 0600);
  if (!keyFile) return error = "cannot write " + files.key, std::nullopt;
  bool keyOk = PEM_write_PrivateKey(keyFile, key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
  // fclose runs first so the file is closed even after a failed write, and its result counts
  // because buffered bytes may only fail to reach the disk then.
  if (std::fclose(keyFile) != 0 || !keyOk) return error = "cannot write " + files.key, std::nullopt;
  FILE* certFile = createFile(files.cert, 0644);
  if (!certFile) return error = "cannot write " + files.cert, std::nullopt;
  bool certOk = PEM_write_X509(certFile, cert.get()) == 1;
  if (std::fclose(certFile) != 0 || !certOk) return error = "cannot write " + files.cert, std::nullopt;
  return files;
}

}  // namespace tavro::emulator

#else

namespace tavro::emulator {

std::optional<TlsFiles> makeThrowAwayCertificate(const std::string&, const std::string&, std::string& error) {
  error = "this build of the emulator has no TLS";
  return std::nullopt;
}

}  // namespace tavro::emulator

#endif
