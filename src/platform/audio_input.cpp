/*
 * Adapts MicCapture to the opener type: each call opens a capture around the given sink and passes
 * an open error through unchanged.
 */
#include "platform/audio_input.h"

namespace platform {

AudioSourceOpener default_microphone() {
    return [](voice_audio::PcmSink sink) -> quillet::Expected<OpenedAudioSource, voice_audio::CaptureError> {
        auto capture = MicCapture::open(std::move(sink));
        if (!capture) return quillet::Unexpected(std::move(capture).error());
        OpenedAudioSource opened;
        opened.device_name = (*capture)->device_name();
        opened.sample_rate = (*capture)->sample_rate();
        opened.channels = (*capture)->channels();
        // Moved last: the fields above still read through `capture`.
        opened.source = std::move(*capture);
        return opened;
    };
}

}  // namespace platform
