// A queue with room for one result: the background task never blocks on delivery, and the
// waiting side gives up as soon as the context ends.
#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>

#include "base/context.hpp"

namespace tavro {

template <class T>
class OneSlot {
 public:
  void put(T value) {
    {
      std::lock_guard lock(m_);
      if (value_) return;
      value_ = std::move(value);
    }
    cv_.notify_all();
  }

  // The value, or nothing when the context ended first.
  std::optional<T> wait(const Context& ctx) {
    std::unique_lock lock(m_);
    std::stop_token stop = ctx.token();
    auto ready = [&] { return value_.has_value(); };
    if (auto deadline = ctx.deadline()) {
      cv_.wait_until(lock, stop, *deadline, ready);
    } else {
      cv_.wait(lock, stop, ready);
    }
    if (!value_) return std::nullopt;
    return std::move(value_);
  }

 private:
  std::mutex m_;
  std::condition_variable_any cv_;
  std::optional<T> value_;
};

}  // namespace tavro
