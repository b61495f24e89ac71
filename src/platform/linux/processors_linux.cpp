#include "platform/processors.h"

#include <sched.h>

#include <cstddef>
#include <memory>

namespace platform {

std::optional<unsigned> usable_processors() {
    // A mask of this size holds every processor number the kernel may report; a machine with more
    // makes the call fail, and the answer is then unknown rather than wrong.
    constexpr int MOST = 8192;
    const std::size_t size = CPU_ALLOC_SIZE(MOST);
    std::unique_ptr<cpu_set_t, void (*)(cpu_set_t*)> mask(CPU_ALLOC(MOST), [](cpu_set_t* m) { CPU_FREE(m); });
    if (!mask) return std::nullopt;
    CPU_ZERO_S(size, mask.get());
    if (::sched_getaffinity(0, size, mask.get()) != 0) return std::nullopt;
    const int count = CPU_COUNT_S(size, mask.get());
    if (count <= 0) return std::nullopt;
    return static_cast<unsigned>(count);
}

}  // namespace platform
