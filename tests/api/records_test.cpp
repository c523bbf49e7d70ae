/*
 * Sends API records through JSON and back and compares the text exactly, so key order, left-out
 * keys and error wording are checked together. A record goes through toJSON and then writeJSON; in
 * the round trips, parse and fromJSON come first, and a failure there becomes the result. The time
 * tests do the same with RFC 3339 text, by way of parseRFC3339 and formatRFC3339.
 */
#include "api/records.hpp"

#include <gtest/gtest.h>

#include "base/time.hpp"

namespace tavro::api {
namespace {

// Takes the parsed value without looking for an error, so the text must be valid JSON. The
// failures under test come from fromJSON, a step later.
Json parse(const std::string& text) {
  return *parseJSON(text);
}

// A failure comes back as text starting with "error: ", so one table column can hold either
// outcome. The value starts out empty and a missing key leaves its field so: {} read as EnvResult
// is written as {"vars":null}.
template <class T>
std::string roundTrip(const std::string& text) {
  T value{};
  Error e = fromJSON(value, parse(text));
  if (e) return "error: " + e.text();
  // Indent 0 puts everything on one line.
  return writeJSON(toJSON(value), {0, false});
}

// Unset fields are still written: empty strings, zero numbers, false, and the zero time as year 1.
// Leaving one out of App's output would break this string.
TEST(Records, WriteInFieldOrderAndOmitOnlyMarkedFields) {
  App app;
  app.ID = "a1";
  app.Name = "web";
  EXPECT_EQ(
      writeJSON(toJSON(app), {0, false}),
      R"({"id":"a1","org_id":"","project_id":"","name":"web","source_type":"","auto_deploy":false,)"
      R"("root_dir":"","build_command":"","start_command":"","port":0,"health_path":"","hostname":"",)"
      R"("url":"","size":"","cpu_millis":0,"memory_mb":0,"min_instances":0,"max_instances":0,"status":"",)"
      R"("framework":"","created_at":"0001-01-01T00:00:00Z","updated_at":"0001-01-01T00:00:00Z"})");
}

TEST(Records, RoundTripsKeepWhatTheServerSent) {
  struct Case {
    std::string name, in, out;
    std::function<std::string(const std::string&)> run;
  };
  // Two rows sit just past a limit. 2147483648 is one more than an int32 holds, so it must fail
  // and not wrap to a negative port. 9007199254740993 is 2^53 + 1, which a double would round to
  // ...992, so it shows that ids are read as integers. The config rows keep "b" before "a", so the
  // order of keys inside a carried value survives as well.
  std::vector<Case> cases = {
      {"null and empty lists stay apart", R"({"vars":null})", R"({"vars":null})", roundTrip<EnvResult>},
      {"empty list", R"({"vars":[]})", R"({"vars":[]})", roundTrip<EnvResult>},
      {"missing list is null", R"({})", R"({"vars":null})", roundTrip<EnvResult>},
      {"JSON values carried",
       R"({"id":"d","config":{"b":[1,{"z":null}],"a":"x"},"created_at":"2024-03-05T14:07:00.5+07:00"})",
       R"({"id":"d","app_id":"","status":"","trigger":"","config":{"b":[1,{"z":null}],"a":"x"},"created_at":"2024-03-05T14:07:00.5+07:00"})",
       roundTrip<Deployment>},
      {"explicit null JSON value kept", R"({"config":null})",
       R"({"id":"","app_id":"","status":"","trigger":"","config":null,"created_at":"0001-01-01T00:00:00Z"})",
       roundTrip<Deployment>},
      {"nested record or none",
       R"({"id":"d","error":{"code":"x","message":"m"},"started_at":"2024-01-01T00:00:00Z"})",
       R"({"id":"d","app_id":"","status":"","trigger":"","error":{"code":"x","message":"m"},"created_at":"0001-01-01T00:00:00Z","started_at":"2024-01-01T00:00:00Z"})",
       roundTrip<Deployment>},
      {"unknown keys and null scalars ignored", R"({"key":"A","value":null,"extra":1,"is_secret":true})",
       R"({"key":"A","value":"","is_secret":true,"source":"","updated_at":"0001-01-01T00:00:00Z"})",
       roundTrip<EnvVar>},
      {"32-bit range checked", R"({"port":2147483648})",
       "error: json: cannot unmarshal number 2147483648 into field port of type int32", roundTrip<App>},
      {"fractions are not integers", R"({"size_bytes":1.5})",
       "error: json: cannot unmarshal number 1.5 into field size_bytes of type int64",
       roundTrip<UploadResult>},
      {"wrong type", R"({"name":5})", "error: json: cannot unmarshal number 5 into field name of type string",
       roundTrip<App>},
      {"a nested record names its own key", R"({"user":[]})",
       "error: json: cannot unmarshal array into field user of type object", roundTrip<Me>},
      {"bad time", R"({"created_at":"yesterday"})", "error: parsing time \"yesterday\": not an RFC 3339 time",
       roundTrip<Org>},
      {"64-bit integers", R"({"id":9007199254740993,"account_login":"x","suspended":true})",
       R"({"id":9007199254740993,"account_login":"x","account_type":"","suspended":true,"created_at":"0001-01-01T00:00:00Z"})",
       roundTrip<GitHubInstallation>},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.run(c.in), c.out);
  }
}

// The app's own keys come first and the detail keys follow at the same level, with no nested "app"
// object.
TEST(Records, AppDetailIsOneFlatObject) {
  AppDetail d;
  d.ID = "a1";
  d.ProjectName = "p";
  // Set to an empty list so that it prints as [], while domains stays unset and prints as null.
  d.DatabaseIDs = std::vector<std::string>{};
  std::string out = writeJSON(toJSON(d), {0, false});
  EXPECT_TRUE(out.starts_with(R"({"id":"a1","org_id":"")")) << out;
  EXPECT_TRUE(out.ends_with(
      R"("updated_at":"0001-01-01T00:00:00Z","project_name":"p","domains":null,"database_ids":[]})"))
      << out;
}

// Whether an empty value is dropped depends on the field, not on its type: a false "apply" is
// sent, while the false flag of AddDomainInput is left out, as is the empty list of
// CreateDatabaseInput.
TEST(Records, RequestBodies) {
  EXPECT_EQ(writeJSON(toJSON(SetEnvInput{std::vector<EnvInput>{{"A", "1"}}, false}), {0, false}),
            R"({"vars":[{"key":"A","value":"1"}],"apply":false})");
  EXPECT_EQ(writeJSON(toJSON(CreateDatabaseInput{"db", std::vector<std::string>{}}), {0, false}),
            R"({"name":"db"})");
  EXPECT_EQ(writeJSON(toJSON(DeployInput{}), {0, false}), "{}");
  EXPECT_EQ(writeJSON(toJSON(AddDomainInput{"x.test", false}), {0, false}), R"({"hostname":"x.test"})");
}

TEST(Time, ReadsAndWritesRFC3339) {
  struct Case {
    std::string in, out;
  };
  // The offset is kept as given, trailing zeros of a fraction are cut (.120000 becomes .12), and
  // +00:00 is written as Z.
  std::vector<Case> cases = {
      {"2024-03-05T14:07:00Z", "2024-03-05T14:07:00Z"},
      {"2024-03-05T14:07:00.120000Z", "2024-03-05T14:07:00.12Z"},
      {"2024-03-05T14:07:00.123456789-05:30", "2024-03-05T14:07:00.123456789-05:30"},
      {"1969-12-31T23:59:59Z", "1969-12-31T23:59:59Z"},
      {"2024-02-29T00:00:00+00:00", "2024-02-29T00:00:00Z"},
  };
  for (const auto& c : cases) {
    auto t = parseRFC3339(c.in);
    // Stops here on a failed parse, because the next line dereferences the result.
    ASSERT_TRUE(t) << c.in;
    EXPECT_EQ(formatRFC3339(*t), c.out);
  }
  // 14:07 at +07:00 is 07:07 in UTC, so both give the same second.
  EXPECT_EQ(parseRFC3339("2024-03-05T14:07:00+07:00")->unixSeconds(),
            parseRFC3339("2024-03-05T07:07:00Z")->unixSeconds());
  // In turn: a day February lacks, a blank in place of T, no zone, a dot without digits, and month
  // 13.
  for (const char* bad : {"2024-02-30T00:00:00Z", "2024-03-05 14:07:00Z", "2024-03-05T14:07:00",
                          "2024-03-05T14:07:00.Z", "2024-13-01T00:00:00Z"})
    EXPECT_FALSE(parseRFC3339(bad)) << bad;
}

}  // namespace
}  // namespace tavro::api
