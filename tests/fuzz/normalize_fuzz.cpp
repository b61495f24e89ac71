// Arbitrary bytes as a transcript and a dictionary: the normalizer must never crash, and bias
// layer 2's corrections must always be in order, non-overlapping and inside the word list.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "core/edit_distance.h"
#include "core/metaphone.h"
#include "core/normalizer.h"

namespace {

// Input layout: lines. The first line's bytes pick the app kind; then words until an empty line,
// each line one word whose last byte is its confidence; then one term per line.
std::vector<std::string_view> split_lines(std::string_view data) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= data.size(); ++i) {
        if (i == data.size() || data[i] == '\n') {
            lines.push_back(data.substr(start, i - start));
            start = i + 1;
        }
    }
    return lines;
}

// A broken property is a finding: trap so libFuzzer records the input.
[[noreturn]] void fuzz_fail(const char* what) {
    std::fputs(what, stderr);
    std::fputc('\n', stderr);
    __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string_view data(reinterpret_cast<const char*>(bytes), size);
    const auto lines = split_lines(data);
    voice_core::BiasContext context;
    context.app_kind = static_cast<voice_core::AppKind>(lines[0].empty() ? 0 : static_cast<unsigned char>(lines[0][0]) % 8);

    std::vector<voice_core::WordConfidence> words;
    std::size_t i = 1;
    for (; i < lines.size() && !lines[i].empty(); ++i) {
        const std::string_view line = lines[i];
        const float confidence = static_cast<float>(static_cast<unsigned char>(line.back())) / 255.0f;
        words.push_back({std::string(line.substr(0, line.size() - 1)), confidence});
    }
    for (++i; i < lines.size(); ++i) {
        if (i % 3 == 0) {
            context.extra_phrases.emplace_back(lines[i]);
        } else {
            context.terms.push_back({std::string(lines[i]), static_cast<float>(i % 5) / 2.0f});
        }
    }

    const auto result =
        voice_core::normalize(words, context, voice_core::default_literal_rules(), voice_core::BiasConfig{});
    std::size_t next = 0;
    for (const auto& c : result.corrections) {
        if (c.start < next || c.word_count == 0 || c.word_count > 4) fuzz_fail("corrections out of order");
        next = c.start + c.word_count;
    }
    if (!words.empty() && next > words.size()) fuzz_fail("correction past the end");

    for (const auto& w : words) {
        const auto code = voice_core::double_metaphone(w.word);
        if (code.primary.size() > 6 || code.alternate.size() > 6) fuzz_fail("key longer than six");
        if (!context.terms.empty() && voice_core::damerau_levenshtein(w.word, context.terms[0].text) !=
                                          voice_core::damerau_levenshtein(context.terms[0].text, w.word)) {
            fuzz_fail("distance not symmetric");
        }
    }
    return 0;
}
