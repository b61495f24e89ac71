// The cues through PortAudio's default output (on a desktop, ALSA's "default" device, which the
// sound server's ALSA plugin serves). One callback stream is opened at start and only runs while
// a cue sounds: a cue asked for while another sounds is taken over by the running stream without
// any call into PortAudio, and a stream that played its cue to the end completes by itself, so
// an idle program keeps no audio running.
//
// Every call into PortAudio holds the one PortAudio lock, which the microphone holds too while it
// starts or stops its stream. A sound server that stops answering can keep that lock for good, so
// the calls are made on a thread of the output's own: `play` only posts a request, and the main
// loop never waits for the sound system.
#include <portaudio.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "base/channel.h"
#include "base/thread.h"
#include "platform/linux/portaudio_session.h"
#include "platform/tone_cursor.h"
#include "platform/tone_output.h"

namespace platform {
namespace {

std::string pa_text(PaError e) { return Pa_GetErrorText(e); }

// How long closing the output waits for its thread; one stuck in the sound system is left behind.
constexpr std::chrono::milliseconds CLOSE_LIMIT{1000};

// What the player thread and the audio callback share. It outlives the output object when the
// thread is left behind.
struct Player {
    explicit Player(std::vector<std::vector<std::int16_t>> sounds) : cursor(std::move(sounds)) {}
    ~Player() {
        if (stream == nullptr) return;
        std::lock_guard<std::mutex> lock(portaudio_lock());
        Pa_AbortStream(stream);
        Pa_CloseStream(stream);
    }

    quillet::Result<void> open(std::uint32_t sample_rate) {
        if (!session.active) return quillet::fail("the audio library could not be started");
        PortAudioLock lock;
        if (!lock.held()) return quillet::fail("the sound system is not answering");
        const PaDeviceIndex device = Pa_GetDefaultOutputDevice();
        const PaDeviceInfo* info = device == paNoDevice ? nullptr : Pa_GetDeviceInfo(device);
        if (info == nullptr || info->maxOutputChannels <= 0) return quillet::fail("no sound output device");
        PaStreamParameters out{};
        out.device = device;
        out.channelCount = 1;
        out.sampleFormat = paInt16;
        out.suggestedLatency = info->defaultLowOutputLatency;
        const PaError e =
            Pa_OpenStream(&stream, nullptr, &out, sample_rate, paFramesPerBufferUnspecified, paNoFlag, &on_audio, this);
        if (e != paNoError) {
            stream = nullptr;
            const std::string name = info->name != nullptr ? info->name : "<unknown>";
            return quillet::fail(quillet::Error("could not open the sound output \"" + name + "\"").caused_by(pa_text(e)));
        }
        return {};
    }

    void play(std::size_t sound) {
        if (sound >= cursor.sound_count()) return;
        std::lock_guard<std::mutex> lock(portaudio_lock());
        // While the stream runs, the request is handed over without restarting anything. A
        // stream that is not active (never started, completed, or ended by a device error) is
        // started afresh.
        if (Pa_IsStreamActive(stream) == 1 && cursor.request(sound)) return;
        // Completed streams still count as started until stopped; aborting one that has
        // finished returns at once, one still sounding is cut off, as a restart should.
        if (Pa_IsStreamStopped(stream) == 0) Pa_AbortStream(stream);
        cursor.rewind(sound);
        // A failed start leaves the cue silent; the next one tries again.
        (void)Pa_StartStream(stream);
    }

    static int on_audio(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
                        PaStreamCallbackFlags, void* user) {
        auto* self = static_cast<Player*>(user);
        return self->cursor.fill(static_cast<std::int16_t*>(output), frames) ? paComplete : paContinue;
    }

    PortAudioSession session;
    ToneCursor cursor;
    PaStream* stream = nullptr;
};

class PortAudioToneOutput final : public ToneOutput {
public:
    explicit PortAudioToneOutput(std::shared_ptr<Player> player)
        : requests_(std::make_shared<quillet::Channel<std::size_t>>()),
          done_(std::make_shared<std::atomic<bool>>(false)) {
        thread_ = quillet::spawn_thread([player = std::move(player), requests = requests_, done = done_] {
            while (auto sound = requests->receive()) {
                // Only the newest request matters: cues asked for while the sound system was
                // slow would otherwise play one after another, late.
                for (auto later : requests->drain()) sound = later;
                player->play(*sound);
            }
            done->store(true);
        });
    }

    ~PortAudioToneOutput() override {
        requests_->close();
        const auto deadline = std::chrono::steady_clock::now() + CLOSE_LIMIT;
        while (!done_->load() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));  // polling the end flag against a deadline
        }
        if (done_->load()) {
            thread_.join();
        } else {
            thread_.detach();  // it owns the player, which it frees whenever the sound system returns
        }
    }

    void play(std::size_t sound) override { requests_->send(sound); }

private:
    std::shared_ptr<quillet::Channel<std::size_t>> requests_;
    std::shared_ptr<std::atomic<bool>> done_;
    std::thread thread_;
};

}  // namespace

quillet::Result<std::unique_ptr<ToneOutput>> open_tone_output(std::vector<std::vector<std::int16_t>> sounds,
                                                              std::uint32_t sample_rate) {
    auto player = std::make_shared<Player>(std::move(sounds));
    if (auto ok = player->open(sample_rate); !ok) return quillet::fail(std::move(ok).error());
    return std::unique_ptr<ToneOutput>(std::make_unique<PortAudioToneOutput>(std::move(player)));
}

}  // namespace platform
