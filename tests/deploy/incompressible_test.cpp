#include "deploy/incompressible.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>

namespace tavro {
namespace {

std::string randomBytes(size_t n, unsigned seed) {
  std::mt19937_64 r(seed);
  std::string out(n, '\0');
  for (auto& c : out) c = static_cast<char>(r());
  return out;
}

std::string text(size_t n) {
  std::string out;
  for (int i = 0; out.size() < n; ++i) out += "line " + std::to_string(i * 7919 % 1000) + " of some text\n";
  out.resize(n);
  return out;
}

// The raw deflate stream inflated, or "<error>".
std::string inflateRaw(const std::string& stream) {
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return "<error>";
  std::string out(1 << 16, '\0'), all;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
  z.avail_in = static_cast<uInt>(stream.size());
  int rc;
  do {
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    rc = inflate(&z, Z_NO_FLUSH);
    all.append(out.data(), out.size() - z.avail_out);
  } while (rc == Z_OK);
  const bool whole = rc == Z_STREAM_END && z.avail_in == 0;
  inflateEnd(&z);
  return whole ? all : "<error>";
}

TEST(Incompressible, OnlyEvenlySpreadBytesThatDoNotRepeat) {
  const std::string noise = randomBytes(1 << 20, 1);
  const std::string block = randomBytes(16 << 10, 2);
  std::string repeated;
  while (repeated.size() < (1 << 20)) repeated += block;
  struct Case {
    const char* name;
    std::string window;
    size_t dataStart;
    bool incompressible;
  } cases[] = {
      {"random bytes", noise, 0, true},
      {"random bytes after a random window", randomBytes(32 << 10, 3) + noise, 32 << 10, true},
      {"text", text(1 << 20), 0, false},
      {"a random block repeated", repeated, 0, false},
      {"random bytes that repeat the window before them", repeated.substr(0, 128 << 10), 16 << 10, false},
      {"random bytes with one 200-byte repeat",
       noise.substr(0, 500000) + noise.substr(1000, 200) + noise.substr(500000), 0, false},
      {"too little to tell", randomBytes(60 << 10, 4), 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(looksIncompressible(c.window, c.dataStart), c.incompressible);
  }
}

// Stored blocks join other deflate output into one stream: pieces of it, the last one final.
TEST(Incompressible, StoredBlocksInflateToTheirBytes) {
  for (size_t size : {size_t{0}, size_t{1}, size_t{65535}, size_t{65536}, size_t{200000}}) {
    SCOPED_TRACE(size);
    const std::string data = randomBytes(size, 5);
    std::string whole;
    appendStoredBlocks(whole, data, true);
    EXPECT_EQ(inflateRaw(whole), data);
    std::string pieces;
    appendStoredBlocks(pieces, std::string_view(data).substr(0, size / 2), false);
    appendStoredBlocks(pieces, std::string_view(data).substr(size / 2), true);
    EXPECT_EQ(inflateRaw(pieces), data);
  }
}

}  // namespace
}  // namespace tavro
