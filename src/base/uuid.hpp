#pragma once

#include <string>
#include <string_view>

namespace tavro {

// A random version-4 UUID in its 36-character lower-case text form.
std::string newUUIDv4();

}  // namespace tavro
