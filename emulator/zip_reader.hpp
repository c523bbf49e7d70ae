// Reading an uploaded zip as the platform does: the entries of its central directory, and the
// content of a small entry (stored or deflated).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavro::emulator {

struct ZipEntry {
  std::string name;
  uint16_t method = 0;  // 0 stored, 8 deflated
  uint64_t compressedSize = 0;
  uint64_t size = 0;
  uint64_t localHeader = 0;
};

// The entries, in directory order; nothing when the bytes are not a readable zip.
std::optional<std::vector<ZipEntry>> zipEntries(const std::string& zip);

// The content of one entry when it is at most `limit` bytes and reads cleanly.
std::optional<std::string> zipContent(const std::string& zip, const ZipEntry& entry, uint64_t limit);

}  // namespace tavro::emulator
