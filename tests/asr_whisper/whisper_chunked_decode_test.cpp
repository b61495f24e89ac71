/*
 * Checks how long audio is cut into overlapping windows, decoded one by one and stitched into a
 * single transcript. The planning and merging steps are tested alone on plain numbers and word
 * lists. Then decode_chunked runs with lambdas in place of an engine, which record the windows
 * they are handed or return prepared results. The whole-decode tests use 10 s windows with 1.5 s
 * of overlap, so a window starts every 8.5 s.
 */
#include "asr/whisper_chunked_decode.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using voice_asr_whisper::decode_chunked;
using voice_asr_whisper::merge_window_words;
using voice_asr_whisper::plan_windows;
using voice_asr_whisper::WindowResult;
using voice_core::AsrError;
using voice_core::LocalTranscript;
using voice_core::WordConfidence;

// Splits on whitespace only, so punctuation stays attached to its word and an empty string gives
// an empty list. The confidence is a constant because no test here looks at it.
std::vector<WordConfidence> words(const std::string& text) {
    std::vector<WordConfidence> out;
    std::istringstream in(text);
    std::string w;
    while (in >> w) out.push_back({w, 1.0f});
    return out;
}

std::string joined(const std::vector<WordConfidence>& ws) {
    std::string s;
    for (const auto& w : ws) s += (s.empty() ? "" : " ") + w.word;
    return s;
}

