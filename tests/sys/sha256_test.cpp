/*
 * Holds the streaming sys::Sha256 and the one-shot sha256Portable to the same fixed hex digests,
 * so neither can drift from the other.
 */
#include "sys/sha256.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/sha256.hpp"

namespace tavro {
namespace {

TEST(Sha256, SystemAndPortableDigestsAgree) {
  struct Case {
    std::string data, want;
  };
  std::vector<Case> cases = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {std::string(1000, 'a'), "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3"},
  };
  for (const auto& c : cases) {
    sys::Sha256 h;
    // In two pieces: the digest runs over the bytes as they go by.
    h.update(c.data.data(), c.data.size() / 3);
    // The cut is at a third, rounded down: "abc" goes in as "a" and "bc", 1000 bytes as 333 and
    // 667.
    h.update(c.data.data() + c.data.size() / 3, c.data.size() - c.data.size() / 3);
    EXPECT_EQ(h.hex(), c.want);
    EXPECT_EQ(sha256Portable(c.data), c.want);
  }
}

}  // namespace
}  // namespace tavro
