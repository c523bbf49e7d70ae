/*
 * Uploads a file to the address in a ticket and checks what reaches the storage, when a failed
 * transfer is tried again, and what the final error reveals. The fixture joins a client, a test
 * server and a file on disk, and records the waits and progress calls that the client makes. Most
 * tests script the server's answers, call upload and compare those records with the requests
 * received. Where the connection itself has to break, the server is stopped first or a RawServer
 * takes its place.
 */
#include <gtest/gtest.h>

#include "api/client.hpp"
#include "frame/errors.hpp"
#include "support/raw_server.hpp"
#include "support/temp_dir.hpp"
#include "support/test_server.hpp"

namespace tavro::api {
namespace {

using testing::Answer;
using testing::TestServer;

// The client's callbacks hold a pointer to this object, so it must stay where it was built while
// the client is in use.
struct UploadFixture {
  TestServer server;
  testing::TempDir dir;
  Client client;
  std::vector<int> waits;
  std::vector<std::pair<int64_t, int64_t>> progress;
  std::string file;
  int64_t size = 100000;

  UploadFixture() {
    // The path is part of the base so that a relative ticket address shows how the two are joined.
    client.BaseURL = server.url() + "/api";
    // A token is set so that its absence from storage requests means something.
    client.Token = "tavro_pat_TOKEN";
    client.UserAgent = userAgent();
    // Notes the attempt that failed and returns no pause, so retries run at once. Two entries, 1
    // and 2, mean three attempts, as there is no wait after the last.
    client.Wait = [this](int attempt, Duration) {
      waits.push_back(attempt);
      return Duration::zero();
    };
    file = dir.write("site.zip", std::string(static_cast<size_t>(size), 'z'));
  }
  // Reads file and size at the time of the call, so a test may replace both beforehand; they must
  // be changed together.
  Error upload(UploadTicket ticket) {
    return client.Upload(Context::background(), ticket, file, size,
                         [this](int64_t done, int64_t total) { progress.emplace_back(done, total); });
  }
};

TEST(Upload, SendsTheFileWithOnlyItsOwnHeaders) {
  UploadFixture f;
  f.server.on("PUT", "/store/u1", Answer::json(200, "ok"));
  // With no method or content type in the ticket, PUT and application/zip are expected.
  UploadTicket t;
  t.URL = f.server.url() + "/store/u1?sig=abc&exp=1";
  ASSERT_FALSE(f.upload(t));
  auto r = f.server.requests().at(0);
  EXPECT_EQ(r.method, "PUT");
  // The query has to arrive unchanged, as a signed address stops working when it is altered.
  EXPECT_EQ(r.target, "/store/u1?sig=abc&exp=1");
  EXPECT_EQ(r.header("Content-Type"), "application/zip");
  EXPECT_EQ(r.header("Content-Length"), "100000");
  EXPECT_EQ(r.body.size(), 100000u);
  EXPECT_EQ(r.header("User-Agent"), testing::kUserAgent);
  for (const char* h :
       {"Authorization", "X-Ferro-Client", "Accept", "Idempotency-Key", "Transfer-Encoding", "Expect"})
    EXPECT_FALSE(r.has(h)) << h;
  ASSERT_FALSE(f.progress.empty());
  EXPECT_EQ(f.progress.back(), std::make_pair(int64_t{100000}, int64_t{100000}));
}

// "/storage/u1" is put after the whole base, giving /api/storage/u1. The token is held back even
// though this is the API's own host.
TEST(Upload, RelativeAddressesGoToTheApiHostWithTheTicketsMethod) {
  UploadFixture f;
  f.server.on("POST", "/api/storage/u1", Answer::json(201, ""));
  UploadTicket t;
  t.URL = "/storage/u1";
  t.Method = "POST";
  t.ContentType = "text/html";
  ASSERT_FALSE(f.upload(t));
  auto r = f.server.requests().at(0);
  EXPECT_EQ(r.header("Content-Type"), "text/html");
  EXPECT_FALSE(r.has("Authorization"));
}

TEST(Upload, RetriesServerErrorsAndStartsProgressAgain) {
  UploadFixture f;
  f.server.times(2, "PUT", "/s", Answer::json(503, "busy"));
  f.server.on("PUT", "/s", Answer::json(200, ""));
  UploadTicket t;
  t.URL = f.server.url() + "/s";
  ASSERT_FALSE(f.upload(t));
  EXPECT_EQ(f.waits, (std::vector<int>{1, 2}));
  EXPECT_EQ(f.server.requests().size(), 3u);
  int starts = 0;
  for (size_t i = 0; i < f.progress.size(); ++i) {
    // A transfer begins at the first record and wherever the byte count falls below the one before
    // it. Three requests must therefore show three starts.
    if (i == 0 || f.progress[i].first < f.progress[i - 1].first) ++starts;
  }
  EXPECT_EQ(starts, 3);
}

TEST(Upload, Failures) {
  struct Case {
    std::string name;
    std::vector<Answer> answers;
    size_t requests;
    std::string error;
  };
  // 503 and 429 are tried again, 403 and 404 are final. The message comes from the last answer and
  // stops at its first line: of "c\nmore" just "c" is shown, and an empty body leaves the text
  // ending in a blank.
  std::vector<Case> cases = {
      {"three 503s",
       {Answer::json(503, "a"), Answer::json(503, "b"), Answer::json(503, "c\nmore")},
       3,
       "upload: HTTP 503 c"},
      {"429 then 403",
       {Answer::json(429, ""), Answer::json(403, "Signature expired\nsecond line")},
       2,
       "upload: HTTP 403 Signature expired"},
      {"403 at once",
       {Answer::json(403, "<Error>AccessDenied</Error>")},
       1,
       "upload: HTTP 403 <Error>AccessDenied</Error>"},
      {"404 with an empty body", {Answer::json(404, "")}, 1, "upload: HTTP 404 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new server for each row, so that request counts and unused answers do not carry over.
    UploadFixture f;
    for (const auto& a : c.answers) f.server.on("PUT", "/s", a);
    UploadTicket t;
    t.URL = f.server.url() + "/s";
    Error e = f.upload(t);
    ASSERT_TRUE(e.find<uploadError>());
    EXPECT_EQ(e.text(), c.error);
    EXPECT_EQ(f.server.requests().size(), c.requests);
  }
}

TEST(Upload, ConnectionErrorsNameOnlyTheStorageHost) {
  UploadFixture f;
  // The address is built while the server runs; stopping it afterwards leaves a port that refuses
  // connections.
  std::string url = f.server.url() + "/bucket/key?X-Signature=SECRETSIG";
  f.server.stop();
  UploadTicket t;
  t.URL = url;
  Error e = f.upload(t);
  auto* net = e.find<netError>();
  ASSERT_NE(net, nullptr);
  EXPECT_EQ(net->url, f.server.url());
  std::string report = formatError(e, Language::English);
  // The query of a signed address grants access to the storage, so neither it nor the path may
  // appear in a report that users might pass on.
  EXPECT_EQ(report.find("SECRETSIG"), std::string::npos) << report;
  EXPECT_EQ(report.find("/bucket"), std::string::npos) << report;
  EXPECT_EQ(f.waits.size(), 2u);
}

// The file is opened before a request is made, so a wrong path costs no attempt and leaves nothing
// half sent.
TEST(Upload, AMissingFileSendsNothing) {
  UploadFixture f;
  UploadTicket t;
  t.URL = f.server.url() + "/s";
  Error e = f.client.Upload(Context::background(), t, f.dir.join("missing.zip"), 1, nullptr);
  EXPECT_EQ(e.text(), "open " + f.dir.join("missing.zip") + ": " + testing::missingFileText());
  EXPECT_TRUE(f.server.requests().empty());
}

// A storage that resets the connection while the body is still being sent: each attempt ends with
// a connection error naming the storage host, and the third is the last.
TEST(Upload, AResetInTheMiddleOfTheBodyIsRetriedThenNamed) {
  testing::RawServer storage("PUT", 64 << 10);
  UploadFixture f;
  // 8 MiB is far more than the 64 KiB given to the server, so much of the body is still unsent
  // when the connection drops.
  f.size = 8 << 20;
  f.file = f.dir.write("big.zip", std::string(static_cast<size_t>(f.size), 'z'));
  UploadTicket t;
  t.URL = storage.url() + "/bucket/key?X-Signature=SECRETSIG";
  Error e = f.upload(t);
  auto* net = e.find<netError>();
  ASSERT_NE(net, nullptr) << e.text();
  EXPECT_EQ(net->url, storage.url());
  EXPECT_EQ(formatError(e, Language::English).find("SECRETSIG"), std::string::npos);
  EXPECT_EQ(storage.dropped(), 3);
  EXPECT_EQ(f.waits, (std::vector<int>{1, 2}));
}

// HTTP libraries may quietly repeat a request when a kept-alive connection turns out to be dead.
// Counting drops at the server, and not just waits in the client, would expose such an extra
// transfer.
TEST(Upload, ThreeTransfersOnTheWireEvenOnAReusedConnection) {
  testing::RawServer storage("PUT");
  UploadFixture f;
  // API and storage share one host here; otherwise the first request would not leave a connection
  // that the upload could reuse.
  f.client.BaseURL = storage.url();
  Me me;
  // A request first, so that the storage's connection is kept alive and would be reused.
  ASSERT_FALSE(f.client.get(Context::background(), "/v1/me", std::nullopt, into(&me)));
  UploadTicket t;
  t.URL = storage.url() + "/s";
  Error e = f.upload(t);
  ASSERT_TRUE(e.find<netError>()) << e.text();
  EXPECT_EQ(storage.dropped(), 3);
  EXPECT_EQ(f.waits, (std::vector<int>{1, 2}));
}

// Text without both a scheme and a host comes back as it is.
TEST(HostOf, KeepsSchemeHostAndPortOnly) {
  EXPECT_EQ(hostOf("https://store.test:9000/b/k?sig=1"), "https://store.test:9000");
  EXPECT_EQ(hostOf("not a url"), "not a url");
  EXPECT_EQ(hostOf("/relative"), "/relative");
}

}  // namespace
}  // namespace tavro::api
