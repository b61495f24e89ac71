// scrub_sensitive on arbitrary bytes: never crashes, and the allocation-free form used inside
// the crash handler agrees with it whenever the output fits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/diagnostics/scrub.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view in(reinterpret_cast<const char*>(data), size);
    std::string out = diagnostics::scrub_sensitive(in);

    static char buf[1 << 16], scratch[1 << 17];
    std::size_t n = diagnostics::scrub_sensitive_into(in, buf, sizeof buf, scratch, sizeof scratch);
    if (out.size() < sizeof buf / 2 && std::string_view(buf, n) != out) std::abort();
    return 0;
}
