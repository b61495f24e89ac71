// The diagnostics upload opt-in reader and the log tail over arbitrary text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/diagnostics/bundle.h"
#include "app/diagnostics/upload_setting.h"
#include "base/abort.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    (void)diagnostics::upload_enabled_in(text);
    std::string tail = diagnostics::log_tail(text);
    std::size_t lines = 1;
    for (char c : tail) lines += c == '\n';
    // The scrubber never adds line feeds, so at most 200 lines survive.
    if (lines > 200) QUILLET_ABORT("log tail longer than 200 lines");
    return 0;
}
