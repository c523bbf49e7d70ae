// Aligns tab-separated cells into columns, counting characters (code points), two blanks apart.
#pragma once

#include <string>
#include <string_view>

namespace tavro {

// Each line's tab-ended pieces are cells; the piece after the last tab is written unchanged.
// Consecutive lines that have a cell in a column share its width (the widest cell plus padding).
std::string alignColumns(std::string_view text, size_t padding = 2);

}  // namespace tavro
