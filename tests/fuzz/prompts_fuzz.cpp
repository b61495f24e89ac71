// The prompt-set reader must refuse bad input with an error value and never crash; what it
// accepts keeps the documented defaults and kinds.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/bench/prompts.h"

// A broken invariant is a finding: trap so the fuzzer keeps the input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto set = bench::parse_prompt_set(text);
    if (!set) return 0;
    for (const auto& prompt : set->prompts) {
        if (bench::parse_prompt_kind(bench::display(prompt.kind)) != prompt.kind) {
            __builtin_trap();
        }
    }
    return 0;
}
