// Where the certificates a TLS connection trusts are kept. The program carries no bundle of its
// own and runs on every Linux, so it looks where each family keeps the system's.
#pragma once

#include <string>
#include <vector>

#include "sys/getenv.hpp"

namespace tavro::sys {

struct TrustAnchors {
  std::string file, dir;            // a PEM bundle, a folder of certificates named by subject hash
  std::vector<std::string> looked;  // the places tried, when neither was found
  bool found() const { return !file.empty() || !dir.empty(); }
};

// SSL_CERT_FILE and SSL_CERT_DIR when either is set; else the first bundle, then the first hashed
// folder, of the common layouts (Debian and Ubuntu, Fedora and RHEL, openSUSE, Alpine, Arch), read
// under `root` ("" for the system's own).
TrustAnchors findTrustAnchors(const Getenv& getenv, const std::string& root = "");

// The error for an HTTPS request when nothing was found.
std::string noTrustAnchorsText(const TrustAnchors& anchors);

}  // namespace tavro::sys
