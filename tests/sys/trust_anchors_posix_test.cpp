/*
 * Checks which certificate bundle or folder findTrustAnchors picks. It takes a lookup for
 * environment variables and a root prefix, so each test lays out a small system in a temporary
 * folder and the machine's own certificates and variables play no part. In these cases the result
 * holds either a file or a folder, with the other left empty, or neither when nothing is found.
 */
#include "sys/trust_anchors_posix.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <vector>

#include "support/temp_dir.hpp"

namespace tavro {
namespace {

using testing::TempDir;

// Each family's layout, laid under a folder of the test's own: the bundle or folder chosen.
TEST(TrustAnchors, FoundOnEachFamilysLayout) {
  struct Case {
    const char* family;
    std::vector<std::string> files;  // files with a certificate in them; a name ending in / is a folder
    // Written without the temporary root; an empty one means that this field of the result must
    // stay empty.
    std::string wantFile, wantDir;
  };
  // Rows with several places also fix their order: the Debian bundle wins over the hashed folder
  // around it, and Fedora's extracted bundle over etc/pki/tls/certs/ca-bundle.crt.
  const std::vector<Case> cases = {
      {"Debian and Ubuntu",
       {"etc/ssl/certs/ca-certificates.crt", "etc/ssl/certs/5ad8a5d6.0"},
       "/etc/ssl/certs/ca-certificates.crt",
       ""},
      {"Fedora and RHEL",
       {"etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem", "etc/pki/tls/certs/ca-bundle.crt"},
       "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem",
       ""},
      {"RHEL 7 style", {"etc/pki/tls/certs/ca-bundle.crt"}, "/etc/pki/tls/certs/ca-bundle.crt", ""},
      {"openSUSE",
       {"etc/ssl/ca-bundle.pem", "var/lib/ca-certificates/openssl/"},
       "/etc/ssl/ca-bundle.pem",
       ""},
      {"Alpine without ca-certificates", {"etc/ssl/cert.pem"}, "/etc/ssl/cert.pem", ""},
      {"a hashed folder alone", {"etc/ssl/certs/5ad8a5d6.0"}, "", "/etc/ssl/certs"},
      {"openSUSE's folder alone",
       {"var/lib/ca-certificates/openssl/"},
       "",
       "/var/lib/ca-certificates/openssl"},
      // An empty bundle (a package half installed) is passed over for the next place.
      {"an empty bundle",
       {"etc/ssl/certs/ca-certificates.crt=", "etc/ssl/cert.pem"},
       "/etc/ssl/cert.pem",
       ""},
  };
  for (const Case& c : cases) {
    // A new root for each row, so that files of one layout cannot satisfy the next.
    TempDir root;
    // A name ending in "=" stands for an empty file and is written without that mark. The others
    // get a lone PEM header line, which is enough for the search to accept them.
    for (const std::string& f : c.files) {
      if (f.ends_with("/"))
        std::filesystem::create_directories(root.join(f));
      else if (f.ends_with("="))
        root.write(f.substr(0, f.size() - 1), "");
      else
        root.write(f, "-----BEGIN CERTIFICATE-----\n");
    }
    sys::TrustAnchors t =
        sys::findTrustAnchors([](const std::string&) { return std::string(); }, root.path());
    EXPECT_EQ(t.file, c.wantFile.empty() ? "" : root.path() + c.wantFile) << c.family;
    EXPECT_EQ(t.dir, c.wantDir.empty() ? "" : root.path() + c.wantDir) << c.family;
    EXPECT_TRUE(t.found()) << c.family;
  }
}

TEST(TrustAnchors, TheVariablesWinOverTheSystems) {
  TempDir root;
  root.write("etc/ssl/certs/ca-certificates.crt", "x");
  std::map<std::string, std::string> vars = {{"SSL_CERT_DIR", "/my/certs"}};
  // Holds vars by reference, so the assignment further down changes what the same lookup answers.
  auto getenv = [&](const std::string& k) { return vars.count(k) ? vars[k] : std::string(); };
  sys::TrustAnchors t = sys::findTrustAnchors(getenv, root.path());
  // One variable is enough to set the system's bundle aside, even though it exists under the root.
  // The variable's path comes back as given, without the root prefix.
  EXPECT_EQ(t.file, "");
  EXPECT_EQ(t.dir, "/my/certs");
  vars = {{"SSL_CERT_FILE", "/my/bundle.pem"}};
  t = sys::findTrustAnchors(getenv, root.path());
  EXPECT_EQ(t.file, "/my/bundle.pem");
  EXPECT_EQ(t.dir, "");
}

TEST(TrustAnchors, NoneFoundNamesThePlacesLookedAt) {
  TempDir root;
  sys::TrustAnchors t = sys::findTrustAnchors([](const std::string&) { return std::string(); }, root.path());
  EXPECT_FALSE(t.found());
  // The text names the places without the root prefix, bundles first and then folders, so adding
  // or reordering a place changes this string.
  EXPECT_EQ(sys::noTrustAnchorsText(t),
            "no trusted certificates found (looked at /etc/ssl/certs/ca-certificates.crt, "
            "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem, /etc/pki/tls/certs/ca-bundle.crt, "
            "/etc/ssl/ca-bundle.pem, /etc/ssl/cert.pem, /etc/pki/tls/cacert.pem, /etc/ssl/certs, "
            "/var/lib/ca-certificates/openssl, /etc/pki/tls/certs); install the system's CA certificates, or "
            "set SSL_CERT_FILE or SSL_CERT_DIR");
}

}  // namespace
}  // namespace tavro
