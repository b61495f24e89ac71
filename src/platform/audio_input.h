// How the dictation worker opens its microphone: a function from the sink to an opened, paused
// source plus what the user is told about the device. The real one opens MicCapture; tests hand
// the worker a fake (platform/fake/fake_microphone.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "audio/capture_core.h"
#include "audio/capture_error.h"
#include "base/expected.h"
#include "platform/mic_capture.h"

namespace platform {

struct OpenedAudioSource {
    std::unique_ptr<AudioSource> source;  // paused until start()
    std::string device_name;
    std::uint32_t sample_rate = 0;  // the device's native rate
    std::uint16_t channels = 0;
};

using AudioSourceOpener = std::function<quillet::Expected<OpenedAudioSource, voice_audio::CaptureError>(voice_audio::PcmSink)>;

// The default microphone (MicCapture::open).
AudioSourceOpener default_microphone();

}  // namespace platform
