#include "sys/ca_bundle_index_posix.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "support/temp_dir.hpp"
#include "support/tls_proxy.hpp"

// The certificates come from the TLS test proxy, built where the tests link the program's OpenSSL.
#ifdef TAVRO_TEST_TLS
namespace tavro::sys {
namespace {

// What the index reads itself, and what it leaves to OpenSSL's own reader (null): anything it
// would not read exactly as OpenSSL does.
TEST(CaBundleIndex, ReadsPlainCertificatesAndLeavesTheRestToOpenSSL) {
  testing::TlsProxy one, two;
  const std::string a = one.certificate(), b = two.certificate();
  auto swap = [](std::string text, const std::string& from, const std::string& to) {
    return text.replace(text.find(from), from.size(), to);
  };
  struct Case {
    const char* name;
    std::string text;
    size_t certificates;  // 0: left to OpenSSL
  } cases[] = {
      {"two certificates", a + b, 2},
      {"with text around and between them", "# a comment\n" + a + "\nsubject=x\n" + b + "trailing\n", 2},
      {"CRLF line ends", swap(a, "\n", "\r\n") + b, 2},
      {"a trusted certificate", swap(a, "CERTIFICATE", "TRUSTED CERTIFICATE") + b, 0},
      {"a CRL", a + "-----BEGIN X509 CRL-----\nAAAA\n-----END X509 CRL-----\n", 0},
      {"PEM headers", swap(a, "-----\n", "-----\nProc-Type: 4,ENCRYPTED\n\n"), 0},
      {"broken base64", swap(a, "\n", "\n!!!!\n"), 0},
      {"no end line", a.substr(0, a.size() - 10), 0},
      {"not a certificate inside", "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n", 0},
      {"no certificate at all", "nothing here\n", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto index = CaBundleIndex::fromText(c.text);
    EXPECT_EQ(index ? index->size() : 0, c.certificates);
  }
}

// The bundle is read only as a regular file: a folder, a FIFO (which would block a plain read), a
// missing file give no index, and the bundle goes to OpenSSL's own reader as before.
TEST(CaBundleIndex, ReadsOnlyARegularFile) {
  testing::TempDir dir;
  testing::TlsProxy one;
  const std::string bundle = dir.write("bundle.pem", one.certificate());
  ASSERT_EQ(::mkfifo(dir.join("fifo").c_str(), 0600), 0);
  std::filesystem::create_directories(dir.join("folder"));
  auto index = CaBundleIndex::read(bundle, Context::background());
  ASSERT_TRUE(index);
  EXPECT_EQ(index->size(), 1u);
  for (const char* name : {"fifo", "folder", "missing"})
    EXPECT_FALSE(CaBundleIndex::read(dir.join(name), Context::background())) << name;
}

}  // namespace
}  // namespace tavro::sys
#endif
