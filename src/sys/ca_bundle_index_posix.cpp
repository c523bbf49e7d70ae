#include "sys/ca_bundle_index_posix.hpp"

#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <string_view>

#include "sys/files.hpp"

namespace tavro::sys {
namespace {

constexpr int64_t kMaxBundleBytes = 32 << 20;  // system bundles are a few hundred KB

// One DER element: its tag, and where its value and the element end.
struct Element {
  unsigned char tag = 0;
  std::string_view value;
  std::string_view whole;
};

bool readElement(std::string_view& der, Element& e) {
  if (der.size() < 2) return false;
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  size_t header = 2;
  size_t length = p[1];
  if (length & 0x80) {
    size_t bytes = length & 0x7f;
    if (bytes == 0 || bytes > 4 || der.size() < 2 + bytes) return false;  // indefinite or huge
    length = 0;
    for (size_t i = 0; i < bytes; ++i) length = (length << 8) | p[2 + i];
    header += bytes;
  }
  if (der.size() - header < length) return false;
  e.tag = p[0];
  e.value = der.substr(header, length);
  e.whole = der.substr(0, header + length);
  der.remove_prefix(header + length);
  return true;
}

// The encoded subject name of a certificate: Certificate → tbsCertificate → [0] version (optional),
// serialNumber, signature, issuer, validity, subject.
bool subjectOf(std::string_view cert, std::string_view& subject) {
  Element outer, tbs, e;
  if (!readElement(cert, outer) || outer.tag != 0x30) return false;
  std::string_view body = outer.value;
  if (!readElement(body, tbs) || tbs.tag != 0x30) return false;
  std::string_view fields = tbs.value;
  if (!readElement(fields, e)) return false;
  if (e.tag == 0xA0 && !readElement(fields, e)) return false;
  if (e.tag != 0x02) return false;                // serialNumber
  for (unsigned char tag : {0x30, 0x30, 0x30}) {  // signature, issuer, validity
    if (!readElement(fields, e) || e.tag != tag) return false;
  }
  if (!readElement(fields, e) || e.tag != 0x30) return false;
  subject = e.whole;
  return true;
}

bool decodeBase64(std::string_view text, std::string& out) {
  std::string packed;
  packed.reserve(text.size());
  for (char c : text)
    if (c != '\n' && c != '\r' && c != ' ' && c != '\t') packed += c;
  if (packed.empty() || packed.size() % 4 != 0) return false;
  out.resize(packed.size() / 4 * 3);
  int n =
      EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                      reinterpret_cast<const unsigned char*>(packed.data()), static_cast<int>(packed.size()));
  if (n < 0) return false;
  size_t padding = packed.ends_with("==") ? 2 : packed.ends_with("=") ? 1 : 0;
  out.resize(static_cast<size_t>(n) - padding);
  return true;
}

// OpenSSL's hash of the canonical form of an encoded name; false when it does not parse.
bool subjectHash(std::string_view subject, unsigned long& hash) {
  const auto* p = reinterpret_cast<const unsigned char*>(subject.data());
  X509_NAME* name = d2i_X509_NAME(nullptr, &p, static_cast<long>(subject.size()));
  if (!name) return false;
  int ok = 0;
  hash = X509_NAME_hash_ex(name, nullptr, nullptr, &ok);
  X509_NAME_free(name);
  return ok == 1;
}

}  // namespace

struct CaBundleLookup {
  // Called by verification for the certificates of a subject not yet in the store: adds those of
  // the bundle and hands back the store's own one (borrowed, as OpenSSL's folder lookup does).
  static int bySubject(X509_LOOKUP* lookup, X509_LOOKUP_TYPE type, const X509_NAME* name, X509_OBJECT* ret) {
    if (type != X509_LU_X509) return 0;
    const auto* index = static_cast<const CaBundleIndex*>(X509_LOOKUP_get_method_data(lookup));
    X509_STORE* store = X509_LOOKUP_get_store(lookup);
    if (!index || !store) return 0;
    int ok = 0;
    unsigned long hash = X509_NAME_hash_ex(name, nullptr, nullptr, &ok);
    if (ok != 1) return 0;
    bool added = false;
    for (const auto& entry : index->entries_) {
      if (entry.subjectHash != hash) continue;
      const auto* p = reinterpret_cast<const unsigned char*>(entry.der.data());
      X509* cert = d2i_X509(nullptr, &p, static_cast<long>(entry.der.size()));
      if (!cert) continue;
      if (X509_NAME_cmp(X509_get_subject_name(cert), name) == 0 && X509_STORE_add_cert(store, cert) == 1)
        added = true;
      X509_free(cert);
    }
    if (!added) return 0;
    X509_OBJECT* held = X509_OBJECT_retrieve_by_subject(X509_STORE_get0_objects(store), X509_LU_X509, name);
    X509* cert = held ? X509_OBJECT_get0_X509(held) : nullptr;
    if (!cert || X509_OBJECT_set1_X509(ret, cert) != 1) return 0;
    X509_free(cert);  // the reference set1 took: the caller takes its own of what the store holds
    return 1;
  }

  static X509_LOOKUP_METHOD* method() {
    static X509_LOOKUP_METHOD* const m = [] {
      X509_LOOKUP_METHOD* made = X509_LOOKUP_meth_new("tavro CA bundle index");
      if (made) X509_LOOKUP_meth_set_get_by_subject(made, bySubject);
      return made;
    }();
    return m;
  }
};

std::shared_ptr<const CaBundleIndex> CaBundleIndex::read(const std::string& path, const Context& ctx) {
  // Only a regular file (after links) within the cap, read without blocking on anything else.
  auto text = readFile(path, kMaxBundleBytes, ctx);
  return text ? fromText(*text) : nullptr;
}

std::shared_ptr<const CaBundleIndex> CaBundleIndex::fromText(const std::string& pem) {
  constexpr std::string_view kBegin = "-----BEGIN ", kCertificate = "-----BEGIN CERTIFICATE-----",
                             kEnd = "-----END CERTIFICATE-----";
  auto index = std::make_shared<CaBundleIndex>();
  std::string_view rest = pem;
  for (size_t at = rest.find(kBegin); at != std::string_view::npos; at = rest.find(kBegin)) {
    // Only plain certificates at the start of a line: any other block (a trusted certificate with
    // its own trust settings, a CRL) is left to OpenSSL's reader.
    if (at > 0 && rest[at - 1] != '\n') return nullptr;
    if (rest.substr(at, kCertificate.size()) != kCertificate) return nullptr;
    rest.remove_prefix(at + kCertificate.size());
    size_t end = rest.find(kEnd);
    if (end == std::string_view::npos) return nullptr;
    std::string_view body = rest.substr(0, end);
    rest.remove_prefix(end + kEnd.size());
    if (body.find(':') != std::string_view::npos) return nullptr;  // PEM headers
    Entry entry;
    std::string_view subject;
    if (!decodeBase64(body, entry.der) || !subjectOf(entry.der, subject) ||
        !subjectHash(subject, entry.subjectHash))
      return nullptr;
    index->entries_.push_back(std::move(entry));
  }
  if (index->entries_.empty()) return nullptr;  // OpenSSL's reader says what is wrong with the file
  return index;
}

bool CaBundleIndex::attachTo(x509_store_st* store) const {
  X509_LOOKUP_METHOD* method = CaBundleLookup::method();
  if (!method) return false;
  X509_LOOKUP* lookup = X509_STORE_add_lookup(store, method);
  return lookup && X509_LOOKUP_set_method_data(lookup, const_cast<CaBundleIndex*>(this)) == 1;
}

}  // namespace tavro::sys
