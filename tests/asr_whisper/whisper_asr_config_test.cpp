#include "asr/whisper_asr_config.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/affinity.h"

namespace {

using voice_asr_whisper::WhisperAsrConfig;

TEST(WhisperAsrConfig, DefaultsSuitDictation) {
    const WhisperAsrConfig c("/models/ggml-base.en.bin");
    EXPECT_EQ(c.model_path, "/models/ggml-base.en.bin");
    EXPECT_FALSE(c.language.has_value());
    EXPECT_FALSE(c.beam_size.has_value());
    EXPECT_EQ(c.chunking.long_form_threshold_secs, 60.0);
    EXPECT_EQ(c.chunking.window_secs, 10.0);
    EXPECT_EQ(c.chunking.overlap_secs, 1.5);
    EXPECT_TRUE(c.chunking.enabled);
    EXPECT_EQ(c.max_utterance_secs, 300u);
    EXPECT_FALSE(c.translate);
    EXPECT_FALSE(c.use_gpu.has_value());
    EXPECT_TRUE(c.flash_attention);
    EXPECT_EQ(c.encoder_window, voice_asr_whisper::EncoderWindow::Full);
    EXPECT_GE(c.n_threads, 1);
    EXPECT_LE(c.n_threads, 4);
}

// Under taskset or in a container the program may use fewer processors than the machine has; a
// thread more than it has makes the engine's spinning threads wait for each other.
TEST(WhisperAsrConfig, EngineThreadsFollowTheProcessorsTheProgramMayUse) {
    struct Case { int processors; int want; };
    for (const Case c : {Case{1, 1}, Case{2, 2}, Case{6, 4}}) {
        SCOPED_TRACE(c.processors);
        testing_support::ScopedAffinity pinned(c.processors);
        ASSERT_TRUE(pinned.ok());
        EXPECT_EQ(voice_asr_whisper::default_thread_count(), std::min(c.want, std::min(pinned.before(), 4)));
    }
}

}  // namespace
