// Idempotency keys for one run: the run's UUID, then the UUID followed by "-2", "-3", and so on.
#pragma once

#include <atomic>
#include <string>

namespace tavro {

class KeySource {
 public:
  explicit KeySource(std::string base) : base_(std::move(base)) {}
  std::string next() {
    long n = ++count_;
    return n == 1 ? base_ : base_ + "-" + std::to_string(n);
  }
  const std::string& base() const { return base_; }

 private:
  std::string base_;
  std::atomic<long> count_{0};
};

}  // namespace tavro
