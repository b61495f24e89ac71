/*
 * Checks how many encoder context frames are requested for a given amount of audio under a given
 * model context. A full context of 1500 stands for 30 s, so one frame covers 320 samples. The
 * request is the audio rounded up to whole frames plus a 2 s margin, with a 10 s floor for whole
 * utterances, and 0 leaves the choice to the engine.
 */
#include "asr/whisper_encoder_window.h"

#include <gtest/gtest.h>

namespace {

TEST(AdaptiveEncoderWindow, ContextCoversTheAudioWithFloorAndMargin) {
    struct Case {
        const char* name;
        std::size_t samples;
        int model_ctx;
        int want;
    };
    // At 128000 samples, 400 frames plus a margin of 100 meet the floor of 500, and one more
    // sample makes 501. At 448000 the sum is exactly 1500; beyond that it no longer fits and 0 is
    // returned.
    const Case cases[] = {
        {"nothing: the 10 s floor", 0, 1500, 500},
        {"5 s utterance: the floor", 80000, 1500, 500},
        {"8 s: margin reaches the floor exactly", 128000, 1500, 500},
        {"one sample more rounds up a frame", 128001, 1500, 501},
        {"10 s long-form window: 12 s", 160000, 1500, 600},
        {"last window of 8.5 s", 136000, 1500, 525},
        {"20 s", 320000, 1500, 1100},
        {"28 s: the whole context", 448000, 1500, 1500},
        {"past 28 s: the engine's full context", 448001, 1500, 0},
        {"59.9 s single call", 958400, 1500, 0},
        {"a smaller model context scales", 80000, 750, 250},
        {"a broken model context is left alone", 80000, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(voice_asr_whisper::adaptive_audio_ctx(c.samples, c.model_ctx), c.want);
    }
}

// A piece of an utterance recognised while it is spoken pays for its own length and the margin,
// without the floor; the upper bounds stay.
TEST(AdaptiveEncoderWindow, APieceHasNoFloor) {
    using voice_asr_whisper::WindowFor;
    struct Case {
        const char* name;
        std::size_t samples;
        int model_ctx;
        int want;
    };
    const Case cases[] = {
        {"nothing: the margin alone", 0, 1500, 100},
        {"1 s last piece: 3 s", 16000, 1500, 150},
        {"5 s sentence: 7 s", 80000, 1500, 350},
        {"one sample more rounds up a frame", 80001, 1500, 351},
        {"8 s and more: as an utterance", 128000, 1500, 500},
        {"20 s", 320000, 1500, 1100},
        {"28 s: the whole context", 448000, 1500, 1500},
        {"past 28 s: the engine's full context", 448001, 1500, 0},
        {"a smaller model context scales", 80000, 750, 175},
        {"a broken model context is left alone", 80000, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(voice_asr_whisper::adaptive_audio_ctx(c.samples, c.model_ctx, WindowFor::Piece), c.want);
        // From 8 s upwards the audio and margin reach the 10 s floor by themselves, so both kinds
        // of request must agree.
        if (c.samples >= 128000) {
            EXPECT_EQ(voice_asr_whisper::adaptive_audio_ctx(c.samples, c.model_ctx, WindowFor::Utterance), c.want);
        }
    }
}

}  // namespace
