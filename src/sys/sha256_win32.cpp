// SHA-256 through the system's CNG (BCrypt), whose code uses the processor's SHA instructions.
#include "sys/sha256.hpp"

#include <windows.h>

#include <bcrypt.h>  // after windows.h, whose types it uses

#include "base/sha256.hpp"

namespace tavro::sys {

struct Sha256::State {
  BCRYPT_HASH_HANDLE hash = nullptr;
  PortableSha256 portable;
  ~State() {
    if (hash) BCryptDestroyHash(hash);
  }
};

namespace {

// The algorithm provider, opened once for the process; none when the system refuses it.
BCRYPT_ALG_HANDLE provider() {
  static BCRYPT_ALG_HANDLE alg = [] {
    BCRYPT_ALG_HANDLE h = nullptr;
    if (BCryptOpenAlgorithmProvider(&h, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0) return BCRYPT_ALG_HANDLE{};
    return h;
  }();
  return alg;
}

}  // namespace

Sha256::Sha256() : s_(std::make_unique<State>()) {
  // A failure falls back to the portable digest from the first byte.
  BCRYPT_ALG_HANDLE alg = provider();
  if (!alg || BCryptCreateHash(alg, &s_->hash, nullptr, 0, nullptr, 0, 0) != 0) s_->hash = nullptr;
}

Sha256::~Sha256() = default;

void Sha256::update(const void* data, size_t n) {
  if (!s_->hash) return s_->portable.update(data, n);
  const auto* p = static_cast<const unsigned char*>(data);
  while (n > 0) {
    ULONG take = n > 0x40000000 ? 0x40000000 : static_cast<ULONG>(n);
    BCryptHashData(s_->hash, const_cast<PUCHAR>(p), take, 0);
    p += take;
    n -= take;
  }
}

std::string Sha256::hex() {
  unsigned char digest[32];
  if (!s_->hash) {
    auto portable = s_->portable.digest();
    return hexDigits(portable.data(), portable.size());
  }
  BCryptFinishHash(s_->hash, digest, sizeof digest, 0);
  return hexDigits(digest, sizeof digest);
}

}  // namespace tavro::sys
