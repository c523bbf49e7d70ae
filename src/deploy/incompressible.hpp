// Data that deflate cannot shrink (photos, video, archives, random bytes) is written as stored
// deflate blocks instead of being searched for matches that are not there: the search costs a
// level-5 encoder about 20 ms per MiB for nothing, and the stream stays a standard deflate stream.
#pragma once

#include <string>
#include <string_view>

namespace tavro {

// Whether the data from `dataStart` on in `window` would not compress: its bytes are spread evenly
// over all 256 values and it repeats no earlier run of the window that deflate could use (what
// comes before `dataStart` is what a match could reach back into). Decided by the bytes alone, so the
// same input always gives the same archive.
bool looksIncompressible(std::string_view window, size_t dataStart);

// Appends `data` to `out` as stored deflate blocks (at most 65535 bytes each, byte-aligned), the
// last one final when `final` holds.
void appendStoredBlocks(std::string& out, std::string_view data, bool final);

}  // namespace tavro
