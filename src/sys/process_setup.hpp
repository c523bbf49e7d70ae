// What the process sets up once, at start, for the whole run.
#pragma once

namespace tavro::sys {

// The allocator's settings for packing, where buffers of compressed entries come and go by the
// thousand: with glibc, a fixed threshold keeps the large ones in mappings of their own, returned
// when freed, instead of growing the heap. Process-wide, so called once by the entry (and by the
// packing bench), never from inside the work.
void settleAllocator();

// The operating system and processor as the user agent names them ("linux", "amd64").
const char* osName();
const char* archName();

}  // namespace tavro::sys
