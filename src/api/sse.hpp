// Server-sent events: the reader of one event stream.
#pragma once

#include <string>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "sys/http.hpp"

namespace tavro::api {

struct Event {
  std::string name;  // "message" when the stream named none
  std::string data;
  std::string id;     // the last ID seen on the stream so far
  Duration retry{0};  // the last reconnection time announced so far
};

inline constexpr size_t kSSEInitialBuffer = 64 * 1024;
inline constexpr size_t kSSEMaxBuffer = 64 * 1024 * 1024;

class SSEReader {
 public:
  explicit SSEReader(sys::ResponseBody& source, size_t maxBuffer = kSSEMaxBuffer);
  // The next event into `event`, whose storage is reused from call to call.
  Error Next(Event& event);
  // The next line without its line end.
  Result<std::string_view> readLine();

 private:
  bool takeBufferedLine(std::string_view& line);

  sys::ResponseBody& source_;
  std::vector<char> buffer_;
  size_t start_ = 0;
  size_t end_ = 0;
  bool pendingCR_ = false;
  bool firstLineDone_ = false;
  Error readError_;
  size_t max_;
  std::string lastID_;
  Duration retry_{0};
};

// The handler's way to end a stream without an error.
const Error& errStopStream();
const Error& errLineTooLong();

// The error for an `error` event: the server's error body, or its text.
Error streamError(const std::string& event, const std::string& data, const std::string& id, Duration retry);

// A body over fixed bytes (delivered in pieces of at most `chunk` bytes), for tests and tools.
std::unique_ptr<sys::ResponseBody> stringBody(std::string bytes, size_t chunk = SIZE_MAX, Error end = {});

}  // namespace tavro::api
