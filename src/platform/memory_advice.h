// Hints to the system about how the program will use its memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace platform {

struct AddressRange {
    std::uintptr_t begin = 0;
    std::uintptr_t end = 0;  // one past the last byte
};

struct Mapping {
    AddressRange range;
    // Private anonymous memory of its own: where the allocator places each large block it hands
    // out (not the heap, a file or a stack).
    bool own_anonymous = false;
};

// The mapping that holds `address`; nothing for an address nothing maps.
std::optional<Mapping> mapping_at(const void* address);

// Asks for the untouched memory in `range` to be backed by large pages where the system has
// them, so that filling it takes one page fault per large page instead of one per 4 KiB page.
// A hint, silently ignored where large pages are off or unsupported.
void prefer_large_pages(AddressRange range);

}  // namespace platform
