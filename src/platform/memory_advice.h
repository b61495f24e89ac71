// Hints to the system about how the program will use a range of its memory.
#pragma once

#include <cstddef>

namespace platform {

// Asks for the untouched anonymous memory in [start, start + bytes) to be backed by large pages
// where the system has them, so that filling it takes one page fault per large page instead of
// one per 4 KiB page. Only the whole pages inside the range are affected; a hint, silently
// ignored where large pages are off or unsupported.
void prefer_large_pages(void* start, std::size_t bytes);

}  // namespace platform
