// Long-form decoding: overlapping windows decoded independently and stitched together without
// repeating the words both windows heard.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "base/expected.h"
#include "core/asr.h"

namespace voice_asr_whisper {

using WindowResult = quillet::Expected<voice_core::LocalTranscript, voice_core::AsrError>;
// Decodes one window; given a sub-span of the samples handed to decode_chunked.
using WindowDecoder = std::function<WindowResult(std::span<const std::int16_t>)>;

struct WindowPlan {
    std::size_t window = 0;   // samples per window, at least one second
    std::size_t overlap = 0;  // samples shared by consecutive windows, at most half a window
    std::size_t step = 0;     // window - overlap, at least 1
};
WindowPlan plan_windows(double window_secs, double overlap_secs);

// Appends `next` (one window's words) to `merged`, first dropping the longest run at the start of
// `next` that repeats the end of `merged` (compared without surrounding punctuation, ignoring
// case). How far back to look scales with the window's speaking rate and the overlap.
void merge_window_words(std::vector<voice_core::WordConfidence>& merged,
                        std::vector<voice_core::WordConfidence> next, double window_duration_secs,
                        double overlap_secs);

// Decodes `samples` window by window and merges the words. The first error ends the decode and
// discards earlier windows' words. The language is that of the first window that produced words
// ("en" when none did).
WindowResult decode_chunked(std::span<const std::int16_t> samples, double window_secs, double overlap_secs,
                            const WindowDecoder& decode_window);

}  // namespace voice_asr_whisper
