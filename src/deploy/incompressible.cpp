#include "deploy/incompressible.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace tavro {
namespace {

// Below this order-0 entropy (bits per byte) the data is worth handing to the encoder: text and
// code sit between 4 and 6, compressed formats above 7.99.
constexpr double kIncompressibleEntropy = 7.99;
// Too little data says nothing about itself; the encoder's own cost is small there anyway.
constexpr size_t kSmallest = 64 << 10;

double entropyBitsPerByte(std::string_view data) {
  std::array<uint64_t, 256> counts{};
  for (unsigned char c : data) ++counts[c];
  double bits = 0;
  const double n = static_cast<double>(data.size());
  for (uint64_t count : counts) {
    if (count == 0) continue;
    const double p = static_cast<double>(count) / n;
    bits -= p * std::log2(p);
  }
  return bits;
}

uint64_t word(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// Whether some run of bytes at or after `dataStart` in `window` repeats an earlier one. Only the
// anchors are compared: the positions whose 8-byte word hashes to a value with its top 4 bits
// clear, about one in 16. An anchor is chosen by the bytes alone, so both copies of a repeat hold
// the same anchors, and a repeat of 64 bytes holds one in all but 2.5 % of cases, one of 128 in all
// but 0.04 %; a file that compresses repeats itself far more often than once. The table's slots
// hold the last anchor with that hash; a found one is compared in full to rule out a collision.
bool hasRepeats(std::string_view window, size_t dataStart) {
  if (window.size() < 16) return false;
  constexpr int kSlotBits = 17;
  constexpr uint32_t kEmpty = UINT32_MAX;
  // Kept from call to call: a fresh table costs more in page faults than filling this one.
  thread_local std::vector<uint32_t> table;
  table.assign(size_t{1} << kSlotBits, kEmpty);
  const char* base = window.data();
  for (size_t at = 0; at + 16 <= window.size(); ++at) {
    const uint64_t hash = word(base + at) * 0x9E3779B97F4A7C15ull;
    if ((hash >> 60) != 0) continue;  // not an anchor
    uint32_t& slot = table[(hash >> (60 - kSlotBits)) & ((uint64_t{1} << kSlotBits) - 1)];
    if (slot != kEmpty && at >= dataStart && std::memcmp(base + slot, base + at, 16) == 0) return true;
    slot = static_cast<uint32_t>(at);
  }
  return false;
}

}  // namespace

bool looksIncompressible(std::string_view window, size_t dataStart) {
  if (dataStart > window.size()) return false;
  const std::string_view data = window.substr(dataStart);
  if (data.size() < kSmallest) return false;
  if (entropyBitsPerByte(data) < kIncompressibleEntropy) return false;
  return !hasRepeats(window, dataStart);
}

void appendStoredBlocks(std::string& out, std::string_view data, bool final) {
  constexpr size_t kMaxStored = 65535;
  do {
    const size_t n = std::min(data.size(), kMaxStored);
    const bool last = final && n == data.size();
    out += static_cast<char>(last ? 1 : 0);  // BFINAL, BTYPE 00; the rest of the byte is padding
    out += static_cast<char>(n & 0xFF);
    out += static_cast<char>(n >> 8);
    out += static_cast<char>(~n & 0xFF);
    out += static_cast<char>((~n >> 8) & 0xFF);
    out.append(data.substr(0, n));
    data.remove_prefix(n);
  } while (!data.empty());
}

}  // namespace tavro
