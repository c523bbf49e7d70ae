#include "base/stream.hpp"

#include <algorithm>
#include <cstring>

#include "base/strings.hpp"

namespace tavro {
namespace {

constexpr std::size_t kMaxPending = 16 * 1024;

// Whether a byte may be written as it is without a look at its neighbours: printable ASCII, line
// feed and tab.
bool plainByte(unsigned char c) {
  return (c >= 0x20 && c < 0x7F) || c == '\n' || c == '\t';
}

}  // namespace

std::string shownText(std::string_view text) {
  return visibleText(text, true);
}

void Writer::writeText(std::string_view text) {
  bool plain = true;
  for (char c : text)
    if (!plainByte(static_cast<unsigned char>(c))) {
      plain = false;
      break;
    }
  if (plain) {
    write(text);
    return;
  }
  write(shownText(text));
}

void LineWriter::send(std::string_view text) {
  if (failed_) return;  // the stream is broken: what follows would only fail again
  WriteResult result = sink_(text);
  if (result == WriteResult::Written) return;
  failed_ = true;
  if (result == WriteResult::ReaderGone) readerGone_ = true;
  if (reason_) failureReason_ = reason_();
}

void LineWriter::write(std::string_view text) {
  if (!text.empty()) lastChar_ = text.back();
  if (pending_.empty() && text.size() >= kMaxPending) {
    send(text);
    return;
  }
  pending_.append(text);
  if (text.find('\n') != std::string_view::npos || pending_.size() >= kMaxPending) flush();
}

void LineWriter::flush() {
  if (pending_.empty()) return;
  send(pending_);
  pending_.clear();
}

std::size_t StringReader::read(char* buffer, std::size_t size) {
  std::size_t n = std::min(size, text_.size() - pos_);
  std::memcpy(buffer, text_.data() + pos_, n);
  pos_ += n;
  return n;
}

// One byte at a time: whatever follows the line stays unread for the next reader.
bool readLineFrom(Reader& in, std::string& line) {
  line.clear();
  char c;
  while (in.read(&c, 1) == 1) {
    line += c;
    if (c == '\n') return true;
  }
  return !line.empty();
}

}  // namespace tavro
