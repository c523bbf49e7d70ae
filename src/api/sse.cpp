/*
 * Reads server-sent events from an HTTP answer. Client::Stream opens the request and feeds the
 * body to an SSEReader, which cuts the bytes into lines, gathers lines into an event and hands it
 * back for the handler. Lines are views into the reader's buffer and hold only until the next line
 * is read. A read failure or the end of the body is remembered and reported once the complete
 * lines already buffered are used up.
 */
#include "api/sse.hpp"

#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "api/client.hpp"
#include "base/strings.hpp"
#include "frame/errors.hpp"

namespace tavro::api {

// One shared instance, which Stream recognises with is(). A handler must return this error, not a
// new one with the same text.
const Error& errStopStream() {
  static const Error e = newError("stop stream");
  return e;
}

const Error& errLineTooLong() {
  static const Error e = newError("sse: line too long");
  return e;
}

namespace {

// The first carriage return or line feed in [p, end), or nullptr: one pass, 16 bytes at a time.
const char* findLineEnd(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  // Runs only while 16 bytes remain, so the load never passes the end; the loop below takes the
  // rest byte by byte.
  for (; end - p >= 16; p += 16) {
    __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    int mask = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(chunk, lf), _mm_cmpeq_epi8(chunk, cr)));
    // Bit i of the mask stands for byte i, so the lowest set bit is the earliest line end: mask
    // 0b101000 gives p + 3.
    if (mask) return p + __builtin_ctz(static_cast<unsigned>(mask));
  }
#endif
  for (; p < end; ++p)
    if (*p == '\n' || *p == '\r') return p;
  return nullptr;
}

// A decimal number of digits only that fits in 64 bits.
std::optional<int64_t> parseDigits(std::string_view s) {
  if (s.empty()) return std::nullopt;
  int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    // Tested before multiplying, so v never overflows. With v at 922337203685477580, a next digit
    // 7 gives exactly INT64_MAX and passes, while 8 is refused.
    if (v > (INT64_MAX - (c - '0')) / 10) return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

}  // namespace

SSEReader::SSEReader(sys::ResponseBody& source, size_t maxBuffer)
    : source_(source), buffer_(std::min(kSSEInitialBuffer, maxBuffer)), max_(maxBuffer) {}

// The common case, kept small enough to inline: a whole line already in the buffer, no CR pending
// from the last line and past the first line (with its BOM rule).
inline bool SSEReader::takeBufferedLine(std::string_view& line) {
  // After a CR the next byte may be the LF of the same line end, and it may not have arrived yet.
  // readLine settles that case.
  if (pendingCR_ || !firstLineDone_) return false;
  const char* begin = buffer_.data() + start_;
  const char* stop = findLineEnd(begin, buffer_.data() + end_);
  if (!stop) return false;
  line = std::string_view(begin, static_cast<size_t>(stop - begin));
  if (*stop == '\r') pendingCR_ = true;
  start_ += line.size() + 1;
  return true;
}

