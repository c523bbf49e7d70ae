#include "base/strings.hpp"

#include <gtest/gtest.h>

#include "base/columns.hpp"

namespace tavro {
namespace {

TEST(Strings, TrimSpaceRemovesUnicodeBlanksButKeepsInvalidBytes) {
  EXPECT_EQ(trimSpace("  \t EN \r\n"), "EN");
  EXPECT_EQ(trimSpace("\u00a0\u3000x\u2003"), "x");
  EXPECT_EQ(trimSpace(" \xff "), "\xff");
  EXPECT_EQ(trimSpace("   "), "");
}

TEST(Strings, RuneCountAndValidity) {
  EXPECT_EQ(runeCount("→ab"), 3u);
  EXPECT_EQ(runeCount("\xff\xfe"), 2u);
  EXPECT_TRUE(validUTF8("héllo"));
  EXPECT_FALSE(validUTF8("\xc0\x80"));
  EXPECT_FALSE(validUTF8("\xed\xa0\x80"));  // a surrogate
  EXPECT_EQ(toValidUTF8("a\xffz"), "a\uFFFDz");
}

TEST(Strings, EditDistance) {
  EXPECT_EQ(editDistance("lgos", "logs"), 2);
  EXPECT_EQ(editDistance("", "abc"), 3);
  EXPECT_EQ(editDistance("deploy", "deploy"), 0);
  EXPECT_EQ(editDistance("xyzzy", "db"), 5);
}

TEST(Columns, AlignsByCharactersWithTwoBlanks) {
  EXPECT_EQ(alignColumns("NAME\tSTATUS\nàpp→\tlive\nx\t-\n"),
            "NAME  STATUS\n"
            "àpp→  live\n"
            "x     -\n");
}

TEST(Columns, ALineWithoutTabsEndsTheColumnBlock) {
  EXPECT_EQ(alignColumns("a\tb\nlonger-line\nccc\td\n"), "a  b\nlonger-line\nccc  d\n");
}

TEST(Columns, LastPieceIsWrittenUnchanged) {
  EXPECT_EQ(alignColumns("a\tb  \nabc\tc\n"), "a    b  \nabc  c\n");
}

}  // namespace
}  // namespace tavro

#include "base/sha256.hpp"

namespace tavro {
namespace {

TEST(Sha256, LibraryAndPlainImplementationAgree) {
  struct Case {
    std::string data, want;
  };
  std::vector<Case> cases = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {std::string(1000, 'a'), "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3"},
  };
  for (const auto& c : cases) {
    Sha256 h;
    h.update(c.data.data(), c.data.size());
    EXPECT_EQ(h.hex(), c.want);
    EXPECT_EQ(sha256Portable(c.data), c.want);
  }
}

}  // namespace
}  // namespace tavro
