/*
 * Checks server-sent events at two levels: SSEReader turning bytes into events, and Client::Stream
 * carrying them over HTTP to a handler. The reader tests feed it bodies held in memory, cut into
 * chunks of chosen size, and call Next until it returns an error, which is also how a clean end is
 * told. The stream tests run a local server and look at the request sent, the events delivered and
 * the error that ended the stream. Between the two, streamError is tested as the step that turns
 * an event's data into an error for the user.
 */
#include "api/sse.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "api/client.hpp"
#include "frame/errors.hpp"
#include "support/peak_memory.hpp"
#include "support/test_server.hpp"
#include "support/wine.hpp"

namespace tavro::api {
namespace {

using std::chrono::milliseconds;
using testing::Answer;
using testing::TestServer;

// Reads until Next returns an error and gives back the events before it. The closing error is
// dropped unless the caller passes a place for it, so tests that care how the stream ended must
// pass end.
std::vector<Event> parseAll(const std::string& text, size_t chunk = SIZE_MAX, Error* end = nullptr) {
  auto body = stringBody(text, chunk);
  SSEReader reader(*body);
  std::vector<Event> events;
  for (;;) {
    // A fresh Event each round: an id or retry seen in a later event must therefore come from the
    // reader's own memory, not from what the last round left here.
    Event e;
    if (Error err = reader.Next(e)) {
      if (end) *end = err;
      return events;
    }
    events.push_back(e);
  }
}

TEST(SSEReader, ParsesEventsField) {
  struct Case {
    std::string name, input;
    std::vector<std::pair<std::string, std::string>> want;  // (event, data)
  };
  // An event is delivered at a blank line, and just when a data field was seen, even an empty one.
  // The name falls back to "message" after every blank line, so "event: log" followed by a blank
  // line does not name the next event. Of the blanks after a colon one is removed, so "data:  a"
  // gives " a".
  std::vector<Case> cases = {
      {"two data lines", "data: a\ndata: b\n\n", {{"message", "a\nb"}}},
      {"no blank after the colon", "data:a\n\n", {{"message", "a"}}},
      {"two blanks keep one", "data:  a\n\n", {{"message", " a"}}},
      {"named then unnamed", "event: log\ndata: x\n\nevent: \ndata: y\n\n", {{"log", "x"}, {"message", "y"}}},
      {"name is forgotten after an empty event", "event: log\n\ndata: y\n\n", {{"message", "y"}}},
      {"CR and CRLF", "data: a\rdata: b\r\n\r\ndata: c\r\r", {{"message", "a\nb"}, {"message", "c"}}},
      {"byte order mark on the first line only",
       "\xEF\xBB\xBF"
       "data: a\n\n\xEF\xBB\xBF"
       "data: b\n\n",
       {{"message", "a"},
        {"message\xEF\xBB\xBF"
         "data: b",
         ""}}},
      {"comments and blank lines without data", ": keep-alive\n\n\n: x\ndata: z\n\n", {{"message", "z"}}},
      {"bare data field", "data\n\n", {{"message", ""}}},
      {"unknown fields ignored", "foo: bar\ndata: q\n\n", {{"message", "q"}}},
      {"unfinished event dropped", "data: a\n\ndata: b\n", {{"message", "a"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.name.starts_with("byte order")) {
      // A mark after the first line is part of the field name, so that line is ignored.
      auto events = parseAll(c.input);
      ASSERT_EQ(events.size(), 1u);
      EXPECT_EQ(events[0].data, "a");
      continue;
    }
    // Chunks of one and three bytes split field names and CR LF pairs between reads. The events
    // must not depend on where the reads fall: a CR at the end of one read and its LF at the start
    // of the next are still one line end.
    for (size_t chunk : {SIZE_MAX, size_t{1}, size_t{3}}) {
      Error end;
      auto events = parseAll(c.input, chunk, &end);
      // Sizes must match before the loop below indexes both lists by the same i.
      ASSERT_EQ(events.size(), c.want.size()) << "chunk " << chunk;
      for (size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].name, c.want[i].first);
        EXPECT_EQ(events[i].data, c.want[i].second);
      }
      // Even the row with an unfinished last event ends as a plain end of stream; the half event
      // is dropped without an error of its own.
      EXPECT_TRUE(end.is(errEOF()));
    }
  }
}

// Both values carry over to later events until a valid new one arrives. "retry: 2.5", "retry: -1"
// and a number too large for 64 bits leave 2500 ms in place, whereas a bare "id" line is valid and
// clears the id, so the fourth event has none.
TEST(SSEReader, IdAndRetryPersist) {
  auto events = parseAll(
      "id: 7\nretry: 2500\ndata: a\n\ndata: b\n\nretry: 2.5\nretry: -1\ndata: c\n\n"
      "id\ndata: d\n\n" +
      std::string("retry: 99999999999999999999\ndata: e\n\n"));
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(events[0].id, "7");
  EXPECT_EQ(events[0].retry, milliseconds(2500));
  EXPECT_EQ(events[1].id, "7");
  EXPECT_EQ(events[2].id, "7");
  EXPECT_EQ(events[2].retry, milliseconds(2500));
  EXPECT_EQ(events[3].id, "");
  EXPECT_EQ(events[4].retry, milliseconds(2500));
}

TEST(SSEReader, IdWithNulIsIgnored) {
  // The explicit length is needed because the text has a NUL inside; built from the pointer alone,
  // the string would end at "id: 2" and the second event would be lost.
  std::string input = std::string("id: 1\ndata: a\n\nid: 2\0z\ndata: b\n\n", 33);
  auto events = parseAll(input);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].id, "1");
}

