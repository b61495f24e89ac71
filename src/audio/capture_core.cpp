/*
 * Converts device buffers into 16 kHz mono PCM16 and hands the result to a sink. create checks
 * format, channel count and rate, so process can rely on them without checking again. process
 * turns a buffer into floats, averages the channels, resamples and goes back to 16 bits. The
 * resampler carries state from one buffer to the next, so buffers must arrive in order and calls
 * must not overlap.
 */
#include "audio/capture_core.h"

#include <cstring>
#include <vector>

#include "audio/decode.h"

namespace voice_audio {

namespace {

// Device buffers carry no alignment promise we can rely on in every backend, so samples are
// copied out byte-wise rather than read through a cast pointer.
template <class T>
T sample_at(const unsigned char* bytes, std::size_t index) {
    T value;
    std::memcpy(&value, bytes + index * sizeof(T), sizeof(T));
    return value;
}

std::vector<float> to_float(SampleFormat format, const void* data, std::size_t count) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::vector<float> out(count);
    switch (format) {
        case SampleFormat::I16:
            // Dividing by 32768 maps -32768 to exactly -1.0 and 32767 to just under 1.0.
            for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<float>(sample_at<std::int16_t>(bytes, i)) / 32768.0f;
            break;
        case SampleFormat::U16:
            for (std::size_t i = 0; i < count; ++i) {
                // Unsigned samples are centred on 32768, so that is subtracted first: 0 gives
                // -1.0, 32768 gives 0.0.
                out[i] = (static_cast<float>(sample_at<std::uint16_t>(bytes, i)) - 32768.0f) / 32768.0f;
            }
            break;
        case SampleFormat::F32:
            // Floats are copied unchanged; values outside [-1, 1] are not clamped until
            // f32_to_i16, after downmixing and resampling.
            std::memcpy(out.data(), bytes, count * sizeof(float));
            break;
        default:
            // create() admits only the three formats above.
            break;
    }
    return out;
}

}  // namespace

quillet::Expected<CaptureCore, CaptureError> CaptureCore::create(SampleFormat format, std::uint16_t channels,
                                                                 std::uint32_t sample_rate, PcmSink sink) {
    if (format != SampleFormat::I16 && format != SampleFormat::U16 && format != SampleFormat::F32) {
        return quillet::Unexpected(CaptureError::unsupported_sample_format(format));
    }
    if (channels == 0) return quillet::Unexpected(CaptureError::config("the device reports no input channels"));
    if (sample_rate == 0) return quillet::Unexpected(CaptureError::config("the device reports a sample rate of 0 Hz"));
    return CaptureCore(format, channels, sample_rate, std::move(sink));
}

CaptureCore::CaptureCore(SampleFormat format, std::uint16_t channels, std::uint32_t sample_rate, PcmSink sink)
    : format_(format), channels_(channels), resampler_(sample_rate, 16000), sink_(std::move(sink)) {}

void CaptureCore::process(const void* interleaved, std::size_t frames) {
    if (interleaved == nullptr || frames == 0) return;
    // A frame holds one sample per channel, so 480 stereo frames are read as 960 samples; the
    // buffer must be that long.
    const std::vector<float> samples = to_float(format_, interleaved, frames * channels_);
    const std::vector<float> mono = downmix_to_mono(samples, channels_);
    const std::vector<float> ready = resampler_.push(mono);
    if (ready.empty()) return;
    const std::vector<std::int16_t> pcm = f32_to_i16(ready);
    // Calling an empty std::function would throw, so a missing sink just discards the block; the
    // resampler has advanced all the same.
    if (sink_) sink_(pcm);
}

}  // namespace voice_audio
