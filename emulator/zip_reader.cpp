/*
 * Reads a zip held whole in memory, starting from its central directory. zipEntries finds the end
 * record and walks the directory into entries; zipContent takes one of them with the same bytes
 * and follows it to its data. le16 and le32 check no bounds, so callers compare offsets with the
 * size first.
 */
#include "emulator/zip_reader.hpp"

#include <zlib.h>

namespace tavro::emulator {
namespace {

uint32_t le32(const std::string& b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + i]);
  return v;
}

uint16_t le16(const std::string& b, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1])
                                                                       << 8);
}

std::optional<std::string> inflateRaw(const char* data, size_t size, uint64_t expected) {
  std::string out(expected, '\0');
  z_stream z{};
  // Negative window bits select raw deflate, as zip entries carry no zlib header.
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return std::nullopt;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
  z.avail_in = static_cast<uInt>(size);
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  int rc = inflate(&z, Z_FINISH);
  // The buffer has exactly the declared size, so content that is longer or shorter than declared
  // is refused.
  bool whole = rc == Z_STREAM_END && z.total_out == expected;
  inflateEnd(&z);
  if (!whole) return std::nullopt;
  return out;
}

}  // namespace

std::optional<std::vector<ZipEntry>> zipEntries(const std::string& b) {
  if (b.size() < 22) return std::nullopt;
  size_t eocd = std::string::npos;
  // Searches backwards, as a comment of up to 65535 bytes may follow the 22-byte end record. With
  // 100 bytes the first position tried is 78.
  for (size_t i = b.size() - 22 + 1; i-- > 0 && b.size() - i <= 22 + 65535;) {
    if (le32(b, i) == 0x06054b50) {
      eocd = i;
      break;
    }
  }
  if (eocd == std::string::npos) return std::nullopt;
  size_t count = le16(b, eocd + 10), at = le32(b, eocd + 16);
  std::vector<ZipEntry> entries;
  for (size_t i = 0; i < count; ++i) {
    if (at + 46 > b.size() || le32(b, at) != 0x02014b50) return std::nullopt;
    size_t n = le16(b, at + 28), x = le16(b, at + 30), c = le16(b, at + 32);
    if (at + 46 + n > b.size()) return std::nullopt;
    entries.push_back(
        {b.substr(at + 46, n), le16(b, at + 10), le32(b, at + 20), le32(b, at + 24), le32(b, at + 42)});
    at += 46 + n + x + c;
  }
  return entries;
}

std::optional<std::string> zipContent(const std::string& b, const ZipEntry& e, uint64_t limit) {
  if (e.size > limit || e.localHeader + 30 > b.size() || le32(b, e.localHeader) != 0x04034b50)
    return std::nullopt;
  // The local header's own name and extra lengths are used, since its extra field may differ from
  // the directory's.
  uint64_t start = e.localHeader + 30 + le16(b, e.localHeader + 26) + le16(b, e.localHeader + 28);
  // Subtracting after the first test avoids a sum that could wrap.
  if (start > b.size() || e.compressedSize > b.size() - start) return std::nullopt;
  if (e.method == 0) {
    if (e.compressedSize != e.size) return std::nullopt;
    return b.substr(start, e.size);
  }
  if (e.method != 8) return std::nullopt;
  return inflateRaw(b.data() + start, e.compressedSize, e.size);
}

}  // namespace tavro::emulator
