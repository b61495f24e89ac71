/*
 * Decodes long audio as a series of overlapping windows and joins their words into one transcript.
 * decode_chunked takes window positions from plan_windows, hands each slice to the caller's
 * decoder and passes the words to merge_window_words, which removes the repetition at the seam.
 * Windows must be merged in time order, since only the end of the merged list is compared with the
 * start of the next.
 */
#include "asr/whisper_chunked_decode.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "base/utf8.h"

namespace voice_asr_whisper {
namespace {

namespace utf8 = quillet::utf8;
constexpr double SAMPLE_RATE = 16000.0;
constexpr double DEDUP_FACTOR = 1.5;
constexpr double DEDUP_OFFSET = 2.0;
constexpr double DEDUP_CAP = 25.0;

// Seconds to samples, halves rounded away from zero; negative or not-a-number counts as 0.
std::size_t to_samples(double secs) {
    const double v = std::round(secs * SAMPLE_RATE);
    // Written as a negation so that not-a-number, which fails every comparison, also ends up here.
    if (!(v > 0.0)) return 0;
    return static_cast<std::size_t>(v);
}

// The form in which two words count as the same across a window boundary: "Brown," and "brown"
// match.
std::string comparable(const std::string& word) {
    const std::vector<char32_t> cps = utf8::decode(word);
    std::size_t begin = 0, end = cps.size();
    while (begin < end && !utf8::is_alphanumeric(cps[begin])) ++begin;
    while (end > begin && !utf8::is_alphanumeric(cps[end - 1])) --end;
    // A word made only of punctuation becomes empty, so two such words match each other.
    return utf8::to_lower(utf8::encode(std::vector<char32_t>(cps.begin() + begin, cps.begin() + end)));
}

}  // namespace

WindowPlan plan_windows(double window_secs, double overlap_secs) {
    WindowPlan p;
    p.window = std::max<std::size_t>(to_samples(window_secs), 16000);
    // Capping the overlap keeps the windows moving forward: a 1 s window with 5 s of overlap gives
    // window 16000, overlap 8000 and step 8000.
    p.overlap = std::min(p.window / 2, to_samples(overlap_secs));
    p.step = std::max<std::size_t>(p.window - p.overlap, 1);
    return p;
}

void merge_window_words(std::vector<voice_core::WordConfidence>& merged,
                        std::vector<voice_core::WordConfidence> next, double window_duration_secs,
                        double overlap_secs) {
    const std::size_t m = merged.size(), w = next.size();
    std::size_t drop = 0;
    if (m != 0 && w != 0 && overlap_secs > 0.0 && window_duration_secs > 0.0) {
        // The expected number of words in the overlap, with room for uneven speech: 20 words in a
        // 10 s window with 1.5 s of overlap give 20 / 10 * 1.5 * 1.5 + 2 = 6.5, so up to 7 words
        // are compared.
        const double limit = std::clamp(
            std::ceil(static_cast<double>(w) / window_duration_secs * overlap_secs * DEDUP_FACTOR + DEDUP_OFFSET), 1.0,
            DEDUP_CAP);
        const std::size_t k0 = std::min({static_cast<std::size_t>(limit), m, w});
        // Longest run first, so the first match is the one to drop. With "the brown fox" merged
        // and "brown fox jumps" next, 3 words differ, 2 match, and only "jumps" is appended.
        for (std::size_t k = k0; k >= 1; --k) {
            bool same = true;
            for (std::size_t i = 0; i < k && same; ++i)
                same = comparable(merged[m - k + i].word) == comparable(next[i].word);
            if (same) {
                drop = k;
                break;
            }
        }
    }
    merged.insert(merged.end(), std::make_move_iterator(next.begin() + static_cast<std::ptrdiff_t>(drop)),
                  std::make_move_iterator(next.end()));
}

WindowResult decode_chunked(std::span<const std::int16_t> samples, double window_secs, double overlap_secs,
                            const WindowDecoder& decode_window) {
    const WindowPlan plan = plan_windows(window_secs, overlap_secs);
    const std::size_t n = samples.size();
    std::vector<voice_core::WordConfidence> merged;
    std::optional<std::string> first_language;

    // For 25 s with 10 s windows and 1.5 s of overlap the step is 136000 samples, so windows start
    // at 0, 136000 and 272000, and the last one holds 8 s.
    for (std::size_t start = 0; start < n; start += plan.step) {
        const std::size_t end = std::min(n, start + plan.window);
        const auto window = samples.subspan(start, end - start);
        WindowResult result = decode_window(window);
        if (!result) return result;
        if (!first_language && !result->words.empty()) first_language = result->language;
        // The slice's real length is passed, because a short last window would otherwise seem to
        // have a slower speaking rate.
        merge_window_words(merged, std::move(result->words), static_cast<double>(window.size()) / SAMPLE_RATE,
                           overlap_secs);
        // Without this, a further window could start inside the overlap and decode the tail a
        // second time.
        if (start + plan.window >= n) break;
    }

    // The text is rebuilt from the merged words; joining the windows' own texts would bring the
    // repeated words back.
    voice_core::LocalTranscript out;
    for (const auto& word : merged) {
        if (!out.text.empty()) out.text += ' ';
        out.text += word.word;
    }
    out.words = std::move(merged);
    out.language = first_language.value_or("en");
    return out;
}

}  // namespace voice_asr_whisper
