// SHA-256 in plain C++: the digest where the system offers no faster one, and the reference in tests.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace tavro {

class PortableSha256 {
 public:
  void update(const void* data, size_t n);
  // The 32 bytes of the digest; call once.
  std::array<unsigned char, 32> digest();

 private:
  void compress(const unsigned char* block);
  uint32_t h_[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                    0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::array<unsigned char, 64> block_{};
  size_t used_ = 0;
  uint64_t total_ = 0;
};

// Lower-case hexadecimal digits of `n` bytes.
std::string hexDigits(const unsigned char* bytes, size_t n);

// The portable digest of `data` as 64 hexadecimal digits.
std::string sha256Portable(const std::string& data);

}  // namespace tavro
