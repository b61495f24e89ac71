// decode_hex on arbitrary text; decoded bytes must be half the trimmed length.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/update/hex.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto bytes = update::decode_hex(text);
    if (!bytes) {
        (void)bytes.error().display();
    } else if (bytes->size() * 2 > size) {
        std::abort();
    }
    auto sig = update::decode_hex_fixed_64(text);
    if (sig) (void)(*sig)[0];
    return 0;
}
