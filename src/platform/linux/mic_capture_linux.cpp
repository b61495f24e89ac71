// The default microphone through PortAudio. On a desktop session PortAudio's default input is
// ALSA's "default" device, which the PulseAudio (or PipeWire) ALSA plugin routes to the sound
// server's default source.
#include <portaudio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>

#include "base/channel.h"
#include "base/thread.h"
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
    ~Stream() {
        // A stream whose sound server stopped answering cannot be closed; it is left as it is.
        PortAudioLock lock;
        if (lock.held()) close_locked();
    }
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    // Open and start take the PortAudio lock within its wait or fail with paTimedOut.
    PaError open() {
        PortAudioLock lock;
        if (!lock.held()) return paTimedOut;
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
        PortAudioLock lock;
        if (!lock.held()) return paTimedOut;
        const PaError err = Pa_StartStream(pa);
        if (err != paNoError) close_locked();
        return err;
    }

    // Waits for the lock as long as it takes: it runs on a thread that may be abandoned.
    PaError stop() {
        std::lock_guard<std::mutex> lock(portaudio_lock());
        stopping.store(true);
        const PaError err = Pa_StopStream(pa);
        close_locked();
        return err;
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

struct MicCapture::Setup {
    PaStreamParameters params{};
    SampleFormat format = SampleFormat::F32;
    std::uint16_t channels = 0;
    std::uint32_t rate = 0;
    voice_audio::PcmSink sink;
};

namespace {

std::string pa_error_text(PaError e) {
    return e == paTimedOut ? "the sound system is not answering" : Pa_GetErrorText(e);
}

}  // namespace

quillet::Expected<std::unique_ptr<MicCapture>, CaptureError> MicCapture::open(voice_audio::PcmSink sink) {
    if (microphone_permission_status() == MicPermission::Denied) {
        return quillet::Unexpected(CaptureError::permission_denied());
    }

    PortAudioSession probe;
    if (!probe.active) return quillet::Unexpected(CaptureError::no_input_device());
    PortAudioLock lock;
    if (!lock.held()) return quillet::Unexpected(CaptureError::build_stream(pa_error_text(paTimedOut)));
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

    auto setup = std::make_unique<Setup>();
    Setup& s = *setup;
    s.params.device = device;
    s.params.channelCount = channels;
    s.params.suggestedLatency = info->defaultLowInputLatency;
    s.format = choose_format(s.params, rate);
    s.params.sampleFormat = pa_format(s.format);
    s.channels = channels;
    s.rate = rate;
    s.sink = std::move(sink);
    lock.unlock();

    auto stream = make_stream(s);
    if (!stream) return quillet::Unexpected(std::move(stream).error());
    // Opened once here so that a device that cannot deliver this format fails now, not at the
    // first utterance; nothing runs until start().
    if (const PaError opened = (*stream)->open(); opened != paNoError) {
        return quillet::Unexpected(CaptureError::build_stream(pa_error_text(opened)));
    }
    {
        PortAudioLock closing;
        if (closing.held()) (*stream)->close_locked();
    }
    return std::unique_ptr<MicCapture>(new MicCapture(name, std::move(setup), std::move(*stream)));
}

quillet::Expected<std::shared_ptr<MicCapture::Stream>, CaptureError> MicCapture::make_stream(const Setup& setup) {
    auto core = CaptureCore::create(setup.format, setup.channels, setup.rate, setup.sink);
    if (!core) return quillet::Unexpected(std::move(core).error());
    auto stream = std::make_shared<Stream>(std::move(*core), setup.params, static_cast<double>(setup.rate));
    if (!stream->session.active) return quillet::Unexpected(CaptureError::no_input_device());
    return stream;
}

MicCapture::MicCapture(std::string device_name, std::unique_ptr<Setup> setup, std::shared_ptr<Stream> stream)
    : device_name_(std::move(device_name)),
      sample_rate_(setup->rate),
      channels_(setup->channels),
      setup_(std::move(setup)),
      stream_(std::move(stream)) {}

MicCapture::~MicCapture() = default;

quillet::Expected<void, CaptureError> MicCapture::start() {
    if (stream_ && stream_->pa != nullptr && !stream_->ended_by_itself.load()) return {};  // already playing
    abandoned_ = false;
    // After a stream had to be left behind, the next utterance gets a stream of its own.
    if (!stream_) {
        auto fresh = make_stream(*setup_);
        if (!fresh) return quillet::Unexpected(std::move(fresh).error());
        stream_ = std::move(*fresh);
    }
    // A new stream on whatever the default input is now: the sound server may have restarted.
    if (const PaError opened = stream_->open(); opened != paNoError) {
        return quillet::Unexpected(CaptureError::build_stream(pa_error_text(opened)));
    }
    if (const PaError err = stream_->start(); err != paNoError) {
        return quillet::Unexpected(CaptureError::stream_control(pa_error_text(err)));
    }
    return {};
}

quillet::Expected<void, CaptureError> MicCapture::stop() {
    if (!stream_ || stream_->pa == nullptr) return {};  // already paused
    // Stopping waits for the audio library's own thread, which can hang for good in a sound server
    // that died or stopped answering mid-stream. The stop runs on a thread of its own, which owns
    // the stream with us; past the limit the stream is left to it and the utterance counts as
    // interrupted, so the recorder stays free for the next press.
    auto result = std::make_shared<quillet::Channel<PaError>>();
    quillet::spawn_thread([stream = stream_, result] { result->send(stream->stop()); }).detach();
    const std::optional<PaError> err = result->receive_for(STOP_LIMIT);
    if (!err) {
        stream_.reset();
        abandoned_ = true;
        return quillet::Unexpected(CaptureError::stream_control("the sound system did not stop the input stream within " +
                                                                std::to_string(STOP_LIMIT.count()) + " ms"));
    }
    if (*err != paNoError) return quillet::Unexpected(CaptureError::stream_control(pa_error_text(*err)));
    return {};
}

bool MicCapture::interrupted() const { return abandoned_ || (stream_ && stream_->ended_by_itself.load()); }

}  // namespace platform
