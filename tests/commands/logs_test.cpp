#include "commands/logs.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "frame/errors.hpp"
#include "support/api_env.hpp"
#include "support/time_zone.hpp"

namespace tavro {
namespace {

using testing::Answer;
using testing::ApiEnv;

const std::string kWeb = "33333333-3333-4333-8333-333333333333";
const std::string kLogs = "/v1/apps/" + kWeb + "/logs";

// A fixed zone without daylight saving that needs no zone database: UTC+7.
class InJakarta : public ::testing::Test {
 protected:
  void SetUp() override { testing::ScopedTimeZone::set("WIB-7"); }
  void TearDown() override { testing::ScopedTimeZone::unset(); }
};

TEST_F(InJakarta, SinceReadsDaysDurationsAndPointsInTime) {
  const int64_t now = 1765000000;
  struct Case {
    std::string value;
    std::string want;  // RFC 3339 in UTC, or the error text
  };
  auto ago = [&](int64_t seconds) { return formatRFC3339(Time::fromUnix(now - seconds)); };
  std::vector<Case> cases = {
      {"2d", ago(2 * 86400)},
      {" +1d ", ago(86400)},
      {"90m", ago(90 * 60)},
      {"1h30m", ago(90 * 60)},
      {"1.5h", ago(90 * 60)},
      {"0", ago(0)},
      {"0d", ago(0)},
      {"2026-12-07", "2026-12-06T17:00:00Z"},  // local midnight
      {"2026-12-07 10:00", "2026-12-07T03:00:00Z"},
      {"2026-12-07T10:00:00", "2026-12-07T03:00:00Z"},
      {"2026-12-07T10:00:00+07:00", "2026-12-07T03:00:00Z"},
      {"2030-01-01T00:00:00Z", "2030-01-01T00:00:00Z"},  // the future is sent as it is
      {" yesterday ", "invalid --since: yesterday (examples: 30m, 2h, 1d, 2026-12-07)"},
      {"-1h", "invalid --since: -1h (examples: 30m, 2h, 1d, 2026-12-07)"},
      {"1.5d", "invalid --since: 1.5d (examples: 30m, 2h, 1d, 2026-12-07)"},
      {"2026-02-30", "invalid --since: 2026-02-30 (examples: 30m, 2h, 1d, 2026-12-07)"},
      {"2026-12-07T10:00", "invalid --since: 2026-12-07T10:00 (examples: 30m, 2h, 1d, 2026-12-07)"},
      {"99999999999d", "invalid --since: 99999999999d (examples: 30m, 2h, 1d, 2026-12-07)"},
  };
  for (const auto& c : cases) {
    auto got = parseSince(c.value, now);
    if (got) {
      EXPECT_EQ(formatRFC3339(Time::fromUnix(got->unixSeconds())), c.want) << c.value;
    } else {
      EXPECT_EQ(formatError(got.error(), Language::English), "Error: " + c.want + "\n") << c.value;
    }
  }
}

std::string logLine(const std::string& time, const std::string& message, const std::string& pod = "") {
  std::string json = R"({"time":")" + time + R"(","message":")" + message + "\"";
  if (!pod.empty()) json += R"(,"pod":")" + pod + R"(","stream":"stdout")";
  return json + "}";
}

class LogsTest : public InJakarta {
 protected:
  void SetUp() override {
    InJakarta::SetUp();
    t.signIn();
    t.env.vars["TAVROHUB_LANG"] = "en";
  }
  std::string lastTarget() { return t.server.requests().back().target; }
  ApiEnv t;
};

TEST_F(LogsTest, HistoryWithLocalTimesAndShortInstanceNames) {
  t.get(kLogs, R"({"items":[)" + logLine("2026-12-07T10:00:05Z", R"(started\r\n)", "web-7d9f8-x2k4p") + "," +
                   logLine("2026-12-07T10:00:06.5Z", "no pod here") + "," +
                   logLine("2026-12-07T10:00:07Z", "odd", "web-") + "]}");
  auto r = t.run({"logs", kWeb, "-q", "error", "--since", "2026-12-07T10:00:00+07:00", "-n", "50"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(lastTarget(), kLogs + "?limit=50&q=error&since=2026-12-07T03%3A00%3A00Z");
  EXPECT_EQ(r.out,
            "2026-12-07 17:00:05 [x2k4p] started\n"
            "2026-12-07 17:00:06 no pod here\n"
            "2026-12-07 17:00:07 [web-] odd\n");
}

TEST_F(LogsTest, EmptyHistoryAndJson) {
  t.get(kLogs, R"({"items":[]})");
  auto r = t.run({"logs", kWeb, "--limit", "-5"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(lastTarget(), kLogs);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "No matching logs.\n");
  t.get(kLogs, R"({"items":null})");
  auto json = t.run({"logs", "-a", kWeb, "--json"});
  EXPECT_EQ(json.out, "[]\n");
  EXPECT_EQ(json.err, "");
}

TEST_F(LogsTest, ArgumentsAndSinceAreCheckedBeforeAnyRequest) {
  EXPECT_EQ(t.run({"logs", "web", "-a", "api"}).code, 2);
  auto since = t.run({"logs", kWeb, "--since", "yesterday"});
  EXPECT_EQ(since.code, 2);
  EXPECT_TRUE(
      since.err.starts_with("Error: invalid --since: yesterday (examples: 30m, 2h, 1d, 2026-12-07)\n"));
  EXPECT_EQ(t.run({"logs", "a", "b"}).code, 2);
  EXPECT_TRUE(t.server.requests().empty());
}

Answer stream(const std::vector<std::string>& events) {
  Answer a;
  a.contentType = "text/event-stream";
  for (const auto& e : events) a.chunks.emplace_back(e, std::chrono::milliseconds(0));
  return a;
}

std::string logEvent(const std::string& json) {
  return "event: log\ndata: " + json + "\n\n";
}

TEST_F(LogsTest, FollowPrintsJsonLinesAndGivesUpAfterSixEmptyConnections) {
  t.server.on(
      "GET", kLogs + "/stream",
      stream({": keep-alive\n\n", logEvent(logLine("2026-12-07T10:00:05Z", "<b>bold</b> & co", "web-abc")),
              "event: ping\ndata: x\n\n"}));
  t.server.times(6, "GET", kLogs + "/stream", stream({": keep-alive\n\n"}));
  auto r = t.run({"logs", kWeb, "-f", "--json", "-q", "bold"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(
      r.out,
      R"({"time":"2026-12-07T10:00:05Z","message":"\u003cb\u003ebold\u003c/b\u003e \u0026 co","pod":"web-abc","stream":"stdout"})"
      "\n");
  std::string note = "Log stream disconnected; reconnecting…\n";
  std::string notes;
  for (int i = 0; i < 6; ++i) notes += note;
  EXPECT_EQ(r.err, notes + "Error: EOF\n");  // the server closed the last stream cleanly
  ASSERT_EQ(t.env.waits.size(), 6u);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(t.env.waits[i].first, i);  // 1 s after lines, then 2, 3, 4, 5, 5
  EXPECT_EQ(t.server.requests().front().target, kLogs + "/stream?q=bold");
}

// --retry waits out an outage longer than six connections, saying so once; only what is not worth
// a reconnect (here the app's removal) ends it. Without -f it is a usage error.
TEST_F(LogsTest, FollowWithRetryKeepsReconnectingThroughALongOutage) {
  t.server.on("GET", kLogs + "/stream", stream({logEvent(logLine("2026-12-07T10:00:05Z", "up"))}));
  t.server.times(10, "GET", kLogs + "/stream", stream({": keep-alive\n\n"}));
  t.server.on(
      "GET", kLogs + "/stream",
      Answer::json(
          404,
          R"({"code":"app_not_found","message":"Aplikasi tidak ditemukan.","message_en":"App not found."})"));
  auto r = t.run({"logs", kWeb, "-f", "--retry"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "2026-12-07 17:00:05 up\n");
  EXPECT_EQ(r.err, "Log stream disconnected; reconnecting…\nError: App not found.\n");
  EXPECT_EQ(t.env.waits.size(), 11u);
  auto misuse = t.run({"logs", kWeb, "--retry"});
  EXPECT_EQ(misuse.code, 2);
  EXPECT_EQ(misuse.err, "Error: --retry only applies with -f\nRun 'tavro logs --help' for usage.\n");
}

TEST_F(LogsTest, FollowEndsAtOnceOnAnAPIErrorAnErrorEventOrABadEvent) {
  struct Case {
    const char* name;
    Answer answer;
    std::string err;
  };
  std::vector<Case> cases = {
      {"404",
       Answer::json(
           404,
           R"({"status":404,"code":"app_not_found","message":"Aplikasi tidak ditemukan.","message_en":"App not found."})"),
       "Error: App not found.\n"},
      {"error event",
       stream({"event: error\ndata: "
               "{\"status\":503,\"code\":\"logs_unavailable\",\"message\":\"x\",\"message_en\":\"Logs are "
               "unavailable.\"}\n\n"}),
       "Error: Logs are unavailable.\n"},
      {"bad event", stream({logEvent("{\"time\":5}")}), "Error: invalid log event: "},
  };
  for (const auto& c : cases) {
    ApiEnv fresh;
    fresh.signIn();
    fresh.env.vars["TAVROHUB_LANG"] = "en";
    fresh.server.on("GET", kLogs + "/stream", c.answer);
    auto r = fresh.run({"logs", kWeb, "-f"});
    EXPECT_EQ(r.code, 1) << c.name;
    EXPECT_TRUE(r.err.starts_with(c.err)) << c.name << ": " << r.err;
    EXPECT_EQ(r.err.find("reconnecting"), std::string::npos) << c.name;
  }
}

TEST_F(LogsTest, FollowWithSinceShowsTheHistoryFirst) {
  t.get(kLogs, R"({"items":[)" + logLine("2026-12-07T10:00:05Z", "old") + "]}");
  t.server.on("GET", kLogs + "/stream", stream({logEvent(logLine("2026-12-07T10:00:09Z", "new"))}));
  t.server.times(6, "GET", kLogs + "/stream", stream({}));
  auto r = t.run({"logs", kWeb, "-f", "--since", "1h"});
  EXPECT_EQ(r.out, "2026-12-07 17:00:05 old\n2026-12-07 17:00:09 new\n");
  EXPECT_TRUE(t.server.requests().front().target.starts_with(kLogs + "?since="))
      << t.server.requests().front().target;
}

// A reconnect resumes from the last line shown: the lines written while the stream was down come
// from the history since that line's second, and no line is printed twice. When the history
// cannot fill the gap, that is said once.
TEST_F(LogsTest, FollowResumesFromTheLastLineShownAcrossAReconnect) {
  const std::string l1 = logLine("2026-12-07T10:00:01Z", "one"),
                    l2 = logLine("2026-12-07T10:00:02.5Z", "two"),
                    l3 = logLine("2026-12-07T10:00:03Z", "three"),
                    l4 = logLine("2026-12-07T10:00:04Z", "four");
  const std::string notFound =
      R"({"status":404,"code":"app_not_found","message":"x","message_en":"App not found."})";
  struct Case {
    std::string name;
    Answer history;
    std::string out, notes;
  } cases[] = {
      {"filled", Answer::json(200, R"({"items":[)" + l2 + "," + l3 + "," + l4 + "]}"),
       "2026-12-07 17:00:01 one\n2026-12-07 17:00:02 two\n2026-12-07 17:00:03 three\n2026-12-07 17:00:04 "
       "four\n",
       ""},
      {"history refused", Answer::json(403, R"({"status":403,"code":"forbidden","message":"x"})"),
       "2026-12-07 17:00:01 one\n2026-12-07 17:00:02 two\n2026-12-07 17:00:04 four\n",
       "Note: some log lines from while the stream was disconnected could not be fetched again.\n"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    ApiEnv f;
    f.signIn();
    f.env.vars["TAVROHUB_LANG"] = "en";
    Answer first = stream({logEvent(l1), logEvent(l2)});
    first.cut = true;
    f.server.on("GET", kLogs + "/stream", first);
    f.server.on("GET", kLogs, c.history);
    f.server.on("GET", kLogs + "/stream", stream({logEvent(l4)}));  // the catch-up's l4 again
    f.server.on("GET", kLogs + "/stream", Answer::json(404, notFound));
    auto r = f.run({"logs", kWeb, "-f", "-q", "o"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "Log stream disconnected; reconnecting…\n" + c.notes +
                         "Log stream disconnected; reconnecting…\nError: App not found.\n");
    bool asked = false;
    for (const auto& req : f.server.requests())
      if (req.target.starts_with(kLogs + "?")) {
        asked = true;
        EXPECT_EQ(req.target, kLogs + "?q=o&since=2026-12-07T10%3A00%3A02Z");
      }
    EXPECT_TRUE(asked);
  }
}

// A program may write the same line more than once: repeats within a connection are all printed,
// and a catch-up passes over only as many of a line as the stream showed, the connection after it
// only as many as the catch-up printed.
TEST_F(LogsTest, FollowCountsRepeatedLinesAsLinesOfTheirOwn) {
  const std::string a = logLine("2026-12-07T10:00:01Z", "again"), b = logLine("2026-12-07T10:00:02Z", "b"),
                    c = logLine("2026-12-07T10:00:03Z", "c");
  Answer first = stream({logEvent(a), logEvent(a), logEvent(a)});
  first.cut = true;
  t.server.on("GET", kLogs + "/stream", first);
  t.get(kLogs, R"({"items":[)" + a + "," + a + "," + a + "," + a + "," + b + "]}");
  t.server.on("GET", kLogs + "/stream", stream({logEvent(a), logEvent(b), logEvent(c)}));
  t.server.on(
      "GET", kLogs + "/stream",
      Answer::json(404, R"({"status":404,"code":"app_not_found","message":"x","message_en":"Gone."})"));
  auto r = t.run({"logs", kWeb, "-f"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out,
            "2026-12-07 17:00:01 again\n2026-12-07 17:00:01 again\n2026-12-07 17:00:01 again\n"  // the stream
            "2026-12-07 17:00:01 again\n2026-12-07 17:00:02 b\n"  // the catch-up: one more, and b
            "2026-12-07 17:00:03 c\n");                           // the next stream: only c is new
}

}  // namespace
}  // namespace tavro
