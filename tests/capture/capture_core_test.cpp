/*
 * Feeds raw device buffers to CaptureCore and checks the 16-bit samples that arrive at its sink. A
 * Recorder supplies the sink and keeps each block apart, so a test can look at the number and size
 * of the calls or join them into one stream. The tests follow the data through format conversion,
 * downmix to mono and resampling to 16 kHz, and then cover the configurations that create refuses.
 * The sink points back at its Recorder, so the Recorder is declared before the core and outlives
 * it.
 */
#include "audio/capture_core.h"

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

namespace {

using voice_audio::CaptureCore;
using voice_audio::CaptureError;
using voice_audio::SampleFormat;

// Records every sink call separately, so tests can count calls as well as samples.
struct Recorder {
    std::vector<std::vector<std::int16_t>> calls;
    // The closure holds this, so the Recorder must not be moved or destroyed while a core still
    // uses it. The block is only a view, so its samples are copied out during the call.
    voice_audio::PcmSink sink() {
        return [this](std::span<const std::int16_t> block) { calls.emplace_back(block.begin(), block.end()); };
    }
    std::vector<std::int16_t> all() const {
        std::vector<std::int16_t> out;
        for (const auto& c : calls) out.insert(out.end(), c.begin(), c.end());
        return out;
    }
};

CaptureCore make_core(SampleFormat format, std::uint16_t channels, std::uint32_t rate, Recorder& rec) {
    auto core = CaptureCore::create(format, channels, rate, rec.sink());
    if (!core) ADD_FAILURE() << core.error().display();
    return std::move(*core);
}

TEST(CaptureCore, FortyEightKilohertzStereoFloatBecomesSixteenKilohertzMono) {
    Recorder rec;
    CaptureCore core = make_core(SampleFormat::F32, 2, 48000, rec);
    constexpr std::size_t frames = 480;  // 10 ms buffers
    constexpr int buffers = 20;
    // Runs on across buffers to keep the sine continuous. One buffer holds 4.4 periods of 440 Hz,
    // so restarting at zero would put a jump at each boundary.
    std::size_t t = 0;
    for (int b = 0; b < buffers; ++b) {
        std::vector<float> interleaved;
        for (std::size_t i = 0; i < frames; ++i, ++t) {
            const float s = 0.5f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 440.0 * static_cast<double>(t) / 48000.0));
            interleaved.push_back(s);  // left
            interleaved.push_back(s);  // right: same, so the downmix keeps the level
        }
        core.process(interleaved.data(), frames);
    }
    // One call per buffer, each about a third as many samples as the buffer had frames.
    ASSERT_EQ(rec.calls.size(), static_cast<std::size_t>(buffers));
    // 480 frames at 48 kHz make 160 samples at 16 kHz. The first call may be up to 8 samples
    // short, which allows for the resampler filling its filter.
    for (std::size_t i = 1; i < rec.calls.size(); ++i) EXPECT_EQ(rec.calls[i].size(), frames / 3) << i;
    EXPECT_GE(rec.calls[0].size(), frames / 3 - 8);
    EXPECT_LE(rec.calls[0].size(), frames / 3);

    // The level survives: a 0.5 sine peaks near 0.5 * 32767 once the filter has settled.
    const auto pcm = rec.all();
    int peak = 0;
    for (std::size_t i = 100; i < pcm.size(); ++i) peak = std::max(peak, std::abs(static_cast<int>(pcm[i])));
    EXPECT_NEAR(peak, 16384, 600);
}

// The average of 0.75 and -0.75 is 0, whereas taking just one channel would give values near
// 24575. The check for a non-empty result matters because the loop would pass on no samples at
// all.
TEST(CaptureCore, OppositeChannelsCancelInTheDownmix) {
    Recorder rec;
    CaptureCore core = make_core(SampleFormat::F32, 2, 16000, rec);
    std::vector<float> interleaved;
    for (int i = 0; i < 160; ++i) {
        interleaved.push_back(0.75f);
        interleaved.push_back(-0.75f);
    }
    core.process(interleaved.data(), 160);
    const auto pcm = rec.all();
    ASSERT_FALSE(pcm.empty());
    for (const auto v : pcm) EXPECT_EQ(v, 0);
}

TEST(CaptureCore, ShortBufferDoesNotCallTheSink) {
    Recorder rec;
    CaptureCore core = make_core(SampleFormat::F32, 2, 48000, rec);
    const std::vector<float> two_frames = {0.1f, 0.1f, 0.2f, 0.2f};
    // Two frames at 48 kHz are less than one sample at 16 kHz, so there is nothing to deliver, and
    // the sink must not be called with an empty block. A null buffer and a frame count of zero are
    // ignored in the same way.
    core.process(two_frames.data(), 2);
    EXPECT_TRUE(rec.calls.empty());
    core.process(nullptr, 480);
    core.process(two_frames.data(), 0);
    EXPECT_TRUE(rec.calls.empty());
}

