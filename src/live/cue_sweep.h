// The cue chirps, synthesized in memory: a rising one when listening starts, a falling one when it
// stops, and a low falling one for a press that cannot start recording. The arithmetic is single
// precision throughout and fixed to the sample, so the same cues come out on every machine.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace voice_live {

inline constexpr std::uint32_t CUE_SAMPLE_RATE = 44100;

struct CueShape {
    float duration_ms;
    float start_hz;
    float end_hz;
};
inline constexpr CueShape PRESS_CUE{95.0f, 540.0f, 830.0f};
inline constexpr CueShape RELEASE_CUE{115.0f, 760.0f, 480.0f};
// Low and falling: the press was heard but nothing is being recorded.
inline constexpr CueShape REFUSED_CUE{180.0f, 420.0f, 260.0f};

// One chirp at 44,100 samples per second: a frequency glide with a decaying envelope and 176
// samples of fade at each end. A duration below one sample (or not a number) gives no samples.
std::vector<std::int16_t> sweep(float duration_ms, float start_hz, float end_hz);
inline std::vector<std::int16_t> sweep(const CueShape& c) { return sweep(c.duration_ms, c.start_hz, c.end_hz); }

// A mono 16-bit 44.1 kHz RIFF/WAVE image of `samples` (44-byte header, then the samples).
// Meant for short cues: the header's 32-bit lengths cannot describe 2 GiB of samples.
std::vector<std::uint8_t> wav(std::span<const std::int16_t> samples);

}  // namespace voice_live
