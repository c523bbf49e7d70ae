// SHA-256, computed as the bytes go by.
#pragma once

#include <memory>
#include <string>

namespace tavro {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  void update(const void* data, size_t n);
  // 64 lower-case hexadecimal digits; call once.
  std::string hex();

 private:
  struct State;
  std::unique_ptr<State> s_;
};

// The plain implementation's digest (the one used where libcrypto is missing).
std::string sha256Portable(const std::string& data);

}  // namespace tavro