TEST(CaptureCore, SampleFormatsConvertToTheSameScale) {
    struct Case {
        const char* name;
        SampleFormat format;
        std::vector<unsigned char> bytes;  // one 16 kHz mono sample's worth per value
        std::vector<std::int16_t> want;
    };
    // The three helpers lay the values out as raw bytes in the machine's own byte order, the form
    // in which process receives them.
    auto i16 = [](std::initializer_list<std::int16_t> v) {
        std::vector<unsigned char> b(v.size() * 2);
        std::memcpy(b.data(), std::data(v), b.size());
        return b;
    };
    auto u16 = [](std::initializer_list<std::uint16_t> v) {
        std::vector<unsigned char> b(v.size() * 2);
        std::memcpy(b.data(), std::data(v), b.size());
        return b;
    };
    auto f32 = [](std::initializer_list<float> v) {
        std::vector<unsigned char> b(v.size() * 4);
        std::memcpy(b.data(), std::data(v), b.size());
        return b;
    };
    // Integers are divided by 32768 and then scaled by 32767. So 16384 becomes 0.5 and then
    // 16383.5, which rounds to 16384, while -32768 becomes -32767 and 32767 becomes 32766.
    // Unsigned input is first shifted down by 32768, which puts silence at 0. Floats beyond 1.0
    // are clamped, so 1.5 gives 32767 and -2.0 gives -32767.
    const Case cases[] = {
        {"signed 16-bit", SampleFormat::I16, i16({0, 16384, -16384, -32768, 32767}), {0, 16384, -16384, -32767, 32766}},
        {"unsigned 16-bit silence is zero", SampleFormat::U16, u16({32768, 32768, 32768}), {0, 0, 0}},
        {"unsigned 16-bit extremes", SampleFormat::U16, u16({0, 49152, 65535}), {-32767, 16384, 32766}},
        {"float", SampleFormat::F32, f32({0.0f, 0.5f, -0.5f, 1.5f, -2.0f}), {0, 16384, -16384, 32767, -32767}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder rec;
        CaptureCore core = make_core(c.format, 1, 16000, rec);
        const std::size_t width = c.format == SampleFormat::F32 ? 4 : 2;
        // Device buffers need not be aligned: start one byte into the storage.
        std::vector<unsigned char> storage(c.bytes.size() + 1);
        std::memcpy(storage.data() + 1, c.bytes.data(), c.bytes.size());
        // process counts frames, not bytes; with one channel a frame is a single sample, so the
        // byte count is divided by the sample width.
        core.process(storage.data() + 1, c.bytes.size() / width);
        ASSERT_EQ(rec.calls.size(), 1u);
        EXPECT_EQ(rec.calls[0], c.want);
    }
}

TEST(CaptureCore, OnlyThreeFormatsAreAccepted) {
    Recorder rec;
    for (const auto format : {SampleFormat::I16, SampleFormat::U16, SampleFormat::F32}) {
        EXPECT_TRUE(CaptureCore::create(format, 1, 44100, rec.sink())) << voice_audio::sample_format_name(format);
    }
    struct Case {
        SampleFormat format;
        const char* text;
    };
    const Case refused[] = {
        {SampleFormat::I8, "unsupported input sample format: I8"},   {SampleFormat::I32, "unsupported input sample format: I32"},
        {SampleFormat::I64, "unsupported input sample format: I64"}, {SampleFormat::U8, "unsupported input sample format: U8"},
        {SampleFormat::U32, "unsupported input sample format: U32"}, {SampleFormat::U64, "unsupported input sample format: U64"},
        {SampleFormat::F64, "unsupported input sample format: F64"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.text);
        const auto core = CaptureCore::create(c.format, 2, 48000, rec.sink());
        ASSERT_FALSE(core);
        // Checks the error as a value as well as its text, so both must carry the format that was
        // refused.
        EXPECT_EQ(core.error(), CaptureError::unsupported_sample_format(c.format));
        EXPECT_EQ(core.error().display(), c.text);
    }
}

// Without channels there is nothing to average, and without a rate there is no resampling ratio,
// so create refuses both before any audio is processed.
TEST(CaptureCore, DeviceWithoutChannelsOrRateIsAConfigError) {
    Recorder rec;
    const auto no_channels = CaptureCore::create(SampleFormat::F32, 0, 48000, rec.sink());
    ASSERT_FALSE(no_channels);
    EXPECT_EQ(no_channels.error().display(), "could not read default input device config: the device reports no input channels");
    const auto no_rate = CaptureCore::create(SampleFormat::F32, 1, 0, rec.sink());
    ASSERT_FALSE(no_rate);
    EXPECT_EQ(no_rate.error().kind, CaptureError::Kind::Config);
}

TEST(CaptureCore, ResamplerStateCarriesAcrossBuffers) {
    // Splitting the same input into different buffer sizes gives the same output samples.
    std::vector<float> input(4410);
    for (std::size_t i = 0; i < input.size(); ++i) input[i] = 0.3f * static_cast<float>(std::sin(0.05 * static_cast<double>(i)));
    Recorder whole, pieces;
    CaptureCore a = make_core(SampleFormat::F32, 1, 44100, whole);
    CaptureCore b = make_core(SampleFormat::F32, 1, 44100, pieces);
    a.process(input.data(), input.size());
    // 147 frames at 44.1 kHz are 53 and a third samples at 16 kHz, so most pieces end between two
    // output samples. The outputs can only be equal if the position and the filter history carry
    // over to the next call.
    for (std::size_t at = 0; at < input.size(); at += 147) b.process(input.data() + at, std::min<std::size_t>(147, input.size() - at));
    EXPECT_EQ(whole.all(), pieces.all());
}

}  // namespace
