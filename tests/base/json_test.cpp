/*
 * Checks the JSON writer's exact layout and escapes, and how the two parsers answer bad or very
 * deep input. The writer is compared with full strings, the parsers by their error text.
 */
#include "base/json.hpp"

#include <gtest/gtest.h>

namespace tavro {
namespace {

TEST(JsonWriter, IndentsAndEscapesLikeTheGoEncoder) {
  Json doc = Json::object();
  doc["url"] = "https://x.test/?a=1&b=<2>";
  doc["ctl"] = std::string("\b\f\n\x01\u2028");
  doc["list"] = Json::array({1, "two"});
  doc["empty"] = Json::object();
  doc["none"] = Json::array();
  doc["bad"] = std::string("a\xffz");
  EXPECT_EQ(writeJSON(doc),
            "{\n"
            "  \"url\": \"https://x.test/?a=1&b=<2>\",\n"
            "  \"ctl\": \"\\u0008\\u000c\\n\\u0001\\u2028\",\n"
            "  \"list\": [\n"
            "    1,\n"
            "    \"two\"\n"
            "  ],\n"
            "  \"empty\": {},\n"
            "  \"none\": [],\n"
            "  \"bad\": \"a\\ufffdz\"\n"
            "}");
  // The second option turns on escapes for <, > and &, which stay as they are by default.
  EXPECT_EQ(writeJSON(Json("a<b>&c"), {2, true}), "\"a\\u003cb\\u003e\\u0026c\"");
}

TEST(JsonReader, ReportsTheParserMessageWithoutTheLibraryPrefix) {
  auto r = parseJSON("{nope");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().text().starts_with("parse error at line 1, column 3: syntax error"))
      << r.error().text();
  EXPECT_TRUE(parseJSON(" {\"a\": 1} "));
}

TEST(JsonReader, RefusesDocumentsNestedPastTheLimit) {
  auto nested = [](int depth, char open, char close) {
    return std::string(static_cast<size_t>(depth), open) + std::string(static_cast<size_t>(depth), close);
  };
  EXPECT_TRUE(parseJSON(nested(kMaxJSONDepth, '[', ']')));
  EXPECT_TRUE(parseFirstJSON(nested(kMaxJSONDepth, '[', ']') + " trailing"));
  std::string objects;
  // 300 levels exceed the limit of 256 with objects, as the first input does with arrays.
  for (int i = 0; i < 300; ++i) objects += "{\"a\":";
  // The eight million brackets are never closed, yet the depth error must win: the parser has to
  // stop at the limit, not read on to the missing end.
  for (const std::string& deep : {nested(kMaxJSONDepth + 1, '[', ']'), std::string(8 << 20, '['), objects}) {
    for (auto parse : {parseJSON, parseFirstJSON}) {
      auto r = parse(deep);
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().text(), "JSON nested deeper than 256 levels");
    }
  }
}

}  // namespace
}  // namespace tavro
