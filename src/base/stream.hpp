// Byte streams for a run's standard input, output and error. Plain classes instead of the C++
// iostreams: the iostreams set up locales and eight standard streams at every start, which cost the
// short commands (the version, the help) about a fifth of their start-up time.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tavro {

// How a write to a stream ended: whole, refused because its reader has gone (a closed pipe), or
// failed otherwise (a full disk).
enum class WriteResult { Written, ReaderGone, Failed };

// Where text goes. Line-buffered implementations write out at every line feed and on flush.
//
// `<<` writes text for a person to read, and it keeps the terminal safe whatever the text holds:
// much of it comes from outside (a server's names and messages, file names, the credential
// store's words), and no call site has to remember a filter. Control characters other than line
// feed and tab are shown as "?", so an escape sequence cannot drive the terminal nor a carriage
// return overwrite a line, and invalid UTF-8 is shown as U+FFFD. `raw` writes bytes as they are:
// what a program reads (a JSON document, a variable's value, a dotenv file), an app's own log
// lines, and the progress bar's carriage return.
class Writer {
 public:
  virtual ~Writer() = default;
  // The implementation's sink: bytes as they are.
  virtual void write(std::string_view bytes) = 0;
  virtual void flush() {}
  // Whether a write has failed (a closed pipe, a full disk).
  virtual bool failed() const { return false; }
  // Whether the failure was the reader going away (`tavro env --json | head -1`).
  virtual bool readerGone() const { return false; }
  // The system's words for the first failure ("No space left on device"), when it gave any.
  virtual std::string failureReason() const { return {}; }
  // Whether what was written last ended its line (a prompt leaves one open).
  virtual bool atLineStart() const { return true; }

  Writer& raw(std::string_view bytes) {
    write(bytes);
    return *this;
  }
  Writer& operator<<(std::string_view text) {
    writeText(text);
    return *this;
  }
  Writer& operator<<(const std::string& text) {
    writeText(text);
    return *this;
  }
  Writer& operator<<(const char* text) {
    writeText(text);
    return *this;
  }
  Writer& operator<<(char c) {
    writeText(std::string_view(&c, 1));
    return *this;
  }

 private:
  void writeText(std::string_view text);
};

// `text` as `<<` shows it: controls but line feed and tab as "?", invalid UTF-8 as U+FFFD.
std::string shownText(std::string_view text);

// Collects everything written; what tests read back.
class StringWriter : public Writer {
 public:
  void write(std::string_view text) override { text_.append(text); }
  bool atLineStart() const override { return text_.empty() || text_.back() == '\n'; }
  const std::string& str() const { return text_; }
  void clear() { text_.clear(); }

 private:
  std::string text_;
};

// Writes out through a sink at every line feed, on flush and when a lot has gathered: one write
// call per line, like a terminal shows it, and lines reach a pipe as they are made.
class LineWriter : public Writer {
 public:
  // Writes everything, or says how it failed; `reason`, asked right after a failure, gives the
  // system's words for it. After the first failure nothing more is sent.
  using Sink = WriteResult (*)(std::string_view);
  using Reason = std::string (*)();
  explicit LineWriter(Sink sink, Reason reason = nullptr) : sink_(sink), reason_(reason) {}
  ~LineWriter() override { flush(); }
  void write(std::string_view text) override;
  void flush() override;
  bool failed() const override { return failed_; }
  bool readerGone() const override { return readerGone_; }
  std::string failureReason() const override { return failureReason_; }
  bool atLineStart() const override { return lastChar_ == '\n'; }

 private:
  void send(std::string_view text);
  Sink sink_;
  Reason reason_;
  std::string failureReason_;
  char lastChar_ = '\n';
  std::string pending_;
  bool failed_ = false;
  bool readerGone_ = false;
};

// Drops everything.
class NullWriter : public Writer {
 public:
  void write(std::string_view) override {}
};

// Where bytes come from. read blocks until at least one byte is there; 0 means the end.
class Reader {
 public:
  virtual ~Reader() = default;
  virtual std::size_t read(char* buffer, std::size_t size) = 0;
};

// Reads through a function (standard input).
class SourceReader : public Reader {
 public:
  using Source = std::size_t (*)(char*, std::size_t);
  explicit SourceReader(Source source) : source_(source) {}
  std::size_t read(char* buffer, std::size_t size) override { return source_(buffer, size); }

 private:
  Source source_;
};

// Reads from a string held by the reader.
class StringReader : public Reader {
 public:
  StringReader() = default;
  explicit StringReader(std::string text) : text_(std::move(text)) {}
  std::size_t read(char* buffer, std::size_t size) override;

 private:
  std::string text_;
  std::size_t pos_ = 0;
};

// Reads up to and including the next line feed (or to the end); false when nothing was left.
bool readLineFrom(Reader& in, std::string& line);

}  // namespace tavro
