// Event-stream parsing throughput: the event reader against a plain memchr line splitter over the
// same bytes (the baseline), both from memory, best of several rounds. Prints MB/s and the ratio.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "api/sse.hpp"

namespace {

std::string typicalEvents(size_t bytes) {
  std::string out;
  out.reserve(bytes + 4096);  // one allocation, not a buffer moved around while it grows
  for (int i = 0; out.size() < bytes; ++i) {
    out += "event: log\ndata: {\"time\":\"2024-03-05T14:07:" + std::to_string(10 + i % 50) +
           "Z\",\"message\":\"GET /api/items/" + std::to_string(i) +
           " 200 12ms\",\"pod\":\"web-7d9f-abc\",\"stream\":\"stdout\"}\n\n";
    if (i % 20 == 0) out += ": keep-alive\n\n";
  }
  return out;
}

double seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

size_t baseline(const std::string& data) {
  size_t lines = 0;
  const char* p = data.data();
  const char* end = p + data.size();
  while (const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)))) {
    ++lines;
    p = nl + 1;
  }
  return lines;
}

// The stream as the transport hands it over: 32 KiB pieces of bytes already in memory.
class MemoryBody : public tavro::sys::ResponseBody {
 public:
  explicit MemoryBody(const std::string& data) : data_(data) {}
  tavro::Result<size_t> read(char* buf, size_t n) override {
    size_t take = std::min({n, size_t{32 * 1024}, data_.size() - pos_});
    std::memcpy(buf, data_.data() + pos_, take);
    pos_ += take;
    return take;
  }

 private:
  const std::string& data_;
  size_t pos_ = 0;
};

size_t events(const std::string& data) {
  MemoryBody body(data);
  tavro::api::SSEReader reader(body);
  size_t n = 0;
  size_t sink = 0;
  tavro::api::Event e;
  while (!reader.Next(e)) {
    ++n;
    sink += e.data.size();
  }
  return n + (sink == 0);
}

}  // namespace

int main(int argc, char** argv) {
  size_t mb = argc > 1 ? std::stoul(argv[1]) : 256;
  std::string data = typicalEvents(mb << 20);
  double best[2] = {1e9, 1e9};
  volatile size_t keep = 0;
  for (int round = 0; round < 5; ++round) {
    auto t0 = std::chrono::steady_clock::now();
    keep = keep + baseline(data);
    auto t1 = std::chrono::steady_clock::now();
    keep = keep + events(data);
    auto t2 = std::chrono::steady_clock::now();
    best[0] = std::min(best[0], seconds(t1 - t0));
    best[1] = std::min(best[1], seconds(t2 - t1));
  }
  double size = static_cast<double>(data.size()) / 1e6;
  std::printf("%-34s %10.0f MB/s  1.00x\n", "memchr line splitter (baseline)", size / best[0]);
  std::printf("%-34s %10.0f MB/s  %.2fx\n", "event reader (tavro)", size / best[1], best[0] / best[1]);
  return 0;
}
