#include "sys/trust_anchors_posix.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <array>

namespace tavro::sys {
namespace {

// Bundles first: one file is read faster than a folder is searched, and every layout but a bare
// folder of certificates has one.
constexpr std::array kBundles = {
    "/etc/ssl/certs/ca-certificates.crt",                 // Debian, Ubuntu, Arch, Alpine, Gentoo
    "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem",  // Fedora, RHEL, Amazon Linux
    "/etc/pki/tls/certs/ca-bundle.crt",                   // Fedora, RHEL, CentOS (a link to the above)
    "/etc/ssl/ca-bundle.pem",                             // openSUSE, SLES
    "/etc/ssl/cert.pem",                                  // Alpine, Arch, the BSDs
    "/etc/pki/tls/cacert.pem",                            // OpenELEC
};
constexpr std::array kHashedFolders = {
    "/etc/ssl/certs",                    // Debian, Ubuntu, Alpine, Arch, openSUSE
    "/var/lib/ca-certificates/openssl",  // openSUSE
    "/etc/pki/tls/certs",                // older Fedora and RHEL
};

bool readableFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
         ::access(path.c_str(), R_OK) == 0;
}

bool readableFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && ::access(path.c_str(), R_OK | X_OK) == 0;
}

}  // namespace

TrustAnchors findTrustAnchors(const Getenv& getenv, const std::string& root) {
  TrustAnchors t{getenv("SSL_CERT_FILE"), getenv("SSL_CERT_DIR"), {}};
  if (t.found()) return t;
  for (const char* file : kBundles) {
    if (readableFile(root + file)) {
      t.file = root + file;
      return t;
    }
    t.looked.emplace_back(file);
  }
  for (const char* dir : kHashedFolders) {
    if (readableFolder(root + dir)) {
      t.dir = root + dir;
      t.looked.clear();
      return t;
    }
    t.looked.emplace_back(dir);
  }
  return t;
}

std::string noTrustAnchorsText(const TrustAnchors& anchors) {
  std::string places;
  for (const std::string& p : anchors.looked) places += (places.empty() ? "" : ", ") + p;
  return "no trusted certificates found (looked at " + places +
         "); install the system's CA certificates, or set SSL_CERT_FILE or SSL_CERT_DIR";
}

}  // namespace tavro::sys
