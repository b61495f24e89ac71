// The cues through PortAudio's default output (on a desktop, ALSA's "default" device, which the
// sound server's ALSA plugin serves). One callback stream is opened at start and only runs while
// a cue sounds: a cue asked for while another sounds is taken over by the running stream without
// any call into PortAudio, and a stream that played its cue to the end completes by itself, so
// an idle program keeps no audio running.
#include <portaudio.h>

#include <string>

#include "platform/linux/portaudio_session.h"
#include "platform/tone_cursor.h"
#include "platform/tone_output.h"

namespace platform {
namespace {

std::string pa_text(PaError e) { return Pa_GetErrorText(e); }

class PortAudioToneOutput final : public ToneOutput {
public:
    explicit PortAudioToneOutput(std::vector<std::vector<std::int16_t>> sounds) : cursor_(std::move(sounds)) {}

    ~PortAudioToneOutput() override {
        if (stream_ == nullptr) return;
        std::lock_guard<std::mutex> lock(portaudio_lock());
        Pa_AbortStream(stream_);
        Pa_CloseStream(stream_);
    }

    quillet::Result<void> open(std::uint32_t sample_rate) {
        if (!session_.active) return quillet::fail("the audio library could not be started");
        std::lock_guard<std::mutex> lock(portaudio_lock());
        const PaDeviceIndex device = Pa_GetDefaultOutputDevice();
        const PaDeviceInfo* info = device == paNoDevice ? nullptr : Pa_GetDeviceInfo(device);
        if (info == nullptr || info->maxOutputChannels <= 0) return quillet::fail("no sound output device");
        PaStreamParameters out{};
        out.device = device;
        out.channelCount = 1;
        out.sampleFormat = paInt16;
        out.suggestedLatency = info->defaultLowOutputLatency;
        const PaError e = Pa_OpenStream(&stream_, nullptr, &out, sample_rate, paFramesPerBufferUnspecified, paNoFlag,
                                        &PortAudioToneOutput::on_audio, this);
        if (e != paNoError) {
            stream_ = nullptr;
            const std::string name = info->name != nullptr ? info->name : "<unknown>";
            return quillet::fail(quillet::Error("could not open the sound output \"" + name + "\"").caused_by(pa_text(e)));
        }
        return {};
    }

    void play(std::size_t sound) override {
        if (sound >= cursor_.sound_count()) return;
        // While the stream runs, the request is handed over without waiting for anything. A
        // stream that is not active (never started, completed, or ended by a device error)
        // is started afresh.
        if (Pa_IsStreamActive(stream_) == 1 && cursor_.request(sound)) return;
        // Completed streams still count as started until stopped; aborting one that has
        // finished returns at once, one still sounding is cut off, as a restart should.
        if (Pa_IsStreamStopped(stream_) == 0) Pa_AbortStream(stream_);
        cursor_.rewind(sound);
        // A failed start leaves the cue silent; the next one tries again.
        (void)Pa_StartStream(stream_);
    }

private:
    static int on_audio(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
                        PaStreamCallbackFlags, void* user) {
        auto* self = static_cast<PortAudioToneOutput*>(user);
        return self->cursor_.fill(static_cast<std::int16_t*>(output), frames) ? paComplete : paContinue;
    }

    PortAudioSession session_;
    ToneCursor cursor_;
    PaStream* stream_ = nullptr;
};

}  // namespace

quillet::Result<std::unique_ptr<ToneOutput>> open_tone_output(std::vector<std::vector<std::int16_t>> sounds,
                                                              std::uint32_t sample_rate) {
    auto output = std::make_unique<PortAudioToneOutput>(std::move(sounds));
    if (auto ok = output->open(sample_rate); !ok) return quillet::fail(std::move(ok).error());
    return std::unique_ptr<ToneOutput>(std::move(output));
}

}  // namespace platform
