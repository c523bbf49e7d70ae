/*
 * Refuses the request with an error, whatever the arguments, and changes nothing.
 */
#include "sys/user_path.hpp"

namespace tavro::sys {

Error setUserPathEntry(const std::string&, bool) {
  return newError("the user's PATH is kept in the registry on Windows only");
}

}  // namespace tavro::sys
