/*
 * Computes SHA-256 digests by one of two routes: libcrypto, looked up at run time, or the
 * `Portable` class here. Each `Sha256` settles its route when it is constructed, and a non-null
 * `ctx` in its `State` then steers `update`, `hex` and the clean-up. Data goes in through any
 * number of `update` calls, and one `hex` call ends the computation. `sha256Portable` skips the
 * lookup and goes straight to `Portable`.
 */
#include "base/sha256.hpp"

#include <dlfcn.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <mutex>

namespace tavro {
namespace {

// libcrypto, loaded on first use (linking it costs every start its relocations); its SHA-256 uses
// the processor's SHA instructions where there are some.
struct Crypto {
  // The library's own types appear as void pointers, since its headers are not included; the
  // signatures must match its C functions, because the casts from `dlsym` check nothing.
  void* (*newCtx)() = nullptr;
  void (*freeCtx)(void*) = nullptr;
  const void* (*sha256)() = nullptr;
  int (*init)(void*, const void*, void*) = nullptr;
  int (*update)(void*, const void*, size_t) = nullptr;
  int (*final)(void*, unsigned char*, unsigned int*) = nullptr;
};

// Gives the function table, or null when it can't be used. The lookup runs once even with several
// threads, and a failure is remembered too, so later calls don't try again.
const Crypto* crypto() {
  static Crypto c;
  static bool ok = false;
  static std::once_flag once;
  std::call_once(once, [] {
    // The handle is never closed, which keeps the stored function pointers valid until the process
    // ends.
    void* lib = dlopen("libcrypto.so.3", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return;
    c.newCtx = reinterpret_cast<void* (*)()>(dlsym(lib, "EVP_MD_CTX_new"));
    c.freeCtx = reinterpret_cast<void (*)(void*)>(dlsym(lib, "EVP_MD_CTX_free"));
    c.sha256 = reinterpret_cast<const void* (*)()>(dlsym(lib, "EVP_sha256"));
    c.init = reinterpret_cast<int (*)(void*, const void*, void*)>(dlsym(lib, "EVP_DigestInit_ex"));
    c.update = reinterpret_cast<int (*)(void*, const void*, size_t)>(dlsym(lib, "EVP_DigestUpdate"));
    c.final =
        reinterpret_cast<int (*)(void*, unsigned char*, unsigned int*)>(dlsym(lib, "EVP_DigestFinal_ex"));
    // One missing symbol rules out the whole table, so callers need to test only the table's
    // pointer.
    ok = c.newCtx && c.freeCtx && c.sha256 && c.init && c.update && c.final;
  });
  return ok ? &c : nullptr;
}

// The plain implementation, for machines without libcrypto.
class Portable {
 public:
  // Gathers input into 64-byte blocks and compresses each as it fills. With 60 bytes waiting and
  // 10 arriving, 4 complete the block and 6 start the next.
  void update(const unsigned char* p, size_t n) {
    total_ += n;
    while (n > 0) {
      size_t take = std::min(n, size_t{64} - used_);
      std::memcpy(block_.data() + used_, p, take);
      used_ += take;
      p += take;
      n -= take;
      if (used_ == 64) {
        compress(block_.data());
        used_ = 0;
      }
    }
  }
  void final(unsigned char out[32]) {
    // Taken before the padding, because the `update` calls below raise `total_` as well.
    uint64_t bits = total_ * 8;
    unsigned char pad = 0x80;
    update(&pad, 1);
    // Zeros run up to byte 56, leaving 8 for the length. If the 0x80 lands past that point, they
    // fill this block and go on into another.
    unsigned char zero = 0;
    while (used_ != 56) update(&zero, 1);
    unsigned char len[8];
    for (int i = 0; i < 8; ++i) len[i] = static_cast<unsigned char>(bits >> (56 - 8 * i));
    // These 8 bytes fill the block exactly, so the last compression has run before `h_` is read.
    update(len, 8);
    for (int i = 0; i < 8; ++i)
      for (int k = 0; k < 4; ++k) out[4 * i + k] = static_cast<unsigned char>(h_[i] >> (24 - 8 * k));
  }

 private:
  // `n` must lie between 1 and 31: with 0 the left shift would be by 32, which is undefined.
  static uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
  void compress(const unsigned char* b) {
    static const uint32_t k[64] = {
        0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
        0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
        0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
        0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
        0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
        0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
        0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
        0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
    uint32_t w[64];
    // Words are read big-endian. The high bytes are widened to unsigned first, since a byte
    // promoted to int could overflow when shifted by 24.
    for (int i = 0; i < 16; ++i)
      w[i] = uint32_t{b[4 * i]} << 24 | uint32_t{b[4 * i + 1]} << 16 | uint32_t{b[4 * i + 2]} << 8 |
             b[4 * i + 3];
    for (int i = 16; i < 64; ++i) {
      uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
      uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = h_[0], b2 = h_[1], c = h_[2], d = h_[3], e = h_[4], f = h_[5], g = h_[6], h = h_[7];
    for (int i = 0; i < 64; ++i) {
      uint32_t t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + k[i] + w[i];
      uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b2) ^ (a & c) ^ (b2 & c));
      // The order matters: each variable takes its neighbour's old value before that neighbour is
      // overwritten.
      h = g, g = f, f = e, e = d + t1, d = c, c = b2, b2 = a, a = t1 + t2;
    }
    // Adding to the old state, not replacing it, chains this block to the ones before.
    h_[0] += a, h_[1] += b2, h_[2] += c, h_[3] += d, h_[4] += e, h_[5] += f, h_[6] += g, h_[7] += h;
  }
  uint32_t h_[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                    0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::array<unsigned char, 64> block_{};
  // Bytes waiting in `block_`; below 64 whenever `update` returns.
  size_t used_ = 0;
  uint64_t total_ = 0;
};

}  // namespace

struct Sha256::State {
  const Crypto* c = crypto();
  void* ctx = nullptr;
  Portable portable;
  ~State() {
    // `ctx` is set only when `c` is non-null, so `c` needs no test of its own.
    if (ctx) c->freeCtx(ctx);
  }
};

Sha256::Sha256() : s_(std::make_unique<State>()) {
  if (s_->c) {
    s_->ctx = s_->c->newCtx();
    s_->c->init(s_->ctx, s_->c->sha256(), nullptr);
  }
}
// Defined here because destroying `State` through its smart pointer needs the complete type.
Sha256::~Sha256() = default;

void Sha256::update(const void* data, size_t n) {
  if (s_->ctx)
    s_->c->update(s_->ctx, data, n);
  else
    s_->portable.update(static_cast<const unsigned char*>(data), n);
}

std::string Sha256::hex() {
  unsigned char digest[64];
  // Preset because `Portable` reports no length; libcrypto writes its own.
  unsigned int len = 32;
  if (s_->ctx)
    s_->c->final(s_->ctx, digest, &len);
  else
    s_->portable.final(digest);
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < len; ++i) {
    out += digits[digest[i] >> 4];
    out += digits[digest[i] & 0xF];
  }
  return out;
}

// For tests: the digest the plain implementation gives.
std::string sha256Portable(const std::string& data) {
  Portable p;
  p.update(reinterpret_cast<const unsigned char*>(data.data()), data.size());
  unsigned char digest[32];
  p.final(digest);
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char d : digest) out += digits[d >> 4], out += digits[d & 0xF];
  return out;
}

}  // namespace tavro
