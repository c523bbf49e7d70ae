/*
 * Writes a zip archive front to back into a sink, without seeking. Each entry takes begin, then
 * data calls with bytes already deflated, then end; finish comes once, after the last entry.
 * offset_ counts the bytes the sink has taken, and entries_ keeps what finish repeats in the
 * central directory.
 */
#include "base/zip_writer.hpp"

#include "base/strings.hpp"

namespace tavro {
namespace {

// Low byte first, as zip demands, whatever the machine's own byte order.
void u16(std::string& b, uint16_t v) {
  b += static_cast<char>(v & 0xFF);
  b += static_cast<char>(v >> 8);
}

void u32(std::string& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The extended-timestamp extra field: modification time only.
void timestampExtra(std::string& b) {
  u16(b, 0x5455);
  u16(b, 5);
  b += static_cast<char>(1);
  u32(b, ZipWriter::kModTime);
}

constexpr uint16_t kVersion20 = 20;
constexpr uint16_t kMadeByUnix20 = (3 << 8) | 20;
constexpr uint16_t kFlagDescriptor = 0x0008;
constexpr uint16_t kFlagUTF8 = 0x0800;
constexpr uint16_t kDeflate = 8;
// What timestampExtra writes: 2 + 2 + 1 + 4 bytes. Both must change together.
constexpr uint16_t kExtraSize = 9;

// The flag promises UTF-8, so a name with invalid bytes goes without it; plain ASCII does not need
// it.
bool needsUTF8Flag(const std::string& name) {
  if (!validUTF8(name)) return false;
  for (unsigned char c : name)
    if (c >= 0x80) return true;
  return false;
}

}  // namespace

Error ZipWriter::put(const std::string& bytes) {
  if (Error e = sink_(bytes.data(), bytes.size())) return e;
  offset_ += bytes.size();
  return {};
}

// Without Zip64 records, counts stop at 16 bits and sizes and offsets at 32: past them an archive
// would be silently wrong, so it is refused instead.
constexpr uint64_t kMax16 = 0xFFFF;
constexpr uint64_t kMax32 = 0xFFFFFFFF;

Error tooLargeForZip(const std::string& what) {
  return newError("zip: " + what + " needs Zip64 records, which this writer does not write");
}

Error ZipWriter::begin(const std::string& name, bool exec) {
  if (name.size() > kMax16) return tooLargeForZip("a name of " + std::to_string(name.size()) + " bytes");
  // 65535 entries still fit; the next one is refused before any of it is written.
  if (entries_.size() >= kMax16) return tooLargeForZip("more than 65535 entries");
  if (offset_ > kMax32) return tooLargeForZip("an entry past 4 GiB");
  Entry e{name,   static_cast<uint16_t>(kFlagDescriptor | (needsUTF8Flag(name) ? kFlagUTF8 : 0)),
          0,      0,
          0,      exec ? 0x81ED0000u : 0x81A40000u,
          offset_};
  std::string h;
  u32(h, 0x04034b50);
  u16(h, kVersion20);
  u16(h, e.flags);
  u16(h, kDeflate);
  u16(h, 0);  // time 00:00:00
  u16(h, kDosDate);
  u32(h, 0);  // crc, sizes: in the data descriptor
  u32(h, 0);
  u32(h, 0);
  u16(h, static_cast<uint16_t>(name.size()));
  u16(h, kExtraSize);
  h += name;
  timestampExtra(h);
  entries_.push_back(std::move(e));
  if (Error err = put(h)) return err;
  // Taken once the header is out, so that end can work out the compressed size from offset_.
  dataStart_ = offset_;
  return {};
}

Error ZipWriter::data(const char* bytes, size_t n) {
  if (Error e = sink_(bytes, n)) return e;
  offset_ += n;
  return {};
}

Error ZipWriter::end(uint32_t crc, uint64_t uncompressed) {
  // Needs an entry opened by begin, as back() on an empty list is undefined.
  Entry& e = entries_.back();
  e.crc = crc;
  e.compressed = offset_ - dataStart_;
  e.uncompressed = uncompressed;
  if (e.compressed > kMax32 || uncompressed > kMax32) return tooLargeForZip("an entry of 4 GiB or more");
  std::string d;
  u32(d, 0x08074b50);
  u32(d, crc);
  u32(d, static_cast<uint32_t>(e.compressed));
  u32(d, static_cast<uint32_t>(uncompressed));
  return put(d);
}

Error ZipWriter::finish() {
  const uint64_t start = offset_;
  std::string cd;
  for (const Entry& e : entries_) {
    u32(cd, 0x02014b50);
    u16(cd, kMadeByUnix20);
    u16(cd, kVersion20);
    u16(cd, e.flags);
    u16(cd, kDeflate);
    u16(cd, 0);
    u16(cd, kDosDate);
    u32(cd, e.crc);
    u32(cd, static_cast<uint32_t>(e.compressed));
    u32(cd, static_cast<uint32_t>(e.uncompressed));
    u16(cd, static_cast<uint16_t>(e.name.size()));
    u16(cd, kExtraSize);
    u16(cd, 0);  // comment
    u16(cd, 0);  // disk
    u16(cd, 0);  // internal attributes
    u32(cd, e.external);
    u32(cd, static_cast<uint32_t>(e.offset));
    cd += e.name;
    timestampExtra(cd);
    // Goes out in pieces of about 64 KiB, so the directory of a large archive does not pile up in
    // memory. put moves offset_ on, so offset_ - start still gives the whole size.
    if (cd.size() >= 1 << 16) {
      if (Error err = put(cd)) return err;
      cd.clear();
    }
  }
  if (Error err = put(cd)) return err;
  // The directory's size is known only once it is written, so the check comes this late.
  if (start > kMax32 || offset_ - start > kMax32) return tooLargeForZip("an archive of 4 GiB or more");
  std::string eocd;
  u32(eocd, 0x06054b50);
  u16(eocd, 0);
  u16(eocd, 0);
  // The count is written twice, for this disk and for the whole archive, which here are the same.
  u16(eocd, static_cast<uint16_t>(entries_.size()));
  u16(eocd, static_cast<uint16_t>(entries_.size()));
  u32(eocd, static_cast<uint32_t>(offset_ - start));
  u32(eocd, static_cast<uint32_t>(start));
  u16(eocd, 0);
  return put(eocd);
}

}  // namespace tavro
