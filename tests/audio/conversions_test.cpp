/*
 * Checks the arithmetic that turns decoded audio into 16-bit mono and measures it, on small inputs
 * with results worked out by hand. The three functions are called separately and keep no state
 * between calls.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "audio/decode.h"

namespace {

using voice_audio::AudioStats;
using voice_audio::compute_stats;
using voice_audio::downmix_to_mono;
using voice_audio::f32_to_i16;

TEST(Downmix, GroupsAreAveraged) {
    struct Case {
        const char* name;
        std::vector<float> in;
        std::uint16_t channels;
        std::vector<float> want;
    };
    // A short last group is divided by its own size: 0.9 stays 0.9 and does not become 0.45. Zero
    // channels must not lead to a division by zero.
    const Case cases[] = {
        {"zero channels copies", {0.5f, -0.5f}, 0, {0.5f, -0.5f}},
        {"one channel copies", {0.5f, -0.5f, 0.25f}, 1, {0.5f, -0.5f, 0.25f}},
        {"stereo averages", {1.0f, -1.0f, 0.5f, 0.25f}, 2, {0.0f, 0.375f}},
        {"short last group stands alone", {0.1f, 0.3f, 0.5f, 0.7f, 0.9f}, 2, {0.2f, 0.6f, 0.9f}},
        {"three channels", {0.3f, 0.6f, 0.9f}, 3, {0.6f}},
        {"empty", {}, 2, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = downmix_to_mono(c.in, c.channels);
        ASSERT_EQ(got.size(), c.want.size());
        for (std::size_t i = 0; i < got.size(); ++i) EXPECT_FLOAT_EQ(got[i], c.want[i]);
    }
}

TEST(F32ToI16, ClampsScalesAndRoundsAwayFromZero) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The scale is 32767 on both sides, so -1.0 gives -32767 and -32768 does not occur. 0.5
    // becomes 16383.5 and rounds to 16384; NaN becomes 0.
    const std::vector<float> in = {1.5f, -1.0f, 0.5f, -0.5f, 1.0f, 0.0f, nan, inf, -inf, 1.0f / 32767.0f, 0.49f / 32767.0f};
    const std::vector<std::int16_t> want = {32767, -32767, 16384, -16384, 32767, 0, 0, 32767, -32767, 1, 0};
    EXPECT_EQ(f32_to_i16(in), want);
}

TEST(ComputeStats, PeakRmsAndDuration) {
    EXPECT_EQ(compute_stats({}), AudioStats{});
    // The peak is a magnitude: 32768 does not fit in 16 bits, so it needs a wider type than the
    // samples.
    const std::vector<std::int16_t> s = {0, -32768, 3};
    const auto st = compute_stats(s);
    EXPECT_EQ(st.samples, 3u);
    EXPECT_EQ(st.peak, 32768);
    EXPECT_DOUBLE_EQ(st.rms, std::sqrt((32768.0 * 32768.0 + 9.0) / 3.0));
    EXPECT_DOUBLE_EQ(st.duration_s, 3.0 / 16000.0);
    const std::vector<std::int16_t> second(16000, -100);
    const auto one_s = compute_stats(second);
    EXPECT_DOUBLE_EQ(one_s.duration_s, 1.0);
    EXPECT_DOUBLE_EQ(one_s.rms, 100.0);
    EXPECT_EQ(one_s.peak, 100);
}

}  // namespace