// Each round returns a line, settles a pending CR or reads more bytes. The returned view dies at
// the next call, which may move or reallocate the buffer.
Result<std::string_view> SSEReader::readLine() {
  for (;;) {
    std::string_view line;
    if (takeBufferedLine(line)) return line;
    if (pendingCR_ && start_ < end_) {
      // For "a\r\nb" the line "a" was returned at the CR, without waiting for the LF. Skipping the
      // LF now keeps it from counting as an empty line, which would end the event too early.
      if (buffer_[start_] == '\n') ++start_;
      pendingCR_ = false;
      continue;
    }
    if (!firstLineDone_) {
      const char* begin = buffer_.data() + start_;
      if (const char* stop = findLineEnd(begin, buffer_.data() + end_)) {
        line = std::string_view(begin, static_cast<size_t>(stop - begin));
        if (*stop == '\r') pendingCR_ = true;
        start_ += line.size() + 1;
        firstLineDone_ = true;
        if (line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
        return line;
      }
    }
    // Reached only when no complete line is left. A last piece without a line end is dropped.
    if (readError_) return fail(readError_);
    // Move what is left to the front; grow when a line fills the whole buffer.
    if (start_ > 0) {
      std::memmove(buffer_.data(), buffer_.data() + start_, end_ - start_);
      end_ -= start_;
      start_ = 0;
    }
    // The remainder was just moved to the front, so a full buffer means one unfinished line fills
    // it. Growing here also leaves room for the read below, so a result of 0 can only mean the end
    // of the body.
    if (end_ == buffer_.size()) {
      if (buffer_.size() >= max_) return fail(errLineTooLong());
      buffer_.resize(std::min(buffer_.size() * 2, max_));
    }
    auto n = source_.read(buffer_.data() + end_, buffer_.size() - end_);
    if (!n)
      readError_ = n.error();
    else if (*n == 0)
      readError_ = errEOF();
    else
      end_ += *n;
  }
}

Error SSEReader::Next(Event& event) {
  std::string& data = event.data;
  std::string& name = event.name;
  data.clear();
  name.clear();
  bool sawData = false;
  for (;;) {
    std::string_view line;
    if (!takeBufferedLine(line)) {
      auto got = readLine();
      if (!got) return got.error();
      line = *got;
    }
    if (line.empty()) {
      // A blank line ends an event only if it had a data line. Otherwise its name is forgotten,
      // but an id or retry it brought stays in force for later events.
      if (sawData) break;
      name.clear();
      continue;
    }
    if (line[0] == ':') continue;
    std::string_view field = line, value;
    if (auto colon = line.find(':'); colon != std::string_view::npos) {
      field = line.substr(0, colon);
      value = line.substr(colon + 1);
      if (!value.empty() && value[0] == ' ') value.remove_prefix(1);
    }
    if (field == "data") {
      data.append(value);
      // Each data line adds a line feed and the last one is taken off at the end: "data: a" and
      // "data: b" give "a\nb".
      data += '\n';
      sawData = true;
    } else if (field == "event") {
      name.assign(value);
    } else if (field == "id") {
      // An ID containing a NUL is ignored and the previous one kept; an empty value clears it.
      if (value.find('\0') == std::string_view::npos) lastID_.assign(value);
    } else if (field == "retry") {
      if (auto ms = parseDigits(value)) {
        // Durations count nanoseconds: a larger announcement is held at the largest one.
        constexpr int64_t kMaxMillis = INT64_MAX / 1000000;
        retry_ = std::chrono::milliseconds(std::min(*ms, kMaxMillis));
      }
    }
  }
  data.pop_back();  // the line feed after the last data line
  if (name.empty()) name = "message";
  event.id = lastID_;
  event.retry = retry_;
  return {};
}

Error streamError(const std::string&, const std::string& data, const std::string&, Duration) {
  if (auto body = apiErrorFromBody(data)) return *body;
  std::string shown = truncateText(data, 200);
  return errf({"stream dihentikan server: %s", "the server ended the stream: %s"}, shown);
}

Error Client::Stream(const Context& ctx, const std::string& path, const std::optional<Query>& query,
                     const EventHandler& handler) {
  sys::HttpRequest request;
  request.method = "GET";
  request.url = endpoint(path, query);
  setHeaders(request.headers);
  request.headers.emplace_back("Accept", "text/event-stream");
  request.headers.emplace_back("Cache-Control", "no-cache");
  auto response = httpClient().send(ctx, std::move(request));
  if (!response) {
    // Cancelling makes the request fail too, so the cancellation is looked for first and reported
    // instead of a network error.
    if (Error stop = ctx.err()) return stop;
    return makeError<netError>(BaseURL, response.error());
  }
  if (response->status != 200) return readAPIError(*response);
  std::string type = response->header("Content-Type");
  // A prefix test, so that parameters such as "; charset=utf-8" may follow.
  if (!type.starts_with("text/event-stream")) {
    return makeError<netError>(BaseURL, errorf("expected text/event-stream from %s, got %q", path, type));
  }
  SSEReader reader(*response->body);
  Event event;
  for (;;) {
    // The end of the body arrives here as an error as well. Stream succeeds only when the handler
    // returns errStopStream.
    if (Error e = reader.Next(event)) {
      if (Error stop = ctx.err()) return stop;
      return e;
    }
    if (Error e = handler(event.name, event.data, event.id, event.retry)) {
      if (e.is(errStopStream())) return {};
      return e;
    }
  }
}

namespace {

class StringBody : public sys::ResponseBody {
 public:
  StringBody(std::string bytes, size_t chunk, Error end)
      : bytes_(std::move(bytes)), chunk_(chunk), end_(std::move(end)) {}
  Result<size_t> read(char* buf, size_t n) override {
    if (pos_ == bytes_.size()) {
      if (end_) return fail(end_);
      return size_t{0};
    }
    // A chunk of 1 splits every line and CRLF across reads. The chunk must not be 0, since a read
    // of 0 bytes means the end.
    size_t take = std::min({n, chunk_, bytes_.size() - pos_});
    std::memcpy(buf, bytes_.data() + pos_, take);
    pos_ += take;
    return take;
  }

 private:
  std::string bytes_;
  size_t chunk_;
  Error end_;
  size_t pos_ = 0;
};

}  // namespace

std::unique_ptr<sys::ResponseBody> stringBody(std::string bytes, size_t chunk, Error end) {
  return std::make_unique<StringBody>(std::move(bytes), chunk, std::move(end));
}

}  // namespace tavro::api
