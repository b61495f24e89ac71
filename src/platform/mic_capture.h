// The default microphone as a stream of 16 kHz mono PCM16 blocks handed to a sink. The
// conversion itself is voice_audio::CaptureCore; this is the device side.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "audio/capture_core.h"
#include "audio/capture_error.h"
#include "base/expected.h"

namespace platform {

// Something that produces audio between start and stop; both may be repeated.
class AudioSource {
public:
    virtual ~AudioSource() = default;
    virtual quillet::Expected<void, voice_audio::CaptureError> start() = 0;
    virtual quillet::Expected<void, voice_audio::CaptureError> stop() = 0;
    // Whether the stream ended by itself since the last start (the device went away): what was
    // captured stops short of the stop. Stays set until the next start.
    virtual bool interrupted() const = 0;
};

class MicCapture : public AudioSource {
public:
    // Opens the default input device and checks that its stream can be built, paused: nothing
    // reaches the sink before start(). Each start builds a fresh stream on the default input. The
    // sink runs on the audio thread and is released with the capture.
    static quillet::Expected<std::unique_ptr<MicCapture>, voice_audio::CaptureError> open(voice_audio::PcmSink sink);

    ~MicCapture() override;
    MicCapture(const MicCapture&) = delete;
    MicCapture& operator=(const MicCapture&) = delete;

    quillet::Expected<void, voice_audio::CaptureError> start() override;
    quillet::Expected<void, voice_audio::CaptureError> stop() override;
    bool interrupted() const override;

    const std::string& device_name() const { return device_name_; }  // "<unknown>" when the device has none
    std::uint32_t sample_rate() const { return sample_rate_; }
    std::uint16_t channels() const { return channels_; }

    struct Stream;  // the backend's stream and the callback state it owns
    struct Setup;   // what a fresh stream is built from

private:
    // How long stopping waits for the audio library before the stream is left behind.
    static constexpr std::chrono::milliseconds STOP_LIMIT{2000};

    MicCapture(std::string device_name, std::unique_ptr<Setup> setup, std::shared_ptr<Stream> stream);
    static quillet::Expected<std::shared_ptr<Stream>, voice_audio::CaptureError> make_stream(const Setup& setup);

    std::string device_name_;
    std::uint32_t sample_rate_;
    std::uint16_t channels_;
    std::unique_ptr<Setup> setup_;
    // Shared with a stop in progress, which may have to be left behind; null after that until
    // the next start.
    std::shared_ptr<Stream> stream_;
    bool abandoned_ = false;  // the last stop left its stream behind
};

}  // namespace platform
