// The onboarding counter reader over arbitrary text, and the write-back over the same text: the
// counters written must read back unchanged whatever else the file holds.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/onboarding/onboarding_state.h"
#include "base/abort.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    onboarding::Steps steps = onboarding::parse_counters(text);
    for (std::size_t i = 0; i < steps.size() && i < size; ++i) steps[i].reached ^= data[i] * 2654435761u;
    std::string written = onboarding::render_counters(text, steps);
    if (written.empty() || written.back() != '\n') QUILLET_ABORT("onboarding file does not end with a line feed");
    if (!(onboarding::parse_counters(written) == steps)) QUILLET_ABORT("onboarding counters do not read back");
    return 0;
}
