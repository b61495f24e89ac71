/*
 * Pins the values a configuration gets from a model path alone, where an empty optional means that
 * nothing was chosen for it.
 */
#include "asr/whisper_asr_config.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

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
    const unsigned cpus = std::thread::hardware_concurrency();
    // The thread count follows the machine, capped at 4: 2 CPUs give 2 and 16 give 4.
    // hardware_concurrency() may return 0 when the count is unknown, which must become 4 and not 0
    // threads.
    EXPECT_EQ(c.n_threads, cpus == 0 ? 4 : static_cast<int>(std::min(cpus, 4u)));
    EXPECT_GE(c.n_threads, 1);
    EXPECT_LE(c.n_threads, 4);
}

}  // namespace