// The 100000-byte line comes in pieces of 4096, so it has to be gathered over many reads.
TEST(SSEReader, LongLinesGrowTheBufferUpToTheLimit) {
  std::string line(100000, 'x');
  auto events = parseAll("data: " + line + "\n\n", 4096);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].data, line);

  auto body = stringBody("data: " + std::string(300000, 'y'), 65536);
  // The limit here is 262144 bytes and the line has 300006 with no line end, so the reader must
  // give up rather than go on buffering.
  SSEReader small(*body, 256 * 1024);
  Event e;
  EXPECT_EQ(small.Next(e).text(), "sse: line too long");
}

// The whole event before the cut is still delivered. The next call returns the body's own error
// instead of a plain end, which lets a caller tell a dropped connection from a finished stream.
TEST(SSEReader, ACutBodyReportsItsError) {
  auto body = stringBody("data: a\n\ndata: part", SIZE_MAX, errUnexpectedEOF());
  SSEReader reader(*body);
  Event e;
  ASSERT_FALSE(reader.Next(e));
  EXPECT_TRUE(reader.Next(e).is(errUnexpectedEOF()));
}

// Generates the same event again and again without holding the stream.
class EndlessEvents : public sys::ResponseBody {
 public:
  explicit EndlessEvents(size_t total) : left_(total) {}
  // Fills the buffer as far as the remaining total allows, and returns 0 once that is used up,
  // which the reader takes as the end.
  Result<size_t> read(char* buf, size_t n) override {
    static const std::string kEvent =
        "event: log\ndata: {\"time\":\"2024-03-05T14:07:00Z\",\"message\":\"GET /api/items 200 "
        "12ms\",\"pod\":\"web-1\"}\n\n";
    size_t done = 0;
    while (done < n && left_ > 0) {
      // Takes the smallest of the room left in the buffer, the rest of the current event and the
      // bytes still to give, so neither copy bound is passed.
      size_t take = std::min({n - done, kEvent.size() - pos_, left_});
      std::memcpy(buf + done, kEvent.data() + pos_, take);
      done += take;
      left_ -= take;
      // Wraps to 0 after the last byte, so the next copy starts a new event, and keeps the place
      // when a read ends in mid-event.
      pos_ = (pos_ + take) % kEvent.size();
    }
    return done;
  }

