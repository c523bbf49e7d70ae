/*
 * Checks Go-style formatting by comparing finished strings: verbs, widths, quoting, and errors
 * built from a format. A verb that does not fit its argument puts a mark such as %!d(string=nope)
 * in the text and does not fail the call. The last test compares verb lists while compiling.
 */
#include "base/format.hpp"

#include <gtest/gtest.h>

#include "base/strings.hpp"

namespace tavro {
namespace {

TEST(Format, VerbsAndWidths) {
  struct Case {
    std::string got, want;
  };
  // The width counts the sign, so %05d of -42 gives -0042. 1.25 is exact in binary and lies
  // halfway, so it rounds to the even digit, 1.2.
  std::vector<Case> cases = {
      {format("%s and %d", "text", 42), "text and 42"},
      {format("%v|%v|%v", std::string("x"), -7, true), "x|-7|true"},
      {format("%3d%%", 5), "  5%"},
      {format("%-4s|", "ab"), "ab  |"},
      {format("%05d", -42), "-0042"},
      {format("%q", "a\"b\n"), "\"a\\\"b\\n\""},
      {format("%q", RuneArg{'x'}), "'x'"},
      {format("%v", std::vector<std::string>{"a", "b"}), "[a b]"},
      {format("%#q", std::vector<std::string>{"a", "b c"}), "[`a` `b c`]"},
      {format("%.1f", 1.25), "1.2"},
      {format("%x", std::string("\x01\xff")), "01ff"},
      {format("%w", newError("boom")), "boom"},
      {format("%d", "nope"), "%!d(string=nope)"},
      {format("%s %s", "one"), "one %!s(MISSING)"},
      {format("no verbs", 1), "no verbs%!(EXTRA int=1)"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Format, QuoteEscapesLikeGo) {
  struct Case {
    std::string in, want;
  };
  std::vector<Case> cases = {
      {"plain", "\"plain\""},
      {"\a\b\f\n\r\t\v\\", "\"\\a\\b\\f\\n\\r\\t\\v\\\\\""},
      {"\x01", "\"\\x01\""},
      {"\x7f", "\"\\x7f\""},
      {"bad\xff", "\"bad\\xff\""},
      {"héllo → ok", "\"héllo → ok\""},
      {"\u00a0", "\"\\u00a0\""},
      {"\u2028", "\"\\u2028\""},
      {"\xf3\xa0\x80\x81", "\"\\U000e0001\""},
  };
  for (const auto& c : cases) EXPECT_EQ(quote(c.in), c.want) << c.in;
  EXPECT_EQ(quoteRune('\''), "'\\''");
}

// %w keeps the cause for is() to find; %v copies just its text.
TEST(Format, ErrorfKeepsTheWrappedCause) {
  Error cause = newError("disk full");
  Error e = errorf("save %s: %w", "cfg", cause);
  EXPECT_EQ(e.text(), "save cfg: disk full");
  EXPECT_TRUE(e.is(cause));
  EXPECT_FALSE(errorf("save: %v", cause).is(cause));
}

TEST(Format, VerbListsCompareAtCompileTime) {
  // The text between verbs does not matter, their kind and order do; %% is not counted as a verb.
  static_assert(verbsOf("a %s b %d") == verbsOf("%s x %d"));
  static_assert(!(verbsOf("%s") == verbsOf("%d")));
  static_assert(verbsOf("100%% %3d").count == 1);
}

}  // namespace
}  // namespace tavro
