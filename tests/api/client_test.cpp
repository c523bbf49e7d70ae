/*
 * Runs the API client against small servers in this process and compares what arrived there with
 * what the caller got back. A test queues answers by method and path, makes its calls, then reads
 * the recorded requests in order. The fixture joins a server, a key source and a client, and puts
 * a recorder in place of the pause between attempts, so that five attempts cost no waiting.
 * Functions without a connection, such as the delay parser and the proxy rules, are called
 * directly. The tests of a TLS proxy are built when TAVRO_TEST_TLS is defined.
 */
#include "api/client.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "frame/app.hpp"
#include "frame/errors.hpp"
#include "support/raw_server.hpp"
#include "support/temp_dir.hpp"
#include "support/test_server.hpp"
#include "support/tls_proxy.hpp"
#include "sys/http.hpp"

#ifdef TAVRO_TEST_TLS
#include <openssl/pem.h>
#include <openssl/x509.h>
#include "sys/trust_anchors_posix.hpp"
#endif

namespace tavro::api {
namespace {

using std::chrono::milliseconds;
using testing::Answer;
using testing::Pairs;
using testing::TestServer;
using namespace std::chrono_literals;

// Tests also search error texts for this value, so it must be a string that could not turn up
// there by chance.
const char* kToken = "tavro_pat_SECRETSECRET";

// The wait function holds a pointer to the fixture, so a fixture must stay where it was built and
// not be copied. Members are destroyed in reverse order: the client goes first, while the list its
// wait function writes to still exists.
struct Fixture {
  TestServer server;
  std::shared_ptr<KeySource> keys = std::make_shared<KeySource>("11111111-2222-4333-8444-555555555555");
  // One entry per pause: the number of the attempt that failed and the delay the server asked for,
  // zero if it asked for none.
  std::vector<std::pair<int, Duration>> waits;
  Client client;