 private:
  size_t left_;
  size_t pos_ = 0;
};

TEST(SSEReader, ALongStreamDoesNotGrowMemory) {
  // One event is 100 bytes, so 200 MiB gives about 2.1 million of them, well over the million
  // expected below.
  EndlessEvents body(200 << 20);
  SSEReader reader(body);
  // Taken just before reading, so what the process used at its peak until now is not counted.
  // Storing the stream would add some 200 MiB, far above the 8 MiB allowed.
  long before = testing::peakMemoryKiB();
  size_t count = 0;
  Event e;
  while (!reader.Next(e)) ++count;
  EXPECT_GT(count, 1000000u);
  EXPECT_LT(testing::peakMemoryKiB() - before, 8 * 1024) << "KiB grown while reading 200 MiB of events";
}

// Data that holds a server error becomes an APIError, with Status 0 because no HTTP status goes
// with an event. Other text is kept under a sentence in the user's language.
TEST(StreamError, ServerErrorBodyOrItsText) {
  Error api = streamError("error", R"({"code":"gone","message":"Hilang","message_en":"Gone"})", "", {});
  ASSERT_TRUE(api.find<APIError>());
  EXPECT_EQ(api.find<APIError>()->Status, 0);
  EXPECT_EQ(formatError(api, Language::English), "Error: Gone\n");
  Error text = streamError("error", "boom\nline two", "", {});
  EXPECT_EQ(formatError(text, Language::Indonesian), "Error: stream dihentikan server: boom\nline two\n");
  EXPECT_EQ(formatError(text, Language::English), "Error: the server ended the stream: boom\nline two\n");
  Error longText = streamError("error", std::string(250, 'z'), "", {});
  // 250 characters are shortened to 199 and an ellipsis, 200 in total.
  EXPECT_EQ(longText.text(), "the server ended the stream: " + std::string(199, 'z') + "…");
  // Valid JSON is not enough: an object with neither code nor message is treated as text.
  EXPECT_FALSE(streamError("error", R"({"status":5})", "", {}).find<APIError>());
}

struct StreamFixture {
  TestServer server;
  Client client;
  StreamFixture() {
    client.BaseURL = server.url();
    client.Token = "tok";
  }
};

Answer eventStream(std::vector<std::pair<std::string, milliseconds>> chunks, bool cut = false) {
  Answer a;
  a.contentType = "text/event-stream";
  a.chunks = std::move(chunks);
  a.cut = cut;
  return a;
}

// errStopStream is how a handler ends a stream on purpose, and Stream reports it as success. The
// third event is there to show that nothing is delivered after it.
TEST(Stream, DeliversEventsInOrderAndStopsOnRequest) {
  StreamFixture f;
  f.server.on("GET", "/v1/builds/b1/logs/stream",
              eventStream({{"data: one\n\n", milliseconds(0)},
                           {"event: done\ndata: two\n\n", milliseconds(0)},
                           {"data: never\n\n", milliseconds(0)}}));
  std::vector<std::string> got;
  Error e =
      f.client.Stream(Context::background(), "/v1/builds/b1/logs/stream", Query{{"after", {"5"}}},
                      [&](const std::string& name, const std::string& data, const std::string&, Duration) {
                        got.push_back(name + ":" + data);
                        return name == "done" ? errStopStream() : Error();
                      });
  EXPECT_FALSE(e) << e.text();
  EXPECT_EQ(got, (std::vector<std::string>{"message:one", "done:two"}));
  auto r = f.server.requests().at(0);
  EXPECT_EQ(r.target, "/v1/builds/b1/logs/stream?after=5");
  EXPECT_EQ(r.header("Accept"), "text/event-stream");
  EXPECT_EQ(r.header("Cache-Control"), "no-cache");
  EXPECT_EQ(r.header("Authorization"), "Bearer tok");
  EXPECT_FALSE(r.has("Idempotency-Key"));
}

