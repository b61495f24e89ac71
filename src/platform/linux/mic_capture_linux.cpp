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
//
// The PortAudio stream itself is opened for each utterance and closed after it. A stream opened
// once and kept paused goes stale when the sound server behind it restarts or goes away, and
// starting a stale stream never returns: PortAudio's ALSA host waits for its callback thread,
// which fails to start the device and ends while holding the lock the wait needs. That would hang
// the worker and, with it, the program's shut-down. A fresh stream costs a few milliseconds.
struct MicCapture::Stream {
    Stream(CaptureCore c, PaStreamParameters p, double r) : core(std::move(c)), params(p), rate(r) {}
    ~Stream() { close(); }
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    // Each of these holds the PortAudio lock for its calls.
    PaError open() {
        std::lock_guard<std::mutex> lock(portaudio_lock());
        close_locked();
        ended_by_itself.store(false);
        stopping.store(false);
        PaError opened = Pa_OpenStream(&pa, &params, nullptr, rate, paFramesPerBufferUnspecified, paNoFlag,
                                       &Stream::on_audio, this);
        if (opened != paNoError) {
            pa = nullptr;
            return opened;
        }
        if (const PaError set = Pa_SetStreamFinishedCallback(pa, &Stream::on_finished); set != paNoError) {
            close_locked();
            return set;
        }
        return paNoError;
    }

    PaError start() {
        std::lock_guard<std::mutex> lock(portaudio_lock());
        const PaError err = Pa_StartStream(pa);
        if (err != paNoError) close_locked();
        return err;
    }

    PaError stop() {
        std::lock_guard<std::mutex> lock(portaudio_lock());
        stopping.store(true);
        const PaError err = Pa_StopStream(pa);
        close_locked();
        return err;
    }

    void close() {
        std::lock_guard<std::mutex> lock(portaudio_lock());
        close_locked();
    }

    void close_locked() {
        if (pa == nullptr) return;
        stopping.store(true);
        Pa_CloseStream(pa);
        pa = nullptr;
    }

    PortAudioSession session;
    CaptureCore core;
    PaStreamParameters params;
    double rate;
    PaStream* pa = nullptr;  // open only while started
    // Set while we stop or close the stream ourselves, so that only an unexpected end (the
    // device went away) is reported as an error.
    std::atomic<bool> stopping{false};
    std::atomic<bool> ended_by_itself{false};

    static int on_audio(const void* input, void*, unsigned long frames, const PaStreamCallbackTimeInfo*,
                        PaStreamCallbackFlags, void* user) {
        static_cast<Stream*>(user)->core.process(input, frames);
        return paContinue;
    }

    static void on_finished(void* user) {
        auto* self = static_cast<Stream*>(user);
        if (!self->stopping.load()) {
            self->ended_by_itself.store(true);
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
    std::unique_lock<std::mutex> lock(portaudio_lock());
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
    lock.unlock();

    auto core = CaptureCore::create(format, channels, rate, std::move(sink));
    if (!core) return quillet::Unexpected(std::move(core).error());
    auto stream = std::make_unique<Stream>(std::move(*core), params, rate);
    if (!stream->session.active) return quillet::Unexpected(CaptureError::no_input_device());

    // Opened once here so that a device that cannot deliver this format fails now, not at the
    // first utterance; nothing runs until start().
    if (const PaError opened = stream->open(); opened != paNoError) {
        return quillet::Unexpected(CaptureError::build_stream(Pa_GetErrorText(opened)));
    }
    stream->close();
    return std::unique_ptr<MicCapture>(new MicCapture(name, rate, channels, std::move(stream)));
}

MicCapture::MicCapture(std::string device_name, std::uint32_t sample_rate, std::uint16_t channels,
                       std::unique_ptr<Stream> stream)
    : device_name_(std::move(device_name)), sample_rate_(sample_rate), channels_(channels), stream_(std::move(stream)) {}

MicCapture::~MicCapture() = default;

quillet::Expected<void, CaptureError> MicCapture::start() {
    if (stream_->pa != nullptr && !stream_->ended_by_itself.load()) return {};  // already playing
    // A new stream on whatever the default input is now: the sound server may have restarted.
    if (const PaError opened = stream_->open(); opened != paNoError) {
        return quillet::Unexpected(CaptureError::build_stream(Pa_GetErrorText(opened)));
    }
    if (const PaError err = stream_->start(); err != paNoError) {
        return quillet::Unexpected(CaptureError::stream_control(Pa_GetErrorText(err)));
    }
    return {};
}

quillet::Expected<void, CaptureError> MicCapture::stop() {
    if (stream_->pa == nullptr) return {};  // already paused
    const PaError err = stream_->stop();
    if (err != paNoError) return quillet::Unexpected(CaptureError::stream_control(Pa_GetErrorText(err)));
    return {};
}

bool MicCapture::interrupted() const { return stream_->ended_by_itself.load(); }

}  // namespace platform
