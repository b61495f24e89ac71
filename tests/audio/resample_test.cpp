/*
 * Checks the streaming resampler against fixed output counts and a slow floating-point model.
 * Input arrives in pushes, an output is released once its right-hand neighbours are in, and a
 * final flush releases the tail. The comparison tests join pushed and flushed outputs in order,
 * then compare them with the model fed the same seeded noise or with a one-shot conversion.
 */
#include "audio/resample.h"

#include <cmath>
#include <cstdint>
#include <deque>
#include <numbers>
#include <random>

#include <gtest/gtest.h>

#include "audio/decode.h"

namespace {

using voice_audio::resample_to_16k;
using voice_audio::StreamingResampler;

// The resampling arithmetic written out as plainly as possible: every tap's window and sinc
// computed from the output's floating-point position, samples kept in a deque. The fast
// resampler must agree with it to within one PCM16 step.
class ReferenceResampler {
public:
    // ratio_ must stay declared before cutoff_, which is computed from it. Going down from 48000
    // to 16000 the cutoff is 1/3, which widens the sinc to filter out what the output rate cannot
    // carry; going up it stays 1.
    ReferenceResampler(std::uint32_t in, std::uint32_t out)
        : ratio_(double(out) / double(in)), cutoff_(std::min(ratio_, 1.0)) {}

    std::vector<float> push(const std::vector<float>& in) {
        pending_.insert(pending_.end(), in.begin(), in.end());
        total_in_ += in.size();
        return drain(false);
    }
    std::vector<float> flush() { return drain(true); }

private:
    std::vector<float> drain(bool end) {
        std::vector<float> out;
        // Without this, a flush after no input would emit zeros for centers 0 to 15.
        if (total_in_ == 0) return out;
        // While streaming, center + 16 must already have arrived, so center may reach total_in_ -
        // 17. At the end it is enough that center - 16 is a real input, hence total_in_ + 15. For
        // 4800 inputs at 48 kHz, centers 3n up to 4783 give 1595 outputs, and going on to 4815
        // gives 11 more.
        const std::int64_t margin = end ? 15 : -17;
        std::int64_t center = 0;
        while (true) {
            // Worked out from the output's index, not by adding steps, so rounding errors do not
            // pile up.
            const double pos = double(next_out_) / ratio_;
            center = std::int64_t(std::floor(pos));
            if (center > std::int64_t(total_in_) + margin) break;
            double sum = 0.0;
            for (std::int64_t m = -16; m <= 16; ++m) {
                const std::int64_t k = center + m;
                // Neighbours outside the input count as zero. The casts keep the comparison
                // signed: at center 0, k starts at -16, which would wrap to a huge unsigned value.
                if (k < std::int64_t(base_) || k >= std::int64_t(base_ + pending_.size())) continue;
                const double x = pos - double(k);
                double window = 0.0;
                if (std::abs(x) <= 16.0) {
                    // Maps x from -16..16 to 0..1 for a Blackman window: 1 in the middle (0.42 +
                    // 0.5 + 0.08), 0 at both ends.
                    const double u = (x + 16.0) * 0.03125;
                    window = 0.42 - 0.5 * std::cos(2 * std::numbers::pi * u) + 0.08 * std::cos(4 * std::numbers::pi * u);
                }
                const double cx = cutoff_ * x;
                // At zero the quotient would be 0/0, so its limit 1 is used.
                const double sinc = std::abs(cx) < 1e-9 ? 1.0 : std::sin(std::numbers::pi * cx) / (std::numbers::pi * cx);
                sum += window * (cutoff_ * sinc * pending_[std::size_t(k - std::int64_t(base_))]);
            }
            out.push_back(float(sum));
            ++next_out_;
        }
        // center now belongs to the first output not yet made, so samples before center - 16 are
        // done with. base_ moves with each pop to remain the input index of the front sample.
        while (std::int64_t(base_) < center - 16 && !pending_.empty()) {
            pending_.pop_front();
            ++base_;
        }
        return out;
    }

