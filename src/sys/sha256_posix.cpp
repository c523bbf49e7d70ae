// SHA-256 through libcrypto, linked in with the transport's TLS (its digests use the processor's
// SHA extensions where they exist).
#include "sys/sha256.hpp"

#include <openssl/evp.h>

#include "base/sha256.hpp"

namespace tavro::sys {

struct Sha256::State {
  EVP_MD_CTX* ctx = nullptr;
  PortableSha256 portable;
  ~State() {
    if (ctx) EVP_MD_CTX_free(ctx);
  }
};

Sha256::Sha256() : s_(std::make_unique<State>()) {
  s_->ctx = EVP_MD_CTX_new();
  // A context that cannot be set up falls back to the portable digest from the first byte.
  if (s_->ctx && EVP_DigestInit_ex(s_->ctx, EVP_sha256(), nullptr) != 1) {
    EVP_MD_CTX_free(s_->ctx);
    s_->ctx = nullptr;
  }
}

Sha256::~Sha256() = default;

void Sha256::update(const void* data, size_t n) {
  if (s_->ctx)
    EVP_DigestUpdate(s_->ctx, data, n);
  else
    s_->portable.update(data, n);
}

std::string Sha256::hex() {
  if (!s_->ctx) {
    auto digest = s_->portable.digest();
    return hexDigits(digest.data(), digest.size());
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(s_->ctx, digest, &len);
  return hexDigits(digest, len);
}

}  // namespace tavro::sys