  Fixture() {
    // The slash at the end must not double the one that starts each path: requests still arrive as
    // /v1/me.
    client.BaseURL = server.url() + "/";
    client.Token = kToken;
    client.UserAgent = userAgent();
    client.Keys = keys;
    client.Wait = [this](int attempt, Duration asked) {
      waits.emplace_back(attempt, asked);
      // Zero makes the next attempt start at once; the delay asked for is recorded, not slept.
      return Duration::zero();
    };
  }
};

// The headers given replace those of the JSON answer rather than adding to them.
Answer status(int code, std::string body = "", Pairs headers = {}) {
  Answer a = Answer::json(code, std::move(body));
  a.headers = std::move(headers);
  return a;
}

const char* kMe = R"({"user":{"id":"u1","email":"a@b.test","name":"Ani"},"orgs":[],"invitations":null})";

TEST(Client, SendsTheApiHeadersAndNoKeyOnGet) {
  Fixture f;
  f.server.on("GET", "/v1/me", status(200, kMe));
  auto me = f.client.Me(Context::background());
  ASSERT_TRUE(me) << me.error().text();
  EXPECT_EQ(me->User.Name, "Ani");
  // Unlike an index, at() throws when no request arrived, so a silent client fails the test
  // instead of reading past the end.
  auto r = f.server.requests().at(0);
  EXPECT_EQ(r.target, "/v1/me");
  EXPECT_EQ(r.header("Authorization"), std::string("Bearer ") + kToken);
  EXPECT_EQ(r.header("X-Ferro-Client"), "cli");
  EXPECT_EQ(r.header("User-Agent"), testing::kUserAgent);
  EXPECT_EQ(r.header("Accept"), "application/json");
  // A GET carries no body to describe and changes nothing that a repeat could do twice, so both
  // headers must be absent.
  EXPECT_FALSE(r.has("Content-Type"));
  EXPECT_FALSE(r.has("Idempotency-Key"));
}

TEST(Client, IdempotencyKeysFollowTheRunSequenceAndStayAcrossRetries) {
  Fixture f;
  // Two answers queued for one method and path are given out in order: the rollback meets the 503
  // first and the 200 on its retry. That makes four requests from three calls.
  f.server.on("POST", "/v1/apps/a1/rollback", status(503));
  f.server.on("POST", "/v1/apps/a1/rollback", status(200, R"({"id":"d2"})"));
  f.server.on("POST", "/v1/apps/a1/deployments", status(200, R"({"id":"d3"})"));
  f.server.on("DELETE", "/v1/domains/x", status(204));
  ASSERT_TRUE(f.client.Rollback(Context::background(), "a1", "d1"));
  ASSERT_TRUE(f.client.Deploy(Context::background(), "a1", "", "up1"));
  // The result here is an error value, so false means that the deletion succeeded.
  ASSERT_FALSE(f.client.DeleteDomain(Context::background(), "x"));
  auto reqs = f.server.requests();
  ASSERT_EQ(reqs.size(), 4u);
  std::string base = f.keys->base();
  // A retry must repeat the key of its first attempt, or the server could take it for a new
  // operation. The key moves on once per call: requests 0 and 1 share the base, then come "-2" and
  // "-3".
  EXPECT_EQ(reqs[0].header("Idempotency-Key"), base);
  EXPECT_EQ(reqs[1].header("Idempotency-Key"), base);
  EXPECT_EQ(reqs[2].header("Idempotency-Key"), base + "-2");
  EXPECT_EQ(reqs[3].header("Idempotency-Key"), base + "-3");
  EXPECT_EQ(reqs[0].body, R"({"deployment_id":"d1"})");
  EXPECT_EQ(reqs[0].header("Content-Type"), "application/json");
  EXPECT_EQ(reqs[2].body, R"({"upload_id":"up1"})");
  // The DELETE has a key but no body, hence no content type.
  EXPECT_FALSE(reqs[3].has("Content-Type"));
}

// Each row queues its answers, sends one call and checks three things: how many requests were
// made, which delays were passed to the wait function, and the final error. Since no pause follows
// the last attempt, a row has one wait fewer than it has requests: five 502 answers give four
// waits.
TEST(Client, RetryRules) {
  struct Case {
    std::string name;
    std::string method;
    std::vector<Answer> answers;
    size_t requests;
    std::vector<Duration> waits;  // asked of the wait function: the server's delay
    std::string error;            // text of the final error, empty for success
  };
  // An error in the API's own JSON form with a fixed message, so that rows differ by status and
  // code. The error code decides for 409: an idempotency conflict is tried again, a taken name is
  // not.
  auto api = [](int code, std::string errCode, Pairs headers = {}) {
    return status(code, R"({"code":")" + errCode + R"(","message":"pesan"})", std::move(headers));
  };
  std::vector<Case> cases = {
      {"GET 503 three times then 200",
       "GET",
       {status(503), status(503), status(503), status(200, kMe)},
       4,
       {0ns, 0ns, 0ns},
       ""},
      {"POST 502 five times",
       "POST",
       {status(502), status(502), status(502), status(502), status(502, "fifth")},
       5,
       {0ns, 0ns, 0ns, 0ns},
       "http_502 (HTTP 502): The server answered HTTP 502 Bad Gateway: fifth"},
      {"429 with Retry-After",
       "GET",
       {api(429, "rate", {{"Retry-After", "120"}}), status(200, kMe)},
       2,
       {std::chrono::seconds(120)},
       ""},
      {"409 idempotency conflict",
       "POST",
       {api(409, "idempotency_conflict"), status(200, kMe)},
       2,
       {0ns},
       ""},
      {"409 other", "POST", {api(409, "name_taken")}, 1, {}, "name_taken (HTTP 409): pesan"},
      {"400", "GET", {api(400, "bad")}, 1, {}, "bad (HTTP 400): pesan"},
      {"401", "GET", {api(401, "unauthorized")}, 1, {}, "unauthorized (HTTP 401): pesan"},
      {"403", "GET", {api(403, "forbidden")}, 1, {}, "forbidden (HTTP 403): pesan"},
      {"404", "GET", {api(404, "not_found")}, 1, {}, "not_found (HTTP 404): pesan"},
      {"501", "GET", {api(501, "nope")}, 1, {}, "nope (HTTP 501): pesan"},
      {"520 has no reason phrase", "GET", {status(520), status(524), status(200, kMe)}, 3, {0ns, 0ns}, ""},
      {"an answer nested past the limit is undecodable",
       "GET",
       std::vector<Answer>(5, status(200, std::string(100000, '['))),
       5,
       {0ns, 0ns, 0ns, 0ns},
       "read response of GET /v1/me: JSON nested deeper than 256 levels"},
      {"bad JSON is retried then reported",
       "GET",
       {status(200, "<html>"), status(200, "{\"user\": 5}"), status(200, "{\"user\":"), status(200, "[1"),
        status(200, "")},
       5,
       {0ns, 0ns, 0ns, 0ns},
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    for (const auto& a : c.answers) f.server.on(c.method, "/v1/me", a);
    Me me;
    // Going through send() lets one path and one target serve both methods, whatever the typed
    // calls would use.
    Error err =
        f.client.send(Context::background(), c.method, "/v1/me", std::nullopt, std::nullopt, into(&me));
    EXPECT_EQ(f.server.requests().size(), c.requests);
    std::vector<Duration> asked;
    for (auto& [n, d] : f.waits) asked.push_back(d);
    EXPECT_EQ(asked, c.waits);
    // Attempts count from one and leave no gaps, which the default schedule relies on for its
    // first delay.
    for (size_t i = 0; i < f.waits.size(); ++i) EXPECT_EQ(f.waits[i].first, static_cast<int>(i + 1));
    // The rest of this text comes from the JSON decoder and depends on the last answer, so the row
    // checks the prefix and the error type. The continue skips the exact comparison, for which the
    // row holds an empty text.
    if (c.name.starts_with("bad JSON")) {
      ASSERT_TRUE(err);
      EXPECT_TRUE(err.find<netError>());
      EXPECT_TRUE(err.text().starts_with("read response of GET /v1/me: ")) << err.text();
      continue;
    }
    EXPECT_EQ(err.text(), c.error);
  }
}

TEST(Client, DefaultWaitScheduleAndServerDelays) {
  using std::chrono::seconds;
  // The delay starts at half a second and doubles with each attempt: 0.5, 1, 2, 4, 8 s. From the
  // fifth on it stays at 8 s, as attempt 9 shows.
  EXPECT_EQ(defaultWait(1, 0ns), milliseconds(500));
  EXPECT_EQ(defaultWait(2, 0ns), seconds(1));
  EXPECT_EQ(defaultWait(4, 0ns), seconds(4));
  EXPECT_EQ(defaultWait(5, 0ns), seconds(8));
  EXPECT_EQ(defaultWait(9, 0ns), seconds(8));
  // A delay from the server replaces the schedule, even a longer one than the step would give, but
  // is held at 30 s: 3 s stays 3 s, 120 s becomes 30 s.
  EXPECT_EQ(defaultWait(1, seconds(3)), seconds(3));
  EXPECT_EQ(defaultWait(1, seconds(120)), seconds(30));
}

// Shows how an error is built from bodies that follow the API's form, follow it in part or not at
// all. Code and message are made up from the HTTP status where the body lacks them, in Indonesian
// and in English.
TEST(Client, ErrorBodies) {
  struct Case {
    std::string name;
    Answer answer;
    int status;
    std::string code, message, messageEN;
  };
  // Longer than the quoted part may be: 300 characters come back as 199 and an ellipsis, 200 in
  // total.
  std::string long300(300, 'x');
  // A quoted body is cut to its first line and trimmed, so "  first\nsecond" gives "first". One
  // that is not valid UTF-8 is left out whole. With status 599 there is no reason phrase, yet the
  // blank before it stays, and the comparison is exact.
  std::vector<Case> cases = {
      {"plain text 504", status(504, "upstream timeout\n"), 504, "http_504",
       "Server membalas HTTP 504 Gateway Timeout: upstream timeout",
       "The server answered HTTP 504 Gateway Timeout: upstream timeout"},
      {"long one-line body", status(418, long300), 418, "http_418",
       "Server membalas HTTP 418 I'm a teapot: " + std::string(199, 'x') + "…",
       "The server answered HTTP 418 I'm a teapot: " + std::string(199, 'x') + "…"},
      {"several lines", status(400, "  first\nsecond"), 400, "http_400",
       "Server membalas HTTP 400 Bad Request: first", "The server answered HTTP 400 Bad Request: first"},
      {"invalid UTF-8", status(400, "bad \xff"), 400, "http_400", "Server membalas HTTP 400 Bad Request",
       "The server answered HTTP 400 Bad Request"},
      {"reason-less status keeps the blank", status(599, ""), 599, "http_599", "Server membalas HTTP 599 ",
       "The server answered HTTP 599 "},
      {"code without status",
       status(404, R"({"code":"not_found","message":"Tidak ada","message_en":"Missing"})"), 404, "not_found",
       "Tidak ada", "Missing"},
      {"body status wins", status(400, R"({"status":422,"code":"invalid","message":"x"})"), 422, "invalid",
       "x", ""},
      {"empty code and message fall back", status(500, R"({"status":500})"), 500, "http_500",
       "Server membalas HTTP 500 Internal Server Error: {\"status\":500}",
       "The server answered HTTP 500 Internal Server Error: {\"status\":500}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    // One attempt is enough: statuses such as 504 would otherwise be retried, and a single answer
    // is queued.
    f.client.MaxAttempts = 1;
    f.server.on("GET", "/v1/me", c.answer);
    auto me = f.client.Me(Context::background());
    ASSERT_FALSE(me);
    auto* e = me.error().find<APIError>();
    ASSERT_NE(e, nullptr);
    // A status inside the body beats that of the response: 422 is reported although HTTP said 400.
    EXPECT_EQ(e->Status, c.status);
    EXPECT_EQ(e->Code, c.code);
    EXPECT_EQ(e->Message, c.message);
    EXPECT_EQ(e->MessageEN, c.messageEN);
  }
}

TEST(Client, DetailsAndRetryAfterAreRead) {
  Fixture f;
  // Without a retry the delay is not used for waiting, but it must still reach the caller through
  // the error.
  f.client.MaxAttempts = 1;
  f.server.on(
      "POST", "/v1/orgs/o1/apps",
      status(
          422,
          R"({"code":"invalid","message":"Data salah","details":[{"location":"name","message":"too short","value":"a"},{"message":"x"}]})",
          {{"Retry-After", "7"}}));
  auto r = f.client.CreateApp(Context::background(), "o1", CreateAppInput{"a", {"upload"}, 0});
  ASSERT_FALSE(r);
  auto* e = r.error().find<APIError>();
  ASSERT_NE(e, nullptr);
  // The size is asserted before indexing; the second detail has no location or value and must
  // still be kept.
  ASSERT_EQ(e->Details.size(), 2u);
  EXPECT_EQ(e->Details[0].Location, "name");
  EXPECT_EQ(*e->Details[0].Value, Json("a"));
  EXPECT_EQ(e->RetryAfter, std::chrono::seconds(7));
  // The zero given as the last input field does not appear in the JSON.
  EXPECT_EQ(f.server.requests()[0].body, R"({"name":"a","source":{"type":"upload"}})");
}

TEST(Client, NoContentLeavesTheTargetAlone) {
  Fixture f;
  f.server.on("GET", "/v1/deployments/d1", status(204));
  Deployment d;
  // A value set beforehand shows whether the empty answer was decoded: clearing or replacing the
  // target would lose it.
  d.ID = "kept";
  ASSERT_FALSE(f.client.get(Context::background(), "/v1/deployments/d1", std::nullopt, into(&d)));
  EXPECT_EQ(d.ID, "kept");
}

// Makes six calls in a fixed order and then checks their targets by index, so a call added in the
// middle shifts the expectations after it.
TEST(Client, PathsAndQueries) {
  Fixture f;
  // The id "a/b?c%d e" must stay one path segment: the slash becomes %2F, the question mark %3F,
  // the percent sign %25 and the space %20. A null list is read as an empty one.
  f.server.on("GET", "/v1/apps/a%2Fb%3Fc%25d%20e/deployments", status(200, R"({"items":null})"));
  f.server.on("DELETE", "/v1/apps/a1/env", status(200, R"({"vars":[]})"));
  f.server.on("GET", "/v1/apps/a1/env", status(200, "{}"));
  f.server.on("GET", "/v1/apps/a1/env", status(200, R"({"items":[]})"));
  f.server.on("DELETE", "/v1/apps/a1", status(200, "ignored"));
  f.server.on("GET", "/v1/apps/a1/deployments", status(200, R"({"items":[{"id":"d1"}]})"));
  auto ctx = Context::background();
  auto none = f.client.Deployments(ctx, "a/b?c%d e", 0);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  ASSERT_TRUE(f.client.UnsetEnv(ctx, "a1", {"A", "B"}, false));
  ASSERT_TRUE(f.client.Variables(ctx, "a1", false));
  ASSERT_TRUE(f.client.Variables(ctx, "a1", true));
  // The answer is not JSON, and the call still succeeds because its body is not decoded.
  ASSERT_FALSE(f.client.DeleteApp(ctx, "a1", ""));
  auto one = f.client.Deployments(ctx, "a1", 20);
  ASSERT_TRUE(one);
  ASSERT_EQ(one->size(), 1u);
  auto reqs = f.server.requests();
  EXPECT_EQ(reqs[0].target, "/v1/apps/a%2Fb%3Fc%25d%20e/deployments");
  // Both names travel in one parameter, joined by a comma that is escaped as %2C.
  EXPECT_EQ(reqs[1].target, "/v1/apps/a1/env?apply=false&key=A%2CB");
  // A false reveal adds no parameter, while the false apply above is spelled out. The limit works
  // like reveal: 0 is left out of the first request, 20 is sent in the last.
  EXPECT_EQ(reqs[2].target, "/v1/apps/a1/env");
  EXPECT_EQ(reqs[3].target, "/v1/apps/a1/env?reveal=true");
  // An empty confirmation is sent as an empty parameter, not dropped.
  EXPECT_EQ(reqs[4].target, "/v1/apps/a1?confirm=");
  EXPECT_EQ(reqs[5].target, "/v1/apps/a1/deployments?limit=20");
  // The fixed pieces keep their slashes; in the middle one the semicolon, comma, slash and
  // question mark are escaped, and the other marks pass as they are.
  EXPECT_EQ(apiPath({"/v1/apps/", "x$&+:=@-_.~y;,/?", "/env"}), "/v1/apps/x$&+:=@-_.~y%3B%2C%2F%3F/env");
  // Queries follow other rules than paths: a space turns into a plus sign, and the ampersand and
  // equals sign are escaped. The accented letter is escaped byte by byte, as C3 and A9.
  EXPECT_EQ(encodeQuery({{"q", {"a b&c=d/é"}}}), "q=a+b%26c%3Dd%2F%C3%A9");
}

TEST(Client, AddDomainKeepsAnAbsentListAbsent) {
  Fixture f;
  f.server.on("POST", "/v1/apps/a1/domains", status(200, "{}"));
  f.server.on("POST", "/v1/apps/a1/domains", status(200, R"({"items":[{"hostname":"x.test"}]})"));
  auto absent = f.client.AddDomain(Context::background(), "a1", "x.test", false);
  ASSERT_TRUE(absent);
  // Two layers: the outer result says that the call worked, the inner optional whether the answer
  // had a list. An answer without "items" must not look like an empty list.
  EXPECT_FALSE(absent->has_value());
  auto present = f.client.AddDomain(Context::background(), "a1", "x.test", true);
  ASSERT_TRUE(present && present->has_value());
  EXPECT_EQ((**present)[0].Hostname, "x.test");
  auto reqs = f.server.requests();
  // A false flag is left out of the body; true is written.
  EXPECT_EQ(reqs[0].body, R"({"hostname":"x.test"})");
  EXPECT_EQ(reqs[1].body, R"({"hostname":"x.test","redirect_www":true})");
}

TEST(Client, TransportFailuresAreNetErrorsWithoutTheToken) {
  Fixture f;
  // Stopping the server before the call leaves its address with nobody listening, so each attempt
  // fails while connecting.
  f.server.stop();
  auto me = f.client.Me(Context::background());
  ASSERT_FALSE(me);
  auto* net = me.error().find<netError>();
  ASSERT_NE(net, nullptr);
  // The error carries the base address as configured, with its slash and without the request's
  // path.
  EXPECT_EQ(net->url, f.server.url() + "/");
  // Failed connections are retried like a 503: five attempts, four pauses.
  EXPECT_EQ(f.waits.size(), 4u);
  EXPECT_EQ(me.error().text().find(kToken), std::string::npos);
  EXPECT_EQ(me.error().text().find("/v1/me"), std::string::npos) << me.error().text();
  // Leaving out the first letter accepts both "Connect" and "connect", as the wording depends on
  // the HTTP library.
  EXPECT_NE(me.error().text().find("onnect"), std::string::npos) << me.error().text();
}

TEST(Client, FiveCallsShareOneConnection) {
  TestServer server(1);  // keeps idle connections, whatever the build's test servers do
  Client client;
  client.BaseURL = server.url();
  client.Token = kToken;
  server.times(5, "GET", "/v1/me", status(200, kMe));
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(client.Me(Context::background()));
  auto reqs = server.requests();
  // Each new connection would come from a port of its own, so equal remote ports mean that the
  // first connection was used again.
  for (const auto& r : reqs) EXPECT_EQ(r.remotePort, reqs[0].remotePort);
}

TEST(Client, ARedirectToAnotherHostLosesTheToken) {
  Fixture f;
  TestServer other;
  std::string elsewhere = "http://localhost:" + std::to_string(other.port()) + "/v1/me";
  f.server.on("GET", "/v1/me", status(302, "", {{"Location", elsewhere}}));
  other.on("GET", "/v1/me", status(200, kMe));
  ASSERT_TRUE(f.client.Me(Context::background()));
  ASSERT_EQ(other.requests().size(), 1u);
  EXPECT_FALSE(other.requests()[0].has("Authorization"));
  // Dropping the token must not drop the other headers: this one still follows the redirect.
  EXPECT_EQ(other.requests()[0].header("X-Ferro-Client"), "cli");
}

// Cancels `ctx` from another thread after `delay`. What a test measures is the time from the
// cancellation to the end of the call: a loaded machine may start the thread or end its sleep
// late, and that is not the client's delay.
struct CancelLater {
  Clock::time_point cancelAt;  // written by the thread, read after joining it
  // Declared after cancelAt because members are initialised in that order, and the thread starts
  // running as soon as it is built. The other way round it could write to a field not yet
  // initialised.
  std::thread thread;
  CancelLater(Context ctx, milliseconds delay)
      : thread([this, ctx, delay] {
          std::this_thread::sleep_for(delay);
          // Stamped before the cancellation, so that the time measured includes it and cannot come
          // out too short.
          cancelAt = Clock::now();
          ctx.cancel();
        }) {}
  ~CancelLater() {
    // Destroying a thread that was not joined ends the program. This covers a test that leaves
    // before calling ended().
    if (thread.joinable()) thread.join();
  }
  // How long the call took to end once cancelled.
  Clock::duration ended() {
    // Joining makes the thread's write to cancelAt visible here. A second call would throw, since
    // the thread can be joined once.
    thread.join();
    return Clock::now() - cancelAt;
  }
};

TEST(Client, CancellationEndsABlockedRequestAtOnce) {
  Fixture f;
  Answer hang;
  hang.hang = true;
  f.server.on("GET", "/v1/me", hang);
  Context ctx = Context::background();
  CancelLater cancel(ctx, milliseconds(100));
  auto me = f.client.Me(ctx);
  auto took = cancel.ended();
  ASSERT_FALSE(me);
  EXPECT_TRUE(me.error().is(errCanceled())) << me.error().text();
  EXPECT_LT(took, milliseconds(300));  // at once, next to a server that never answers
  // A cancelled call is not a failed attempt to repeat: one request was made and no more.
  EXPECT_EQ(f.server.requests().size(), 1u);
}

TEST(Client, CancellationEndsAPauseBetweenAttempts) {
  Fixture f;
  f.client.Wait = nullptr;  // the real schedule: 0.5 s after the first failure
  // The delay asked for is just within the 30 s cap, so the cancellation after 100 ms falls well
  // inside the pause.
  f.server.on("GET", "/v1/me", status(429, "", {{"Retry-After", "30"}}));
  Context ctx = Context::background();
  CancelLater cancel(ctx, milliseconds(100));
  auto me = f.client.Me(ctx);
  auto took = cancel.ended();
  ASSERT_FALSE(me);
  EXPECT_TRUE(me.error().is(errCanceled()));
  EXPECT_LT(took, milliseconds(300));  // not the pause's end
}

TEST(Client, AnAttemptDeadlineIsANetErrorAndRetried) {
  Fixture f;
  // The limit holds for each attempt, not for the whole call: the first answer needs 5 s and runs
  // into it, and the second attempt starts with a fresh 500 ms.
  f.client.Timeout = milliseconds(500);  // generous: the second attempt must fit even on a loaded machine
  Answer slow;
  slow.delay = milliseconds(5000);
  slow.body = kMe;
  f.server.on("GET", "/v1/me", slow);
  f.server.on("GET", "/v1/me", status(200, kMe));
  auto me = f.client.Me(Context::background());
  ASSERT_TRUE(me) << me.error().text();
  // One wait proves that the first attempt timed out and that a single retry was enough.
  ASSERT_EQ(f.waits.size(), 1u);
}

TEST(Client, ACutBodyIsRetried) {
  Fixture f;
  Answer cut = status(200, kMe);
  // The status is still 200, so success cannot be judged before the body has been read to its end.
  cut.cut = true;
  f.server.on("GET", "/v1/me", cut);
  f.server.on("GET", "/v1/me", status(200, kMe));
  auto me = f.client.Me(Context::background());
  ASSERT_TRUE(me) << me.error().text();
  EXPECT_EQ(f.waits.size(), 1u);
}

TEST(RetryAfter, ParsesSecondsAndHttpDates) {
  using std::chrono::seconds;
  // A fixed present makes the date cases exact: 08:49:47 is 10 s after it.
  auto now = std::chrono::system_clock::time_point(seconds(784111777));  // Sun, 06 Nov 1994 08:49:37 GMT
  EXPECT_EQ(parseRetryAfter("7", now), seconds(7));
  EXPECT_EQ(parseRetryAfter(" 7 ", now), seconds(7));
  // Negative numbers and unreadable text count as no delay, which leaves the wait to the normal
  // schedule.
  EXPECT_EQ(parseRetryAfter("-1", now), 0ns);
  EXPECT_EQ(parseRetryAfter("soon", now), 0ns);
  EXPECT_EQ(parseRetryAfter("99999999999999999999", now), std::chrono::hours(24));  // no overflow
  EXPECT_EQ(parseRetryAfter("", now), 0ns);
  // The three date forms that HTTP allows, each 10 s later than the one before. The two-digit year
  // 94 in the second is read as 1994.
  EXPECT_EQ(parseRetryAfter("Sun, 06 Nov 1994 08:49:47 GMT", now), seconds(10));
  EXPECT_EQ(parseRetryAfter("Sunday, 06-Nov-94 08:49:57 GMT", now), seconds(20));
  EXPECT_EQ(parseRetryAfter("Sun Nov  6 08:50:07 1994", now), seconds(30));
  // A moment already past asks for no delay; neither does a date that does not exist, such as 31
  // February.
  EXPECT_EQ(parseRetryAfter("Sun, 06 Nov 1994 08:49:00 GMT", now), 0ns);
  EXPECT_EQ(parseRetryAfter("Sun, 31 Feb 1994 08:49:00 GMT", now), 0ns);
  // Dates beyond the nanosecond clock's range are held at a day, which the wait caps at 30 s.
  EXPECT_EQ(parseRetryAfter("Fri, 01 Jan 2300 00:00:00 GMT", now), std::chrono::hours(24));
  EXPECT_EQ(parseRetryAfter("Fri, 31 Dec 9999 23:59:59 GMT", now), std::chrono::hours(24));
  EXPECT_EQ(parseRetryAfter("Mon, 01 Jan 0001 00:00:00 GMT", now), 0ns);
  // The two limits work in turn: the parser holds the date at 24 hours, then the wait cuts that to
  // 30 s.
  EXPECT_EQ(defaultWait(1, parseRetryAfter("Fri, 01 Jan 2300 00:00:00 GMT", now)), seconds(30));
}

TEST(Proxy, ChosenByTheRulesOfThePlatformsTools) {
  struct Case {
    std::string name, url;
    std::map<std::string, std::string> vars;
    std::string want;
  };
  std::vector<Case> cases = {
      {"upper-case HTTP_PROXY for http", "http://a.test/x", {{"HTTP_PROXY", "http://p:1"}}, "http://p:1"},
      {"lower-case first",
       "http://a.test/x",
       {{"http_proxy", "http://low:1"}, {"HTTP_PROXY", "http://up:1"}},
       "http://low:1"},
      {"https takes its own",
       "https://a.test/x",
       {{"HTTP_PROXY", "http://p:1"}, {"HTTPS_PROXY", "http://s:1"}},
       "http://s:1"},
      {"http proxy is not for https", "https://a.test/x", {{"HTTP_PROXY", "http://p:1"}}, ""},
      {"all_proxy last", "HTTPS://a.test/x", {{"ALL_PROXY", "socks5://all:1"}}, "socks5://all:1"},
      {"blank is unset",
       "http://a.test/x",
       {{"http_proxy", "  "}, {"HTTP_PROXY", "http://up:1"}},
       "http://up:1"},
      {"none", "http://a.test/x", {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An unset variable reads as empty, as the proxy rules expect of a lookup.
    auto getenv = [&](const std::string& n) { return c.vars.count(n) ? c.vars.at(n) : std::string(); };
    EXPECT_EQ(sys::proxyFor(c.url, getenv), c.want);
  }
  // With both spellings set, the lower-case one wins, as for the proxy itself.
  auto both = [](const std::string& n) {
    return n == "no_proxy" ? "low.test" : n == "NO_PROXY" ? "up.test" : "";
  };
  EXPECT_EQ(sys::noProxy(both), "low.test");
  struct Bypass {
    std::string host, list;
    bool want;
  };
  // A listed name covers itself and its subdomains, with or without a leading dot. The match must
  // start at a dot: x.api.test fits api.test, badapi.test does not. Case, blanks after a comma and
  // the brackets of an IPv6 address make no difference.
  for (const auto& c : std::vector<Bypass>{{"api.test", "api.test", true},
                                           {"API.test", "other.test, api.test", true},
                                           {"x.api.test", "api.test", true},
                                           {"x.api.test", ".api.test", true},
                                           {"badapi.test", "api.test", false},
                                           {"api.test", "", false},
                                           {"anything", "*", true},
                                           {"[::1]", "::1", true},
                                           {"127.0.0.1", "127.0.0.2", false}}) {
    EXPECT_EQ(sys::bypassesProxy(c.host, c.list), c.want) << c.host << " / " << c.list;
  }
}

// Requests go through the proxy the environment names, HTTP_PROXY included (which the HTTP
// library ignores by default), and not for the hosts NO_PROXY lists.
TEST(Proxy, RequestsGoThroughTheNamedProxy) {
  testing::RawServer proxy;
  Fixture f;
  std::map<std::string, std::string> vars{{"HTTP_PROXY", proxy.url()}};
  f.client.ProxyEnv = [&](const std::string& n) { return vars.count(n) ? vars[n] : std::string(); };
  // Names under .test do not resolve on the public network, so an answer can come from the proxy
  // alone.
  f.client.BaseURL = "http://origin.test";
  Me me;
  Error viaProxy = f.client.get(Context::background(), "/v1/me", std::nullopt, into(&me));
  ASSERT_FALSE(viaProxy) << viaProxy.text();
  auto lines = proxy.requestLines();
  // WinHTTP names the default port in the address; both forms mean the same.
  for (auto& line : lines)
    if (auto at = line.find(":80/"); at != std::string::npos) line.erase(at, 3);
  EXPECT_EQ(lines, (std::vector<std::string>{"GET http://origin.test/v1/me HTTP/1.1"}));

  Fixture direct;
  // The same proxy is named again, but the list holds the address of the fixture's server, which
  // must therefore be reached directly.
  direct.client.ProxyEnv = [&](const std::string& n) {
    return n == "HTTP_PROXY" ? proxy.url() : n == "NO_PROXY" ? std::string("127.0.0.1") : std::string();
  };
  direct.server.on("GET", "/v1/me", status(200, kMe));
  ASSERT_FALSE(direct.client.get(Context::background(), "/v1/me", std::nullopt, into(&me)));
  EXPECT_EQ(proxy.requestLines().size(), 1u);  // straight to the server
}

#ifdef TAVRO_TEST_TLS
// The system's bundle as the program finds it, or nothing where there is none.
std::string systemBundle() {
  // An empty environment keeps SSL_CERT_FILE and its like, if set on the test machine, from
  // changing which bundle is found.
  auto anchors = sys::findTrustAnchors([](const std::string&) { return std::string(); });
  return anchors.file.empty() ? "" : testing::readWhole(anchors.file);
}

// A certificate in OpenSSL's trusted form ("TRUSTED CERTIFICATE", trust settings attached).
std::string trustedForm(const std::string& pem) {
  // The BIO reads the caller's string in place without copying it, so the string must outlive the
  // BIO.
  BIO* in = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  X509* cert = PEM_read_bio_X509(in, nullptr, nullptr, nullptr);
  X509_add1_trust_object(cert, OBJ_nid2obj(NID_server_auth));
  BIO* out = BIO_new(BIO_s_mem());
  // The AUX variant writes the trust settings too; the plain one would drop what was just added.
  PEM_write_bio_X509_AUX(out, cert);
  char* data = nullptr;
  const long size = BIO_get_mem_data(out, &data);
  // The pointer leads into memory owned by the BIO, so the text is copied before the BIO is freed.
  std::string text(data, static_cast<size_t>(size));
  BIO_free(out);
  X509_free(cert);
  BIO_free(in);
  return text;
}

// A folder of certificates named by subject hash, as c_rehash lays them out.
std::string hashedFolder(testing::TempDir& dir, const std::string& name, const std::string& pem) {
  BIO* in = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  X509* cert = PEM_read_bio_X509(in, nullptr, nullptr, nullptr);
  char hash[16];
  // OpenSSL looks certificates up by this name: eight hex digits of the subject's hash, then a
  // counter, 0 for the first. With the closing null that is 11 bytes of the 16.
  std::snprintf(hash, sizeof hash, "%08lx.0", X509_subject_name_hash(cert));
  X509_free(cert);
  BIO_free(in);
  dir.write(name + "/" + hash, pem);
  return dir.join(name);
}

// A proxy that speaks TLS is verified against the same trusted certificates as the API
// (SSL_CERT_FILE or SSL_CERT_DIR here), however the store is laid out: trusted, requests reach it;
// not trusted, nothing is sent through it and the error names the proxy, without the credentials
// its address holds. The system's bundle with a certificate added is read through the index of
// subjects; a bundle in OpenSSL's trusted form is handed to OpenSSL whole.
TEST(Proxy, ATLSProxyIsVerifiedLikeTheAPI) {
  testing::TlsProxy proxy, stranger;
  testing::TempDir dir;
  std::string withCredentials = "https://ani:s3cret@" + proxy.url().substr(8);
  const std::string system = systemBundle();
  const std::vector<std::string> through{"GET http://origin.test/v1/me HTTP/1.1"};
  // Built from the plain address, so the exact comparison also fails if the user or password shows
  // up in the message.
  const std::string refused =
      "Error: cannot reach the API at http://origin.test: SSL certificate problem: self-signed certificate "
      "(through the proxy " +
      proxy.url() +
      ")\nSuggestion: Check your internet connection and the API address (TAVROHUB_API_URL), then try "
      "again.\n";
  struct Case {
    const char* name;
    std::string proxy, bundle;
    std::vector<std::string> lines;
    std::string error;
    // Each row fills either the bundle or the folder and leaves the other empty; the default
    // spares the bundle rows a last value.
    std::string folder = "";
  } cases[]{
      {"trusted", proxy.url(), dir.write("proxy.pem", proxy.certificate()), through, ""},
      {"trusted among the system's", proxy.url(),
       dir.write("system-and-proxy.pem", system + proxy.certificate() + system), through, ""},
      {"trusted in OpenSSL's trusted form", proxy.url(),
       dir.write("trusted-form.pem", system + trustedForm(proxy.certificate())), through, ""},
      {"trusted in a hashed folder", proxy.url(), "", through, "",
       hashedFolder(dir, "hashed", proxy.certificate())},
      {"not trusted by the system's bundle",
       withCredentials,
       dir.write("system-and-stranger.pem", system + stranger.certificate()),
       {},
       refused},
      {"not trusted in a hashed folder",
       withCredentials,
       "",
       {},
       refused,
       hashedFolder(dir, "stranger", stranger.certificate())},
      {"not trusted", withCredentials, dir.write("stranger.pem", stranger.certificate()), {}, refused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    std::map<std::string, std::string> vars{
        {"HTTP_PROXY", c.proxy}, {"SSL_CERT_FILE", c.bundle}, {"SSL_CERT_DIR", c.folder}};
    f.client.ProxyEnv = [&](const std::string& n) { return vars.count(n) ? vars[n] : std::string(); };
    f.client.BaseURL = "http://origin.test";
    // One proxy serves every row and its log keeps growing, so the lines already there are counted
    // now and removed before the comparison.
    size_t before = proxy.requestLines().size();
    Me me;
    Error e = f.client.get(Context::background(), "/v1/me", std::nullopt, into(&me));
    auto lines = proxy.requestLines();
    lines.erase(lines.begin(), lines.begin() + static_cast<long>(before));
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(e ? formatError(e, Language::English) : "", c.error);
  }
  // A lower bound, because retries may repeat a refused handshake.
  EXPECT_GE(proxy.failedHandshakes(), 1);
}
#endif

TEST(App, ApiNeedsATokenAndBuildsTheClientOnce) {
  tavro::Env env;
  // No file exists at this path, so a login saved on the test machine cannot supply a token.
  std::map<std::string, std::string> vars{{"TAVROHUB_CONFIG", "/nonexistent/tavro-test/config.json"}};
  // The map is captured by reference: variables added further down are seen by the app already
  // built.
  env.Getenv = [&vars](const std::string& n) { return vars.count(n) ? vars[n] : std::string(); };
  tavro::app a(withDefaults(env), std::make_shared<KeySource>("k"));
  auto none = a.api();
  ASSERT_FALSE(none);
  EXPECT_EQ(formatError(none.error(), Language::English),
            "Error: You are not logged in.\nSuggestion: Run tavro login with an API token from the dashboard "
            "(Account → API tokens), or set TAVROHUB_TOKEN.\n");
  // The failed first call must not be remembered: the same app now finds the token. Blanks around
  // it are trimmed, and the address loses its final slash.
  vars["TAVROHUB_TOKEN"] = " tok ";
  vars["TAVROHUB_API_URL"] = "https://api.test/";
  auto made = a.api();
  ASSERT_TRUE(made);
  EXPECT_EQ((*made)->BaseURL, "https://api.test");
  EXPECT_EQ((*made)->Token, "tok");
  EXPECT_EQ((*made)->Keys, a.keys);
  // Comparing pointers shows that a later call returns the client already made, not an equal one.
  EXPECT_EQ(a.api()->get(), made->get());
}

}  // namespace
}  // namespace tavro::api
