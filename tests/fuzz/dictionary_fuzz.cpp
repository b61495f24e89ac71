// Arbitrary text through the dictionary parser: every entry it accepts must be usable by the
// normalizer (non-empty pattern words without white space, non-empty replacement), and every
// diagnostic must point at a real line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/dictionary/dictionary.h"
#include "base/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // Loading refuses text that is not UTF-8 before parsing, so the parser only ever sees valid text.
    if (!quillet::utf8::is_valid(text)) return 0;
    const auto d = dictionary::parse(text);
    std::size_t lines = 1;
    for (char c : text) lines += c == '\n';
    for (const auto& t : d.terms) {
        if (t.text.empty() || t.text.front() == '#' || t.text.find("=>") != std::string::npos) std::abort();
    }
    for (const auto& r : d.rules) {
        if (r.pattern.empty() || r.replacement.empty()) std::abort();
        for (const auto& w : r.pattern) {
            if (w.empty()) std::abort();
            for (char32_t cp : quillet::utf8::decode(w)) {
                if (quillet::utf8::is_whitespace(cp)) std::abort();
            }
        }
    }
    for (const auto* list : {&d.warnings, &d.duplicates}) {
        for (const auto& e : *list) {
            if (e.line == 0 || e.line > lines || e.text.empty()) std::abort();
        }
    }
    return 0;
}