    double ratio_, cutoff_;
    std::deque<float> pending_;
    std::uint64_t base_ = 0, total_in_ = 0, next_out_ = 0;
};

std::vector<float> noise(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<float> v(n);
    for (auto& x : v) x = d(rng);
    return v;
}

TEST(StreamingResampler, OutputCountsForCommonRates) {
    struct Case {
        const char* name;
        std::uint32_t rate;
        std::size_t input;
        std::size_t pushed;
        std::size_t flushed;
    };
    // At 8 kHz two outputs share a center: 800 inputs allow center 783, so push gives outputs 0 to
    // 1567, and flush goes on to center 815, output 1631, adding 64.
    const Case cases[] = {
        {"48 kHz", 48000, 4800, 1595, 11},
        {"44.1 kHz", 44100, 44100, 15995, 11},
        {"8 kHz", 8000, 800, 1568, 64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StreamingResampler r(c.rate, 16000);
        EXPECT_EQ(r.push(noise(c.input, 1)).size(), c.pushed);
        EXPECT_EQ(r.flush().size(), c.flushed);
        EXPECT_EQ(resample_to_16k(noise(c.input, 2), c.rate).size(), c.pushed + c.flushed);
    }
}

TEST(StreamingResampler, FieldsFromRates) {
    StreamingResampler down(48000, 16000);
    EXPECT_DOUBLE_EQ(down.ratio(), 1.0 / 3.0);
    EXPECT_DOUBLE_EQ(down.cutoff(), 1.0 / 3.0);
    EXPECT_FALSE(down.passthrough());
    StreamingResampler up(8000, 16000);
    EXPECT_DOUBLE_EQ(up.ratio(), 2.0);
    EXPECT_DOUBLE_EQ(up.cutoff(), 1.0);
    StreamingResampler same(16000, 16000);
    EXPECT_TRUE(same.passthrough());
    const std::vector<float> in = {0.1f, -0.2f, 0.3f};
    EXPECT_EQ(same.push(in), in);
    EXPECT_TRUE(same.flush().empty());
    EXPECT_EQ(resample_to_16k(in, 16000), in);
}

TEST(StreamingResampler, NothingBeforeEnoughInputAndNothingFromNothing) {
    StreamingResampler r(48000, 16000);
    // Output 0 (center 0) waits for inputs 0..16, its 16 right-hand neighbours included.
    EXPECT_TRUE(r.push(std::vector<float>(16, 0.5f)).empty());
    // The 17th sample completes output 0. Output 1 has center 3 and needs 20 inputs, so exactly
    // one comes out.
    EXPECT_EQ(r.push(std::vector<float>(1, 0.5f)).size(), 1u);
    StreamingResampler empty(44100, 16000);
    EXPECT_TRUE(empty.push({}).empty());
    EXPECT_TRUE(empty.flush().empty());
    EXPECT_TRUE(resample_to_16k({}, 8000).empty());
}

// In the model's formula an input rate of 0 makes the ratio infinite and each position 0, so the
// stopping test would never be met.
TEST(StreamingResampler, ZeroRateYieldsNothingInsteadOfLoopingForever) {
    StreamingResampler from_zero(0, 16000);
    EXPECT_TRUE(from_zero.push(noise(100, 3)).empty());
    EXPECT_TRUE(from_zero.flush().empty());
    StreamingResampler to_zero(48000, 0);
    EXPECT_TRUE(to_zero.push(noise(100, 3)).empty());
    EXPECT_TRUE(to_zero.flush().empty());
    EXPECT_TRUE(resample_to_16k(noise(100, 4), 0).empty());
}

TEST(StreamingResampler, MatchesTheStraightforwardFormula) {
    struct Case {
        const char* name;
        std::uint32_t rate;
        std::size_t input;
        std::size_t chunk;  // push size, to exercise streaming
        std::uint32_t out_rate = 16000;
    };
    // Fractional positions repeat after out / gcd(in, out) outputs: 1 for 48000 to 16000, 160 for
    // 44100, 16000 for 44099, and 22051 for the last case.
    const Case cases[] = {
        {"48 kHz in odd chunks", 48000, 48000, 441},
        {"44.1 kHz in device-sized chunks", 44100, 44100, 512},
        {"8 kHz up-sampling", 8000, 8000, 160},
        {"22.05 kHz in one push", 22050, 22050, 22050},
        {"96 kHz", 96000, 30000, 1024},
        {"odd rate with 16000 phases", 44099, 9000, 700},
        {"11.025 kHz in single samples", 11025, 2000, 1},
        {"too many phases to cache", 44099, 6000, 999, 22051},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto in = noise(c.input, c.rate);
        StreamingResampler fast(c.rate, c.out_rate);
        ReferenceResampler ref(c.rate, c.out_rate);
        std::vector<float> got, want;
        for (std::size_t i = 0; i < in.size(); i += c.chunk) {
            std::vector<float> part(in.begin() + long(i), in.begin() + long(std::min(in.size(), i + c.chunk)));
            auto a = fast.push(part);
            auto b = ref.push(part);
            // Checked after each push, because a matching total would hide an output released too
            // early or too late.
            ASSERT_EQ(a.size(), b.size()) << "after " << i + part.size() << " inputs";
            got.insert(got.end(), a.begin(), a.end());
            want.insert(want.end(), b.begin(), b.end());
        }
        auto a = fast.flush();
        auto b = ref.flush();
        got.insert(got.end(), a.begin(), a.end());
        want.insert(want.end(), b.begin(), b.end());
        ASSERT_EQ(got.size(), want.size());
        const auto got16 = voice_audio::f32_to_i16(got);
        const auto want16 = voice_audio::f32_to_i16(want);
        double worst = 0.0;
        for (std::size_t n = 0; n < got.size(); ++n) {
            worst = std::max(worst, std::abs(double(got[n]) - double(want[n])));
            // One step is allowed because two nearly equal floats can fall on either side of a
            // rounding boundary.
            ASSERT_LE(std::abs(int(got16[n]) - int(want16[n])), 1) << "output " << n;
        }
        EXPECT_LT(worst, 1e-6);  // far inside one PCM16 step (3e-5)
    }
}

TEST(StreamingResampler, StreamingEqualsOneShot) {
    const auto in = noise(20000, 9);
    const auto whole = resample_to_16k(in, 44100);
    StreamingResampler r(44100, 16000);
    std::vector<float> pieces;
    for (std::size_t i = 0; i < in.size(); i += 333) {
        std::vector<float> part(in.begin() + long(i), in.begin() + long(std::min(in.size(), i + 333)));
        auto o = r.push(part);
        pieces.insert(pieces.end(), o.begin(), o.end());
    }
    auto rest = r.flush();
    pieces.insert(pieces.end(), rest.begin(), rest.end());
    // Exact equality: where the input is split must not change a single bit of the output.
    EXPECT_EQ(pieces, whole);
}

}  // namespace