TEST(WhisperChunkedDecode, WindowPlan) {
    struct Case {
        const char* name;
        double window, overlap;
        std::size_t want_window, want_overlap, want_step;
    };
    // Sizes are in samples at 16000 per second, and the step is the window less the overlap. A
    // 0.25 s window would be 4000 samples and is raised to 16000; its 0.1 s overlap stays 1600,
    // leaving a step of 14400. An overlap of 5 s on a 2 s window is cut to 16000, so the step
    // stays positive and the windows keep advancing.
    const Case cases[] = {
        {"defaults", 10.0, 1.5, 160000, 24000, 136000},
        {"window never below one second", 0.25, 0.1, 16000, 1600, 14400},
        {"overlap never above half a window", 2.0, 5.0, 32000, 16000, 16000},
        {"negative overlap counts as none", 10.0, -1.0, 160000, 0, 160000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto p = plan_windows(c.window, c.overlap);
        EXPECT_EQ(p.window, c.want_window);
        EXPECT_EQ(p.overlap, c.want_overlap);
        EXPECT_EQ(p.step, c.want_step);
    }
}

TEST(WhisperChunkedDecode, OverlapDeduplication) {
    struct Case {
        const char* name;
        std::string merged, next;
        double duration, overlap;
        std::string want;
    };
    // A repeat is a run of words that ends the merged list and also begins the next window. The
    // copy already merged is the one that stays: "brown" keeps its form, and "Brown," is dropped
    // along with its comma.
    const Case cases[] = {
        {"punctuation and case ignored; longest run first", "the quick brown", "Brown, fox", 10.0, 1.5,
         "the quick brown fox"},
        {"two repeated words dropped", "the quick brown", "quick brown fox", 10.0, 1.5, "the quick brown fox"},
        {"no match keeps everything", "a b c", "d e f", 10.0, 1.5, "a b c d e f"},
        {"first window appended whole", "", "a b", 10.0, 1.5, "a b"},
        {"empty window adds nothing", "a b", "", 10.0, 1.5, "a b"},
        {"no overlap: no de-duplication", "a b", "b c", 10.0, 0.0, "a b b c"},
        {"zero-length window: no de-duplication", "a b", "b c", 0.0, 1.5, "a b b c"},
        // 3 words in 10 s with 1.5 s overlap: limit ceil(0.675 + 2) = 3, so a 4-word repeat is
        // only partly seen.
        {"look-back limited by speaking rate", "x a b c d", "a b c d", 10.0, 1.5, "x a b c d a b c d"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto merged = words(c.merged);
        merge_window_words(merged, words(c.next), c.duration, c.overlap);
        EXPECT_EQ(joined(merged), c.want);
    }
}

TEST(WhisperChunkedDecode, LookBackIsCappedAt25Words) {
    // The words are all different, so a tail shorter than 30 starts with some word other than w0
    // and cannot match the head. Only the full 30-word run would, and a result of 60 words shows
    // it was not tried.
    std::string many;
    for (int i = 0; i < 30; ++i) many += "w" + std::to_string(i) + " ";
    auto merged = words(many);
    // A 30-word repeat in a 1-second window would allow a huge look-back; the cap stops at 25,
    // and no shorter tail-head match exists.
    merge_window_words(merged, words(many), 1.0, 1.5);
    EXPECT_EQ(merged.size(), 60u);
}

TEST(WhisperChunkedDecode, WindowsOf25SecondsStartWhereExpected) {
    const std::vector<std::int16_t> samples(400000, 1);
    std::vector<std::size_t> starts, lengths;
    const auto result = decode_chunked(samples, 10.0, 1.5, [&](std::span<const std::int16_t> w) -> WindowResult {
        // The pointer difference gives the window's offset, which works only because the span
        // views the caller's samples rather than a copy.
        starts.push_back(static_cast<std::size_t>(w.data() - samples.data()));
        lengths.push_back(w.size());
        return LocalTranscript{"", words("w" + std::to_string(starts.size())), "en"};
    });
    ASSERT_TRUE(result);
    // 400000 samples at a step of 136000 give three starts, since a fourth would be at 408000,
    // past the end. The last window is not padded: 400000 - 272000 leaves 128000.
    EXPECT_EQ(starts, (std::vector<std::size_t>{0, 136000, 272000}));
    EXPECT_EQ(lengths, (std::vector<std::size_t>{160000, 160000, 128000}));
    // Each window returned an empty text, so the result's text has to be built from the merged
    // words.
    EXPECT_EQ(result->text, "w1 w2 w3");
}

TEST(WhisperChunkedDecode, LanguageComesFromTheFirstWindowWithWords) {
    const std::vector<std::int16_t> samples(400000, 1);
    struct Case {
        const char* name;
        std::vector<LocalTranscript> windows;
        std::string want;
    };
    const Case cases[] = {
        {"annotation-only window does not set it",
         {{"", {}, "de"}, {"a", words("a"), "fr"}, {"b", words("b"), "en"}},
         "fr"},
        {"no words anywhere: en", {{"", {}, "de"}, {"", {}, "fr"}, {"", {}, "es"}}, "en"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::size_t i = 0;
        const auto result = decode_chunked(samples, 10.0, 1.5, [&](std::span<const std::int16_t>) -> WindowResult {
            // Results are handed out in call order, one per window. A call beyond the three
            // prepared would make at() throw.
            return c.windows.at(i++);
        });
        ASSERT_TRUE(result);
        EXPECT_EQ(result->language, c.want);
    }
}

TEST(WhisperChunkedDecode, AFailingWindowEndsTheDecode) {
    const std::vector<std::int16_t> samples(400000, 1);
    int calls = 0;
    const auto result = decode_chunked(samples, 10.0, 1.5, [&](std::span<const std::int16_t>) -> WindowResult {
        if (++calls == 2) return quillet::Unexpected(AsrError::engine("whisper full() failed: GenericError(-6)"));
        return LocalTranscript{"a", words("a"), "en"};
    });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().display(), "ASR engine error: whisper full() failed: GenericError(-6)");
    // The audio has three windows, so two calls mean that the third is not decoded after the
    // failure, and the first window's words are not returned as a partial result.
    EXPECT_EQ(calls, 2);
}

TEST(WhisperChunkedDecode, ShortAudioIsOneWindow) {
    const std::vector<std::int16_t> samples(1000, 1);
    int calls = 0;
    const auto result = decode_chunked(samples, 10.0, 1.5, [&](std::span<const std::int16_t> w) -> WindowResult {
        ++calls;
        EXPECT_EQ(w.size(), 1000u);
        return LocalTranscript{"", {}, "en"};
    });
    ASSERT_TRUE(result);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(result->text, "");
}

}  // namespace
