#include "sys/process_setup.hpp"

namespace tavro::sys {

void settleAllocator() {}  // the Windows heap returns large blocks by itself

const char* osName() {
  return "windows";
}

const char* archName() {
#ifdef _M_ARM64
  return "arm64";
#else
  return "amd64";
#endif
}

}  // namespace tavro::sys
