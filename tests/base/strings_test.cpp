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

TEST(Excerpt, TrimsCutsAndShortens) {
  EXPECT_EQ(excerpt("  hello \r\nworld"), "hello ");  // trimmed first, then cut at the line end
  EXPECT_EQ(excerpt("\xff"), "");
  EXPECT_EQ(truncateText("héllo", 5), "héllo");
  EXPECT_EQ(truncateText("héllo!", 5), "héll…");
}

}  // namespace
}  // namespace tavro
