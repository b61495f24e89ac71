// The cue chirps and their WAV image.
#include "live/cue_sweep.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

using voice_live::PRESS_CUE;
using voice_live::RELEASE_CUE;
using voice_live::sweep;
using voice_live::wav;

// Zero crossings per second over [from, to), halved: the frequency of a tone whose harmonic is
// too weak to add crossings of its own.
double frequency(const std::vector<std::int16_t>& s, std::size_t from, std::size_t to) {
    int crossings = 0;
    for (std::size_t i = from + 1; i < to; ++i) {
        if ((s[i - 1] < 0) != (s[i] < 0)) ++crossings;
    }
    return crossings / 2.0 / (static_cast<double>(to - from) / 44100.0);
}

TEST(CueSweep, Lengths) {
    struct Case {
        const char* name;
        float ms;
        std::size_t n;
    };
    const Case cases[] = {
        {"press", 95.0f, 4189},  // 4189.5 truncated
        {"release", 115.0f, 5071},
        {"one second", 1000.0f, 44100},
        {"shorter than one sample", 0.01f, 0},
        {"zero", 0.0f, 0},
        {"negative", -5.0f, 0},
        {"not a number", std::nanf(""), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sweep(c.ms, 500.0f, 600.0f).size(), c.n);
    }
}

TEST(CueSweep, PressAndReleaseShapes) {
    struct Case {
        const char* name;
        voice_live::CueShape shape;
        std::size_t n;
    };
    const Case cases[] = {{"press", PRESS_CUE, 4189}, {"release", RELEASE_CUE, 5071}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto s = sweep(c.shape);
        ASSERT_EQ(s.size(), c.n);
        EXPECT_EQ(s[0], 0);  // fade-in starts at 0
        // The peak can be no louder than (1 + 0.22) * 0.16 of full scale.
        int peak = 0;
        for (auto v : s) peak = std::max(peak, std::abs(static_cast<int>(v)));
        EXPECT_LE(peak, static_cast<int>(1.22 * 0.16 * 32767));
        EXPECT_GT(peak, static_cast<int>(0.8 * 0.16 * 32767));
        // The last sample has 1/176 of the fade left, so it is all but silent.
        EXPECT_LE(std::abs(s.back()), 6);
        // The glide: an early window near the start frequency, a late one near the end.
        const double early = frequency(s, 200, 1300), late = frequency(s, c.n - 1300, c.n - 200);
        const double f0 = c.shape.start_hz, f1 = c.shape.end_hz;
        EXPECT_NEAR(early, f0 + (f1 - f0) * (750.0 / c.n), 40.0);
        EXPECT_NEAR(late, f0 + (f1 - f0) * ((c.n - 750.0) / c.n), 40.0);
        // The envelope decays: the first quarter is louder than the last (fades excluded).
        auto energy = [&](std::size_t a, std::size_t b) {
            double e = 0;
            for (std::size_t i = a; i < b; ++i) e += static_cast<double>(s[i]) * s[i];
            return e;
        };
        EXPECT_GT(energy(200, c.n / 4), 3 * energy(3 * c.n / 4, c.n - 200));
    }
}

// The first samples, computed in double precision: the single-precision phase has not drifted
// yet, so they agree to within one step of truncation.
TEST(CueSweep, FirstSamplesMatchTheFormula) {
    const auto s = sweep(PRESS_CUE);
    const double n = 4189;
    double phase = 0;
    for (int i = 0; i < 400; ++i) {
        const double p = i / n;
        phase += (540.0 + 290.0 * p) * 2 * M_PI / 44100;
        const double v = (std::sin(phase) + 0.22 * std::sin(2 * phase)) * 0.16 * std::exp(-3.2 * p) *
                         std::min(i / 176.0, 1.0) * std::min((n - i) / 176.0, 1.0);
        EXPECT_NEAR(s[i], v * 32767, 1.01) << "sample " << i;
    }
}

TEST(CueSweep, SameSamplesEveryTime) {
    EXPECT_EQ(sweep(PRESS_CUE), sweep(PRESS_CUE));
    EXPECT_NE(sweep(PRESS_CUE), sweep(RELEASE_CUE));
}

std::uint32_t u32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
std::uint16_t u16(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}
std::string text(const std::vector<std::uint8_t>& b, std::size_t at, std::size_t n) {
    return std::string(reinterpret_cast<const char*>(b.data() + at), n);
}

TEST(CueWav, PressImageLayout) {
    const auto samples = sweep(PRESS_CUE);
    const auto b = wav(samples);
    ASSERT_EQ(b.size(), 44u + 8378u);
    EXPECT_EQ(text(b, 0, 4), "RIFF");
    EXPECT_EQ(u32(b, 4), 8378u + 36u);
    EXPECT_EQ(text(b, 8, 8), "WAVEfmt ");
    EXPECT_EQ(u32(b, 16), 16u);
    EXPECT_EQ(u16(b, 20), 1u);
    EXPECT_EQ(u16(b, 22), 1u);
    EXPECT_EQ(u32(b, 24), 44100u);
    EXPECT_EQ(u32(b, 28), 88200u);
    EXPECT_EQ(u16(b, 32), 2u);
    EXPECT_EQ(u16(b, 34), 16u);
    EXPECT_EQ(text(b, 36, 4), "data");
    EXPECT_EQ(u32(b, 40), 8378u);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        ASSERT_EQ(static_cast<std::int16_t>(u16(b, 44 + 2 * i)), samples[i]) << i;
    }
}

TEST(CueWav, LittleEndianSamplesAndEmptyImage) {
    const std::int16_t samples[] = {1, -1, 0x1234, -32768, 32767};
    const auto b = wav(samples);
    const std::uint8_t want[] = {0x01, 0x00, 0xff, 0xff, 0x34, 0x12, 0x00, 0x80, 0xff, 0x7f};
    ASSERT_EQ(b.size(), 54u);
    EXPECT_EQ(std::memcmp(b.data() + 44, want, sizeof want), 0);
    EXPECT_EQ(u32(b, 4), 46u);

    const auto empty = wav({});
    ASSERT_EQ(empty.size(), 44u);
    EXPECT_EQ(u32(empty, 4), 36u);
    EXPECT_EQ(u32(empty, 40), 0u);
}

}  // namespace
