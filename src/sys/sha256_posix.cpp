// SHA-256 through libcrypto, loaded on first use (linking it would cost every start its relocations).
#include "sys/sha256.hpp"

#include <dlfcn.h>

#include <mutex>

#include "base/sha256.hpp"

namespace tavro::sys {
namespace {

struct Crypto {
  void* (*newCtx)() = nullptr;
  void (*freeCtx)(void*) = nullptr;
  const void* (*sha256)() = nullptr;
  int (*init)(void*, const void*, void*) = nullptr;
  int (*update)(void*, const void*, size_t) = nullptr;
  int (*final)(void*, unsigned char*, unsigned int*) = nullptr;
};

const Crypto* crypto() {
  static Crypto c;
  static bool ok = false;
  static std::once_flag once;
  std::call_once(once, [] {
    void* lib = dlopen("libcrypto.so.3", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return;
    c.newCtx = reinterpret_cast<void* (*)()>(dlsym(lib, "EVP_MD_CTX_new"));
    c.freeCtx = reinterpret_cast<void (*)(void*)>(dlsym(lib, "EVP_MD_CTX_free"));
    c.sha256 = reinterpret_cast<const void* (*)()>(dlsym(lib, "EVP_sha256"));
    c.init = reinterpret_cast<int (*)(void*, const void*, void*)>(dlsym(lib, "EVP_DigestInit_ex"));
    c.update = reinterpret_cast<int (*)(void*, const void*, size_t)>(dlsym(lib, "EVP_DigestUpdate"));
    c.final =
        reinterpret_cast<int (*)(void*, unsigned char*, unsigned int*)>(dlsym(lib, "EVP_DigestFinal_ex"));
    ok = c.newCtx && c.freeCtx && c.sha256 && c.init && c.update && c.final;
  });
  return ok ? &c : nullptr;
}

}  // namespace

struct Sha256::State {
  const Crypto* c = crypto();
  void* ctx = nullptr;
  PortableSha256 portable;
  ~State() {
    if (ctx) c->freeCtx(ctx);
  }
};

Sha256::Sha256() : s_(std::make_unique<State>()) {
  if (!s_->c) return;
  s_->ctx = s_->c->newCtx();
  // A context that cannot be set up falls back to the portable digest from the first byte.
  if (s_->ctx && s_->c->init(s_->ctx, s_->c->sha256(), nullptr) != 1) {
    s_->c->freeCtx(s_->ctx);
    s_->ctx = nullptr;
  }
}

Sha256::~Sha256() = default;

void Sha256::update(const void* data, size_t n) {
  if (s_->ctx)
    s_->c->update(s_->ctx, data, n);
  else
    s_->portable.update(data, n);
}

std::string Sha256::hex() {
  if (!s_->ctx) {
    auto digest = s_->portable.digest();
    return hexDigits(digest.data(), digest.size());
  }
  unsigned char digest[64];
  unsigned int len = 32;
  s_->c->final(s_->ctx, digest, &len);
  return hexDigits(digest, len);
}

}  // namespace tavro::sys