// Without a stop from the handler, Stream returns an error in each of these cases. A server that
// closes in good order gives "EOF", so callers must decide themselves whether that end was
// expected.
TEST(Stream, EndsWithTheReasonTheStreamEnded) {
  struct Case {
    std::string name;
    Answer answer;
    std::string error;
  };
  Answer html = Answer::json(200, "<html></html>");
  html.contentType = "text/html";
  // The word "cut" is a marker for the check below, not expected text, since the wording of a
  // dropped connection depends on the transport.
  std::vector<Case> cases = {
      {"server closes", eventStream({{"data: a\n\ndata: unfinished", milliseconds(0)}}), "EOF"},
      {"connection cut", eventStream({{"data: a\n\ndata: part", milliseconds(0)}}, true), "cut"},
      {"401", Answer::json(401, R"({"code":"unauthorized","message":"Token salah"})"),
       "unauthorized (HTTP 401): Token salah"},
      {"204 is a failure", Answer::json(204, ""),
       "http_204 (HTTP 204): The server answered HTTP 204 No Content"},
      {"not an event stream", html, "expected text/event-stream from /v1/s, got \"text/html\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StreamFixture f;
    f.server.on("GET", "/v1/s", c.answer);
    int events = 0;
    Error e = f.client.Stream(Context::background(), "/v1/s", std::nullopt,
                              [&](auto&, auto&, auto&, Duration) -> Error {
                                ++events;
                                return {};
                              });
    ASSERT_TRUE(e);
    if (c.error == "cut") {
      // wine's WinHTTP ends a chunked body whose connection drops as if it ended cleanly.
      if (testing::underWine() && e.text() == "EOF") continue;
      // "ecv" matches both "Recv" and "recv" in the transport's message.
      EXPECT_TRUE(e.is(errUnexpectedEOF()) || e.text().find("ecv") != std::string::npos) << e.text();
      EXPECT_EQ(events, 1);
    } else {
      EXPECT_EQ(e.text(), c.error);
    }
  }
}

// An event named "error" reaches the handler like the others; what ends the stream is the error
// the handler returns, and Stream must pass it on with its type intact.
TEST(Stream, AHandlerErrorEndsTheStream) {
  StreamFixture f;
  f.server.on("GET", "/v1/s",
              eventStream({{"event: error\ndata: {\"code\":\"x\",\"message\":\"m\"}\n\n", milliseconds(0)}}));
  Error e =
      f.client.Stream(Context::background(), "/v1/s", std::nullopt,
                      [](const std::string& name, const std::string& data, const std::string& id,
                         Duration r) { return name == "error" ? streamError(name, data, id, r) : Error(); });
  ASSERT_TRUE(e.find<APIError>());
  EXPECT_EQ(e.find<APIError>()->Code, "x");
}

TEST(Stream, CancellationEndsAWaitingRead) {
  StreamFixture f;
  // The answer's head, then nothing for a minute.
  f.server.on("GET", "/v1/s", eventStream({{"", milliseconds(60000)}, {"data: a\n\n", milliseconds(0)}}));
  Context ctx = Context::background();
  Clock::time_point cancelled;
  // The delay gives Stream time to connect and block in a read, which is the state that cancelling
  // has to break.
  std::thread canceller([&] {
    std::this_thread::sleep_for(milliseconds(300));
    cancelled = Clock::now();
    ctx.cancel();
  });
  Error e =
      f.client.Stream(ctx, "/v1/s", std::nullopt, [&](auto&, auto&, auto&, Duration) { return Error(); });
  // Taken before the join, so waiting for the thread is not counted. The join must still come
  // before cancelled is read, since the other thread writes it.
  Clock::time_point ended = Clock::now();
  canceller.join();
  EXPECT_TRUE(e.is(errCanceled())) << e.text();
  EXPECT_LT(ended - cancelled, milliseconds(1000));  // at once, next to the minute the server waits
}

}  // namespace
}  // namespace tavro::api
