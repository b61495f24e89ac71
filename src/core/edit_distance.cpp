/*
 * Measures how far apart two UTF-8 phrases are by decoding each into code points and filling an
 * edit table row by row. The two string_view forms differ only in whether chars_of or lower_chars
 * prepares the sides, and both end in damerau_levenshtein_chars. Nothing is kept between calls.
 */
#include "core/edit_distance.h"

#include <algorithm>
#include <vector>

#include "base/utf8.h"
#include "core/full_case.h"

namespace voice_core {
namespace {

std::u32string chars_of(std::string_view text) {
    const std::vector<char32_t> cps = quillet::utf8::decode(text);
    return std::u32string(cps.begin(), cps.end());
}

}  // namespace

std::u32string lower_chars(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for (const char32_t cp : quillet::utf8::decode(text)) out += full_lower(cp);
    return out;
}

std::size_t damerau_levenshtein_chars(std::u32string_view a, std::u32string_view b) {
    const std::size_t m = a.size();
    const std::size_t k = b.size();
    if (m == 0) return k;
    if (k == 0) return m;
    // The recurrence only ever looks two rows back, so three rolling rows give exactly the
    // full table's answer without its m x k memory.
    std::vector<std::size_t> before(k + 1), prev(k + 1), cur(k + 1);
    for (std::size_t j = 0; j <= k; ++j) prev[j] = j;
    for (std::size_t i = 1; i <= m; ++i) {
        cur[0] = i;
        for (std::size_t j = 1; j <= k; ++j) {
            const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            std::size_t best = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + cost});
            // For "ab" against "ba" at i = j = 2, before[0] is 0, so the swap lowers best from 2
            // to 1. Before i reaches 2, `before` holds no real row.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                best = std::min(best, before[j - 2] + 1);
            }
            cur[j] = best;
        }
        // Rotates the buffers: cur takes the oldest row, whose stale values the next pass
        // overwrites.
        std::swap(before, prev);
        std::swap(prev, cur);
    }
    // The final swap left the last finished row in prev.
    return prev[k];
}

std::size_t damerau_levenshtein(std::string_view a, std::string_view b) {
    return damerau_levenshtein_chars(chars_of(a), chars_of(b));
}

std::size_t damerau_levenshtein_ci(std::string_view a, std::string_view b) {
    return damerau_levenshtein_chars(lower_chars(a), lower_chars(b));
}

}  // namespace voice_core
