// The kind of error a mistake in the command line is.
#pragma once

#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/format.hpp"

namespace tavro::cli {

// A mistake in the command line itself (an unknown command or flag, a wrong number of arguments,
// flags that exclude each other): what the parser and the argument validators return, so that the
// run can tell it from a failure of the work (exit 2 rather than 1) by its kind, not by its words.
class UsageError : public ErrorPayload {
 public:
  explicit UsageError(Error err) : err_(std::move(err)) {}
  std::string text() const override { return err_.text(); }
  const Error* cause() const override { return &err_; }

 private:
  Error err_;
};

template <class... A>
Error usageErrorf(std::string_view format, const A&... args) {
  return makeError<UsageError>(errorf(format, args...));
}

}  // namespace tavro::cli
