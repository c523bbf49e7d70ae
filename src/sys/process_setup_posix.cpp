/*
 * Fixes the system and processor names at compile time and tunes malloc in glibc builds only.
 */
#include "sys/process_setup.hpp"

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace tavro::sys {

void settleAllocator() {
#ifdef __GLIBC__
  // 256 << 10 is 262144 bytes; setting it also stops glibc from adjusting the threshold by itself.
  mallopt(M_MMAP_THRESHOLD, 256 << 10);
#endif
}

const char* osName() {
#ifdef __APPLE__
  return "darwin";
#else
  return "linux";
#endif
}

const char* archName() {
#ifdef __aarch64__
  return "arm64";
#else
  return "amd64";
#endif
}

}  // namespace tavro::sys
