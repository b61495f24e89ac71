// The manifest reader must refuse bad input with an error value, never crash, and whatever it
// accepts must survive a write and a second read unchanged.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/bench/manifest.h"

// A broken round trip is a finding: trap so the fuzzer keeps the input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto manifest = bench::parse_manifest(text);
    if (!manifest) return 0;
    const auto written = bench::serialize_manifest(*manifest);
    if (!written) __builtin_trap();
    const auto again = bench::parse_manifest(*written);
    if (!again) __builtin_trap();
    if (!(*again == *manifest)) __builtin_trap();
    const auto rewritten = bench::serialize_manifest(*again);
    if (!rewritten || *rewritten != *written) __builtin_trap();
    return 0;
}
