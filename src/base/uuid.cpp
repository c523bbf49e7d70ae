/*
 * Builds a UUID from 16 bytes of std::random_device, drawn four at a time, with no state kept
 * between calls.
 */
#include "base/uuid.hpp"

#include <array>
#include <random>

namespace tavro {

std::string newUUIDv4() {
  std::random_device source;
  std::array<unsigned char, 16> bytes{};
  for (size_t i = 0; i < bytes.size(); i += 4) {
    auto word = source();
    for (size_t k = 0; k < 4; ++k) bytes[i + k] = static_cast<unsigned char>(word >> (8 * k));
  }
  // The high half of byte 6 becomes 4, the version, and the top two bits of byte 8 become 10, the
  // variant; the other 122 bits stay random.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += hex[bytes[i] >> 4];
    out += hex[bytes[i] & 0xF];
  }
  return out;
}

}  // namespace tavro
