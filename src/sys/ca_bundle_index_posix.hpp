// A CA bundle indexed by subject, so that a TLS handshake decodes only the certificates its
// verification asks for. Handing the whole bundle to OpenSSL decodes each of its certificates
// (some 145 on a desktop system, 60 ms of CPU in OpenSSL 3) at every run, to use one or two.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/context.hpp"

struct x509_store_st;

namespace tavro::sys {

class CaBundleIndex {
 public:
  // The bundle at `path` read and indexed, or null when it holds anything this index does not read
  // exactly as OpenSSL would (a block other than a plain certificate, a certificate that does not
  // parse, no certificate at all): the caller then hands the file to OpenSSL as before.
  static std::shared_ptr<const CaBundleIndex> read(const std::string& path, const Context& ctx);
  // The same from the bundle's text.
  static std::shared_ptr<const CaBundleIndex> fromText(const std::string& pem);

  // Adds a lookup over this index to `store`: when verification asks for the certificates of a
  // subject, those of the bundle with that subject are decoded and added to the store, as OpenSSL's
  // own lookup in a hashed folder does. The index must outlive the store.
  bool attachTo(x509_store_st* store) const;

  size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    unsigned long subjectHash;  // OpenSSL's hash of the canonical subject, as a hashed folder names it
    std::string der;
  };
  friend struct CaBundleLookup;  // the OpenSSL lookup method reads the entries
  std::vector<Entry> entries_;
};

}  // namespace tavro::sys
