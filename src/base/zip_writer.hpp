// A streaming zip writer with fixed times and modes: entries with data descriptors, deflate data
// supplied already compressed, no folder entries, no comment.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/error.hpp"

namespace tavro {

class ZipWriter {
 public:
  using Sink = std::function<Error(const char*, size_t)>;
  explicit ZipWriter(Sink sink) : sink_(std::move(sink)) {}

  // The local header of a deflated entry; the compressed data follows with data().
  Error begin(const std::string& name, bool exec);
  Error data(const char* bytes, size_t n);
  // The data descriptor, once all compressed bytes are written.
  Error end(uint32_t crc, uint64_t uncompressed);
  // The central directory and its end record.
  Error finish();
  uint64_t written() const { return offset_; }

  static constexpr uint16_t kDosDate = 0x2821;  // 2000-01-01
  static constexpr uint32_t kModTime = 946684800;

 private:
  struct Entry {
    std::string name;
    uint16_t flags;
    uint32_t crc;
    uint64_t compressed;
    uint64_t uncompressed;
    uint32_t external;
    uint64_t offset;
  };
  Error put(const std::string& bytes);
  Sink sink_;
  uint64_t offset_ = 0;
  std::vector<Entry> entries_;
  uint64_t dataStart_ = 0;
};

}  // namespace tavro
