// The default microphone through PortAudio. On a desktop session PortAudio's default input is
// ALSA's "default" device, which the PulseAudio (or PipeWire) ALSA plugin routes to the sound
// server's default source.
#include <portaudio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>

#include "platform/linux/portaudio_session.h"
#include "platform/mic_capture.h"
#include "platform/permissions.h"

namespace platform {

using voice_audio::CaptureCore;
using voice_audio::CaptureError;
using voice_audio::SampleFormat;

namespace {

// One write(2), so the line stays whole and the audio thread never touches a stdio lock.
void report_stream_error(const std::string& error) {
    const std::string line = "voice-audio: input stream error: " + error + "\n";
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
}

PaSampleFormat pa_format(SampleFormat format) { return format == SampleFormat::I16 ? paInt16 : paFloat32; }

// PortAudio converts whatever the device does to the format we ask for; float is lossless for
// every common device format, 16-bit is the fallback for hosts that refuse float.
SampleFormat choose_format(const PaStreamParameters& base, double rate) {
    PaStreamParameters p = base;
    p.sampleFormat = paFloat32;
    if (Pa_IsFormatSupported(&p, nullptr, rate) == paFormatIsSupported) return SampleFormat::F32;
    p.sampleFormat = paInt16;
    if (Pa_IsFormatSupported(&p, nullptr, rate) == paFormatIsSupported) return SampleFormat::I16;
    return SampleFormat::F32;
}

}  // namespace

// Owns everything the audio thread touches. It lives on the heap at a fixed address, which
// PortAudio holds as the callbacks' user data until the stream is closed.
struct MicCapture::Stream {
    explicit Stream(CaptureCore c) : core(std::move(c)) {}
    ~Stream() {
        if (pa != nullptr) {
            stopping.store(true);
            Pa_CloseStream(pa);
        }
    }
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    PortAudioSession session;
    CaptureCore core;
    PaStream* pa = nullptr;
    // Set while we stop or close the stream ourselves, so that only an unexpected end (the
    // device went away) is reported as an error.
    std::atomic<bool> stopping{false};

    static int on_audio(const void* input, void*, unsigned long frames, const PaStreamCallbackTimeInfo*,
                        PaStreamCallbackFlags, void* user) {
        static_cast<Stream*>(user)->core.process(input, frames);
        return paContinue;
    }

    static void on_finished(void* user) {
        if (!static_cast<Stream*>(user)->stopping.load()) {
            report_stream_error("the input stream stopped unexpectedly (was the device disconnected?)");
        }
    }
};

quillet::Expected<std::unique_ptr<MicCapture>, CaptureError> MicCapture::open(voice_audio::PcmSink sink) {
    if (microphone_permission_status() == MicPermission::Denied) {
        return quillet::Unexpected(CaptureError::permission_denied());
    }

    PortAudioSession probe;
    if (!probe.active) return quillet::Unexpected(CaptureError::no_input_device());
    const PaDeviceIndex device = Pa_GetDefaultInputDevice();
    if (device == paNoDevice) return quillet::Unexpected(CaptureError::no_input_device());
    const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
    if (info == nullptr) {
        return quillet::Unexpected(CaptureError::config("no information about input device " + std::to_string(device)));
    }
    const std::string name = info->name != nullptr && *info->name != '\0' ? info->name : "<unknown>";
    if (info->maxInputChannels <= 0) return quillet::Unexpected(CaptureError::config("the device has no input channels"));
    if (!(info->defaultSampleRate >= 1.0 && info->defaultSampleRate < 1e7)) {
        return quillet::Unexpected(CaptureError::config("the device reports no usable sample rate"));
    }
    const auto rate = static_cast<std::uint32_t>(std::lround(info->defaultSampleRate));
    // Sound-server devices report dozens of channels they would only fill by upmixing; a
    // microphone is mono or stereo, so more than two would only cost conversion work.
    const auto channels = static_cast<std::uint16_t>(std::min(info->maxInputChannels, 2));

    PaStreamParameters params{};
    params.device = device;
    params.channelCount = channels;
    params.suggestedLatency = info->defaultLowInputLatency;
    const SampleFormat format = choose_format(params, rate);
    params.sampleFormat = pa_format(format);

    auto core = CaptureCore::create(format, channels, rate, std::move(sink));
    if (!core) return quillet::Unexpected(std::move(core).error());
    auto stream = std::make_unique<Stream>(std::move(*core));
    if (!stream->session.active) return quillet::Unexpected(CaptureError::no_input_device());

    // Opened streams are stopped until Pa_StartStream, which is the paused state we want.
    const PaError opened = Pa_OpenStream(&stream->pa, &params, nullptr, rate, paFramesPerBufferUnspecified, paNoFlag,
                                         &Stream::on_audio, stream.get());
    if (opened != paNoError) {
        stream->pa = nullptr;
        return quillet::Unexpected(CaptureError::build_stream(Pa_GetErrorText(opened)));
    }
    if (const PaError set = Pa_SetStreamFinishedCallback(stream->pa, &Stream::on_finished); set != paNoError) {
        return quillet::Unexpected(CaptureError::build_stream(Pa_GetErrorText(set)));
    }
    return std::unique_ptr<MicCapture>(new MicCapture(name, rate, channels, std::move(stream)));
}

MicCapture::MicCapture(std::string device_name, std::uint32_t sample_rate, std::uint16_t channels,
                       std::unique_ptr<Stream> stream)
    : device_name_(std::move(device_name)), sample_rate_(sample_rate), channels_(channels), stream_(std::move(stream)) {}

MicCapture::~MicCapture() = default;

quillet::Expected<void, CaptureError> MicCapture::start() {
    if (Pa_IsStreamStopped(stream_->pa) == 0) return {};  // already playing
    stream_->stopping.store(false);
    if (const PaError err = Pa_StartStream(stream_->pa); err != paNoError) {
        return quillet::Unexpected(CaptureError::stream_control(Pa_GetErrorText(err)));
    }
    return {};
}

quillet::Expected<void, CaptureError> MicCapture::stop() {
    if (Pa_IsStreamStopped(stream_->pa) == 1) return {};  // already paused
    stream_->stopping.store(true);
    if (const PaError err = Pa_StopStream(stream_->pa); err != paNoError) {
        return quillet::Unexpected(CaptureError::stream_control(Pa_GetErrorText(err)));
    }
    return {};
}

}  // namespace platform
