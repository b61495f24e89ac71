// resample_to_16k on a minute of typical device audio. Real-time factor = 60 s / time per
// iteration; the counter "x_realtime" reports it directly.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "audio/decode.h"
#include "audio/resample.h"

namespace {

constexpr double SECONDS = 60.0;

std::vector<float> tone(std::uint32_t rate, int channels) {
    const auto frames = static_cast<std::size_t>(SECONDS * rate);
    std::vector<float> v(frames * static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < frames; ++i) {
        const float s = 0.3f * std::sin(2.0 * M_PI * 440.0 * static_cast<double>(i) / rate) +
                        0.1f * std::sin(2.0 * M_PI * 5000.0 * static_cast<double>(i) / rate);
        for (int c = 0; c < channels; ++c) v[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] = s;
    }
    return v;
}

// Stereo input is downmixed first, as the decoder and the capture callback do.
void run(benchmark::State& state, std::uint32_t rate, int channels) {
    const auto input = tone(rate, channels);
    for (auto _ : state) {
        auto mono = voice_audio::downmix_to_mono(input, static_cast<std::uint16_t>(channels));
        auto out = voice_audio::resample_to_16k(mono, rate);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["x_realtime"] = benchmark::Counter(SECONDS * static_cast<double>(state.iterations()),
                                                      benchmark::Counter::kIsRate);
}

void BM_Resample_44k1_Stereo_60s(benchmark::State& state) { run(state, 44100, 2); }
void BM_Resample_48k_Mono_60s(benchmark::State& state) { run(state, 48000, 1); }

BENCHMARK(BM_Resample_44k1_Stereo_60s)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Resample_48k_Mono_60s)->Unit(benchmark::kMillisecond);

}  // namespace
