#include "platform/memory_advice.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace platform {

void prefer_large_pages(void* start, std::size_t bytes) {
    const long page = ::sysconf(_SC_PAGESIZE);
    if (start == nullptr || page <= 0) return;
    const auto page_size = static_cast<std::uintptr_t>(page);
    const auto begin = reinterpret_cast<std::uintptr_t>(start);
    if (bytes > UINTPTR_MAX - begin) return;
    const std::uintptr_t first = (begin + page_size - 1) / page_size * page_size;
    const std::uintptr_t last = (begin + bytes) / page_size * page_size;
    if (last <= first) return;
    // The kernel uses large pages for the aligned large-page spans inside the advised range; the
    // answer is not needed (EINVAL where transparent large pages are not built in).
    (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace platform
