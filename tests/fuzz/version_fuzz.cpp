// Version::parse on arbitrary text; a parsed version must display as a text that parses back to
// the same version.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/update/update_error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto v = update::Version::parse(text);
    if (!v) {
        (void)v.error().display();
        return 0;
    }
    auto again = update::Version::parse(v->display());
    if (!again || *again != *v) std::abort();
    return 0;
}
