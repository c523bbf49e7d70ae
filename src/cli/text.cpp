#include "cli/text.hpp"

namespace tavro::cli {

Text::Text(std::string_view indonesian, std::string_view english) : id(indonesian), en(english) {}

}  // namespace tavro::cli
