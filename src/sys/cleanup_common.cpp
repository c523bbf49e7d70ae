#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "sys/cleanup.hpp"

namespace tavro::sys {
namespace {

// Lock-free slots, so that the signal watch never waits for the flow it is about to end. A path
// taken out of a slot by removeRegisteredFiles() is never freed: the process ends right after.
constexpr size_t kSlots = 16;
std::array<std::atomic<char*>, kSlots> gSlots{};

}  // namespace

void removeOnForcedExit(const std::string& path) {
  char* copy = new char[path.size() + 1];
  std::memcpy(copy, path.c_str(), path.size() + 1);
  for (auto& slot : gSlots) {
    char* expected = nullptr;
    if (slot.compare_exchange_strong(expected, copy)) return;
  }
  delete[] copy;
}

void forgetRemoval(const std::string& path) {
  for (auto& slot : gSlots) {
    char* held = slot.load();
    if (held && path == held && slot.compare_exchange_strong(held, nullptr)) {
      delete[] held;
      return;
    }
  }
}

void removeRegisteredFiles() {
  for (auto& slot : gSlots) {
    if (char* held = slot.exchange(nullptr)) std::remove(held);
  }
}

}  // namespace tavro::sys
