// Errors as values: an immutable, cheaply copied handle to a payload that may wrap a cause.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <utility>

namespace tavro {

class Error;

// One kind of failure. Each layer defines its own kinds as subclasses.
class ErrorPayload {
 public:
  virtual ~ErrorPayload() = default;
  virtual std::string text() const = 0;
  // The error this one wraps, or nullptr.
  virtual const Error* cause() const { return nullptr; }
};

class [[nodiscard]] Error {
 public:
  Error() = default;
  explicit Error(std::shared_ptr<const ErrorPayload> payload) : payload_(std::move(payload)) {}

  // True when this holds an error (success is the empty value).
  explicit operator bool() const { return payload_ != nullptr; }
  std::string text() const { return payload_ ? payload_->text() : std::string(); }

  // Walks the chain of causes, like errors.As: the first payload of kind T.
  template <class T>
  const T* find() const {
    for (const Error* e = this; e && e->payload_; e = e->payload_->cause()) {
      if (auto* hit = dynamic_cast<const T*>(e->payload_.get())) return hit;
    }
    return nullptr;
  }

  // True when this error or one it wraps is the very same value as `sentinel`.
  bool is(const Error& sentinel) const {
    for (const Error* e = this; e && e->payload_; e = e->payload_->cause()) {
      if (e->payload_ == sentinel.payload_) return true;
    }
    return false;
  }

  const ErrorPayload* payload() const { return payload_.get(); }

 private:
  std::shared_ptr<const ErrorPayload> payload_;
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(Error e) {
  return std::unexpected<Error>(std::move(e));
}

// A plain error with fixed text.
Error newError(std::string text);
// An error with its own text that keeps `cause` reachable (what %w does).
Error wrapError(std::string text, Error cause);

template <class T, class... A>
Error makeError(A&&... args) {
  return Error(std::make_shared<const T>(std::forward<A>(args)...));
}

// Sentinels shared by every layer.
const Error& errEOF();
const Error& errUnexpectedEOF();
const Error& errCanceled();
const Error& errDeadlineExceeded();

}  // namespace tavro
