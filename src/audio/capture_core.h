// The platform-neutral half of microphone capture: what the audio callback does with each
// buffer the device delivers. Raw interleaved samples in the device's format become 16 kHz mono
// PCM16 (to float, downmix, resample, back to 16-bit) and go to the caller's sink.
//
// `process` runs on the audio library's real-time thread: it takes no locks and does no I/O;
// it allocates only the per-buffer conversion, downmix and output blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "audio/capture_error.h"
#include "audio/resample.h"
#include "base/expected.h"

namespace voice_audio {

// Receives each ready block of 16 kHz mono samples on the audio thread; it must not block for long.
using PcmSink = std::function<void(std::span<const std::int16_t>)>;

class CaptureCore {
public:
    // Accepts signed 16-bit, unsigned 16-bit and 32-bit float input; anything else is
    // UnsupportedSampleFormat. A device without channels or without a rate is a Config error.
    static quillet::Expected<CaptureCore, CaptureError> create(SampleFormat format, std::uint16_t channels,
                                                               std::uint32_t sample_rate, PcmSink sink);

    // One device buffer of `frames` interleaved frames. Calls the sink once when at least one
    // 16 kHz sample is ready, not at all otherwise.
    void process(const void* interleaved, std::size_t frames);

    SampleFormat format() const { return format_; }
    std::uint16_t channels() const { return channels_; }

private:
    CaptureCore(SampleFormat format, std::uint16_t channels, std::uint32_t sample_rate, PcmSink sink);

    SampleFormat format_;
    std::uint16_t channels_;
    // Kept for the life of the capture, so its fractional position and buffered input carry over
    // a stop and a later start.
    StreamingResampler resampler_;
    PcmSink sink_;
};

}  // namespace voice_audio
