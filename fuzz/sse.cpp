// The event-stream reader, fed the same bytes whole and in pieces whose sizes the input chooses:
// both readings give the same events and end the same way, and no line passes the reader's limit.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "api/sse.hpp"

namespace {

using tavro::api::Event;

// A body that hands out its bytes in pieces of the given sizes (then the rest in one).
class PiecesBody : public tavro::sys::ResponseBody {
 public:
  PiecesBody(std::string bytes, std::vector<size_t> pieces)
      : bytes_(std::move(bytes)), pieces_(std::move(pieces)) {}
  tavro::Result<size_t> read(char* buf, size_t n) override {
    size_t left = bytes_.size() - at_;
    if (left == 0) return size_t{0};
    size_t piece = next_ < pieces_.size() ? pieces_[next_++] : left;
    size_t take = std::min({n, left, std::max<size_t>(piece, 1)});
    bytes_.copy(buf, take, at_);
    at_ += take;
    return take;
  }

 private:
  std::string bytes_;
  std::vector<size_t> pieces_;
  size_t at_ = 0, next_ = 0;
};

struct Reading {
  std::vector<Event> events;
  std::string end;  // the error that ended the stream
};

bool operator==(const Event& a, const Event& b) {
  return a.name == b.name && a.data == b.data && a.id == b.id && a.retry == b.retry;
}

Reading readAll(tavro::sys::ResponseBody& body, size_t limit) {
  tavro::api::SSEReader reader(body, limit);
  Reading r;
  Event event;
  for (;;) {
    if (tavro::Error e = reader.Next(event)) {
      r.end = e.text();
      return r;
    }
    // An event's data is made of lines, each within the limit, joined by line feeds.
    for (size_t start = 0;;) {
      size_t stop = event.data.find('\n', start);
      size_t line = (stop == std::string::npos ? event.data.size() : stop) - start;
      if (line > limit) std::abort();
      if (stop == std::string::npos) break;
      start = stop + 1;
    }
    r.events.push_back(event);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  size_t limit = in.ConsumeIntegralInRange<size_t>(8, 4096);
  std::vector<size_t> pieces(in.ConsumeIntegralInRange<size_t>(0, 64));
  for (auto& piece : pieces) piece = in.ConsumeIntegralInRange<size_t>(1, 300);
  std::string bytes = in.ConsumeRemainingBytesAsString();

  // Line by line: no line is longer than the limit.
  PiecesBody lines(bytes, pieces);
  tavro::api::SSEReader lineReader(lines, limit);
  for (auto line = lineReader.readLine(); line; line = lineReader.readLine())
    if (line->size() > limit) std::abort();

  PiecesBody whole(bytes, {});
  PiecesBody split(bytes, pieces);
  Reading a = readAll(whole, limit), b = readAll(split, limit);
  if (a.end != b.end || a.events.size() != b.events.size()) std::abort();
  for (size_t i = 0; i < a.events.size(); ++i)
    if (!(a.events[i] == b.events[i])) std::abort();
  return 0;
}
