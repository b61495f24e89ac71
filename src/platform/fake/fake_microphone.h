// A microphone for tests. The test plays the audio thread: deliver() hands a block to the sink
// only while the source is started, exactly as a real stream delivers nothing while paused.
// Opening can be made to fail, and start() can be made to fail once.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/audio_input.h"

namespace platform::fake {

class FakeMicrophone {
public:
    struct Device {
        std::string name = "Fake Microphone";
        std::uint32_t sample_rate = 48000;
        std::uint16_t channels = 2;
    };

    FakeMicrophone() = default;
    explicit FakeMicrophone(Device device) : device_(std::move(device)) {}

    // An opener to give the worker. The FakeMicrophone must outlive every source it opens.
    AudioSourceOpener opener();

    // Makes the next open fail with `error`.
    void fail_open(voice_audio::CaptureError error);
    // Makes the next start fail with `error`.
    void fail_next_start(voice_audio::CaptureError error);

    // The device goes away while started: the source stops delivering and reports itself
    // interrupted until its next start. False when no source is started.
    bool disconnect();

    // Calls the sink with `block` when a source is open and started; false otherwise.
    bool deliver(std::span<const std::int16_t> block);

    bool started() const;
    int opens() const;
    int starts() const;
    int stops() const;
    // Set once an opened source has been destroyed (its sink released with it).
    bool closed() const;

private:
    class Source;
    friend class Source;

    mutable std::mutex mutex_;
    Device device_;
    std::optional<voice_audio::CaptureError> open_error_;
    std::optional<voice_audio::CaptureError> start_error_;
    voice_audio::PcmSink sink_;
    bool open_ = false;
    bool started_ = false;
    bool interrupted_ = false;
    bool closed_ = false;
    int opens_ = 0;
    int starts_ = 0;
    int stops_ = 0;
};

}  // namespace platform::fake
