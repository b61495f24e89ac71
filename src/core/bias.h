// Bias layer 2: after recognition, a run of up to four low-confidence words that sounds like a
// user term (same phonetic key) and is spelled close to it (small edit distance per character) is
// replaced by that term. The speech model itself never sees the user's vocabulary.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "core/bias_context.h"

namespace voice_core {

// One word as the normalizer hands it over; literal-rule replacements carry confidence 1.0 and
// so are never corrected.
struct WordSpan {
    std::string text;
    float confidence = 1.0f;

    bool operator==(const WordSpan&) const = default;
};

struct BiasConfig {
    std::size_t max_span_words = 4;     // longest run of words tried as one window
    float confidence_threshold = 0.8f;  // a window whose most confident word reaches this is kept
    float max_distance_ratio = 0.34f;   // allowed edit distance per character of the term

    bool operator==(const BiasConfig&) const = default;
};

struct Correction {
    std::string replacement;  // the term's text exactly as written, capitals included
    std::string term;         // the same text: the term that was chosen
    std::size_t start = 0;    // index of the first replaced word
    std::size_t word_count = 0;

    bool operator==(const Correction&) const = default;
};

// The corrections to make, in increasing `start` order and never overlapping. Among the windows
// starting at one position the longest with an acceptable term wins, then the smallest distance,
// then the greatest weight, then the term listed first.
std::vector<Correction> correct_spans(std::span<const WordSpan> words, const BiasContext& context,
                                      const BiasConfig& config);

// The output items: each word not covered by a correction, and each correction's replacement as a
// single item however many words it holds.
std::vector<std::string> apply_corrections(std::span<const WordSpan> words,
                                           std::span<const Correction> corrections);

}  // namespace voice_core
