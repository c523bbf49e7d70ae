/*
 * Supplies two general error payloads, plain text and text with a cause, and the shared sentinel
 * errors. newError and wrapError build the payloads, and Error::find and Error::is later walk the
 * chain through cause.
 */
#include "base/error.hpp"

namespace tavro {
namespace {

class TextError : public ErrorPayload {
 public:
  explicit TextError(std::string text) : text_(std::move(text)) {}
  std::string text() const override { return text_; }

 private:
  std::string text_;
};

class WrappingError : public ErrorPayload {
 public:
  WrappingError(std::string text, Error cause) : text_(std::move(text)), cause_(std::move(cause)) {}
  std::string text() const override { return text_; }
  const Error* cause() const override { return &cause_; }

 private:
  std::string text_;
  Error cause_;
};

}  // namespace

Error newError(std::string text) {
  return makeError<TextError>(std::move(text));
}

Error wrapError(std::string text, Error cause) {
  return makeError<WrappingError>(std::move(text), std::move(cause));
}

// The static gives each call the same payload, and Error::is compares payload pointers; another
// newError("EOF") would not match. The same holds for the sentinels below.
const Error& errEOF() {
  static const Error e = newError("EOF");
  return e;
}
const Error& errUnexpectedEOF() {
  static const Error e = newError("unexpected EOF");
  return e;
}
const Error& errCanceled() {
  static const Error e = newError("context canceled");
  return e;
}
const Error& errDeadlineExceeded() {
  static const Error e = newError("context deadline exceeded");
  return e;
}

}  // namespace tavro
