// Built with floating-point contraction off (see CMakeLists.txt): a fused multiply-add would
// round differently from the separate steps and move samples by one.
#include "live/cue_sweep.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace voice_live {
namespace {

constexpr float TWO_PI = 6.2831855f;
constexpr float FADE_SAMPLES = 176.0f;  // about 4 ms at each end, against clicks

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void put_u16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put_text(std::vector<std::uint8_t>& out, const char* text) {
    out.insert(out.end(), text, text + std::strlen(text));
}

}  // namespace

std::vector<std::int16_t> sweep(float duration_ms, float start_hz, float end_hz) {
    const float length = duration_ms / 1000.0f * static_cast<float>(CUE_SAMPLE_RATE);
    if (!(length >= 1.0f)) return {};
    const auto n = static_cast<std::size_t>(length);
    const float nf = static_cast<float>(n);
    std::vector<std::int16_t> out(n);
    float phase = 0.0f;
    for (std::size_t i = 0; i < n; ++i) {
        const float fi = static_cast<float>(i);
        const float p = fi / nf;
        // The step comes first, so the first sample already has one step of phase.
        phase += (start_hz + (end_hz - start_hz) * p) * TWO_PI / static_cast<float>(CUE_SAMPLE_RATE);
        const float envelope = std::exp(-3.2f * p);
        const float fade_in = std::min(fi / FADE_SAMPLES, 1.0f);
        const float fade_out = std::min(static_cast<float>(n - i) / FADE_SAMPLES, 1.0f);
        float value = (std::sin(phase) + 0.22f * std::sin(2.0f * phase)) * 0.16f * envelope * fade_in * fade_out;
        value = std::clamp(value, -1.0f, 1.0f);
        out[i] = static_cast<std::int16_t>(value * 32767.0f);  // truncates toward zero
    }
    return out;
}

std::vector<std::uint8_t> wav(std::span<const std::int16_t> samples) {
    const auto data_length = static_cast<std::uint32_t>(samples.size() * 2);
    std::vector<std::uint8_t> out;
    out.reserve(44 + samples.size() * 2);
    put_text(out, "RIFF");
    put_u32(out, data_length + 36);
    put_text(out, "WAVEfmt ");
    put_u32(out, 16);                     // format chunk length
    put_u16(out, 1);                      // PCM
    put_u16(out, 1);                      // one channel
    put_u32(out, CUE_SAMPLE_RATE);        // samples per second
    put_u32(out, CUE_SAMPLE_RATE * 2);    // bytes per second
    put_u16(out, 2);                      // bytes per frame
    put_u16(out, 16);                     // bits per sample
    put_text(out, "data");
    put_u32(out, data_length);
    for (std::int16_t s : samples) put_u16(out, static_cast<std::uint16_t>(s));
    return out;
}

}  // namespace voice_live
