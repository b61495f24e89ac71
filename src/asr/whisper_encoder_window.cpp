/*
 * Converts an audio length into the number of encoder frames to request, using whole-number
 * arithmetic in samples so that rounding happens once.
 */
#include "asr/whisper_encoder_window.h"

#include <algorithm>
#include <cstdint>

namespace voice_asr_whisper {
namespace {
constexpr std::uint64_t SAMPLE_RATE = 16000;
constexpr std::uint64_t ENGINE_PASS_SAMPLES = 30 * SAMPLE_RATE;
constexpr auto MAX_SAMPLES = static_cast<std::uint64_t>(ADAPTIVE_MAX_SECS * SAMPLE_RATE);
constexpr auto FLOOR_SAMPLES = static_cast<std::uint64_t>(ADAPTIVE_FLOOR_SECS * SAMPLE_RATE);
constexpr auto MARGIN_SAMPLES = static_cast<std::uint64_t>(ADAPTIVE_MARGIN_SECS * SAMPLE_RATE);
}  // namespace

int adaptive_audio_ctx(std::size_t n_samples, int model_audio_ctx, WindowFor what) {
    // This check also bounds the product below: at most 480000 samples times an int fits easily in
    // 64 bits.
    if (model_audio_ctx <= 0 || n_samples > MAX_SAMPLES) return 0;
    const std::uint64_t floor = what == WindowFor::Utterance ? FLOOR_SAMPLES : 0;
    const std::uint64_t wanted = std::max<std::uint64_t>(floor, n_samples + MARGIN_SAMPLES);
    // In samples until the one rounding, upwards, to whole frames.
    const std::uint64_t model_ctx = static_cast<std::uint64_t>(model_audio_ctx);
    // With a 1500-frame model, 5 s as an utterance is raised to 160000 samples and gives 500
    // frames; as a piece it is 112000 samples and gives 350.
    const std::uint64_t frames = (wanted * model_ctx + ENGINE_PASS_SAMPLES - 1) / ENGINE_PASS_SAMPLES;
    return static_cast<int>(std::min(frames, model_ctx));
}

}  // namespace voice_asr_whisper
