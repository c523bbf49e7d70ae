// The run's cancellation context: cancelled by a signal, by its parent, or by passing its deadline.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

#include "base/error.hpp"

namespace tavro {

using Clock = std::chrono::steady_clock;
using Duration = std::chrono::nanoseconds;

class Context {
 public:
  // A context that is never cancelled unless cancel() is called on it.
  static Context background();

  // A child that ends when this one ends, or when cancel() is called on the child.
  Context withCancel() const;
  // A child that also ends once `timeout` has passed.
  Context withTimeout(Duration timeout) const;

  void cancel() const;
  bool done() const { return static_cast<bool>(err()); }
  // Empty while live; errCanceled() once cancelled; errDeadlineExceeded() past the deadline.
  Error err() const;
  std::stop_token token() const;
  std::optional<Clock::time_point> deadline() const;

  // Waits for `d`, or less when the context ends first; returns err() in that case.
  Error sleep(Duration d) const;

 private:
  struct State;
  explicit Context(std::shared_ptr<State> s) : s_(std::move(s)) {}
  std::shared_ptr<State> s_;
};

}  // namespace tavro
