// SHA-256 computed as the bytes go by, by the system's library where there is one (its code uses the
// processor's SHA instructions), otherwise by the portable implementation.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace tavro::sys {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void update(const void* data, size_t n);
  // 64 lower-case hexadecimal digits; call once.
  std::string hex();

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace tavro::sys
