// The program's version: the one place it is written (the help, --version and the User-Agent).
#pragma once

namespace tavro {

inline constexpr const char* kVersion = "v0.1.15";

}  // namespace tavro
