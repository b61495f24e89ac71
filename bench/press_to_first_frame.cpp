// Press-to-first-frame through the real dictation worker and the default microphone: the time
// from sending Start to the worker until the first captured block reaches the worker's sink, and
// from the worker starting the stream until then, and how long the start call itself takes. Run it
// on a desktop with a microphone (see press_to_first_frame.sh, which starts the virtual one).
//
//   press_to_first_frame [PRESSES] [--during-recognition]
//
// With --during-recognition each measured press comes right after the release of a 1.5 s
// utterance, while the recogniser (a model of the tiny.en shape) works on it; the microphone must
// hear speech for that (the script plays some in a loop). The recognition times are printed too:
// each longer than the press's time shows the press fell inside a recognition.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "app/dictate/worker.h"
#include "asr/model_digest.h"
#include "make_test_model.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

std::atomic<Clock::rep> g_started{0};
std::atomic<Clock::rep> g_first{0};
std::atomic<Clock::rep> g_start_returned{0};

// The real microphone with its start and its first block after each start timed.
class TimedSource : public platform::AudioSource {
public:
    explicit TimedSource(std::unique_ptr<platform::AudioSource> inner) : inner_(std::move(inner)) {}
    quillet::Expected<void, voice_audio::CaptureError> start() override {
        g_first.store(0);
        g_started.store(Clock::now().time_since_epoch().count());
        auto started = inner_->start();
        g_start_returned.store(Clock::now().time_since_epoch().count());
        return started;
    }
    quillet::Expected<void, voice_audio::CaptureError> stop() override { return inner_->stop(); }
    bool interrupted() const override { return inner_->interrupted(); }

private:
    std::unique_ptr<platform::AudioSource> inner_;
};

double ms(Clock::rep from, Clock::rep to) {
    return std::chrono::duration<double, std::milli>(Clock::duration(to - from)).count();
}

void summary(const char* what, std::vector<double> v) {
    std::sort(v.begin(), v.end());
    std::printf("%-34s min %6.1f  median %6.1f  p90 %6.1f  max %6.1f ms\n", what, v.front(), v[v.size() / 2],
                v[v.size() * 9 / 10], v.back());
}

}  // namespace

int main(int argc, char** argv) {
    const int presses = argc > 1 ? std::atoi(argv[1]) : 30;
    const bool during_recognition = argc > 2 && std::strcmp(argv[2], "--during-recognition") == 0;
    char tmpl[] = "/tmp/press-first-frame-XXXXXX";
    const fs::path dir = ::mkdtemp(tmpl);
    make_test_model::Script script;
    script.tokens = make_test_model::tokens_from_sentence("hello");
    const auto shape = during_recognition ? make_test_model::tiny_en_shape() : make_test_model::small_shape();
    if (!make_test_model::write_model(dir / "ggml-tiny.en.bin", shape, script)) return 1;
    voice_asr_whisper::ModelManager::Settings settings;
    const auto size = fs::file_size(dir / "ggml-tiny.en.bin");
    settings.catalogue[0] = {"ggml-tiny.en.bin", size, size, *voice_asr_whisper::sha256_file_hex(dir / "ggml-tiny.en.bin")};

    dictate::WorkerSetup setup;
    setup.model = voice_asr_whisper::ModelId::TinyEn;
    setup.level = dictate::make_level();
    setup.deps.model_cache = [&]() -> quillet::Expected<voice_asr_whisper::ModelManager, voice_asr_whisper::ModelError> {
        return voice_asr_whisper::ModelManager(dir, settings);
    };
    setup.deps.microphone = [](voice_audio::PcmSink sink)
        -> quillet::Expected<platform::OpenedAudioSource, voice_audio::CaptureError> {
        auto timed_sink = [sink = std::move(sink)](std::span<const std::int16_t> block) {
            Clock::rep none = 0;
            g_first.compare_exchange_strong(none, Clock::now().time_since_epoch().count());
            sink(block);
        };
        auto opened = platform::default_microphone()(std::move(timed_sink));
        if (opened) opened->source = std::make_unique<TimedSource>(std::move(opened->source));
        return opened;
    };
    auto worker = dictate::spawn_worker(std::move(setup));
    if (!worker) {
        std::fprintf(stderr, "Error: %s\n", worker.error().chain().c_str());
        return 1;
    }

    std::vector<double> from_command, from_stream_start, start_call, recognition;
    // Waits for Listening; answers to earlier utterances on the way are noted.
    auto await_listening = [&]() -> bool {
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        while (Clock::now() < deadline) {
            auto m = worker->from_worker->receive_for(std::chrono::seconds(1));
            if (!m) continue;
            if (std::holds_alternative<dictate::Listening>(*m)) return true;
            if (const auto* t = std::get_if<dictate::Transcript>(&*m)) {
                recognition.push_back(std::chrono::duration<double, std::milli>(t->recognition).count());
                continue;
            }
            if (std::holds_alternative<dictate::NothingHeard>(*m)) continue;
            std::fprintf(stderr, "unexpected: %s\n", dictate::debug_form(*m).c_str());
            return false;
        }
        std::fprintf(stderr, "no Listening within 30 s\n");
        return false;
    };
    for (int i = 0; i < presses; ++i) {
        if (during_recognition) {
            // An utterance whose recognition is under way when the measured press comes.
            worker->send(dictate::ToWorker::Start);
            if (!await_listening()) return 1;
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            worker->send(dictate::ToWorker::Stop);
        }
        const Clock::rep sent = Clock::now().time_since_epoch().count();
        g_first.store(0);
        worker->send(dictate::ToWorker::Start);
        if (!await_listening()) return 1;
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (g_first.load() == 0 && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::microseconds(200));
        if (g_first.load() == 0) {
            std::fprintf(stderr, "no audio within 10 s of press %d\n", i);
            return 1;
        }
        from_command.push_back(ms(sent, g_first.load()));
        from_stream_start.push_back(ms(g_started.load(), g_first.load()));
        start_call.push_back(ms(g_started.load(), g_start_returned.load()));
        worker->send(dictate::ToWorker::Cancel);
        // A pause between utterances, as between real key presses; the earlier one is answered.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        if (during_recognition) {
            const auto answered = Clock::now() + std::chrono::seconds(60);
            while (recognition.size() < static_cast<std::size_t>(i + 1) && Clock::now() < answered) {
                auto m = worker->from_worker->receive_for(std::chrono::milliseconds(200));
                if (m) {
                    if (const auto* t = std::get_if<dictate::Transcript>(&*m))
                        recognition.push_back(std::chrono::duration<double, std::milli>(t->recognition).count());
                    else if (std::holds_alternative<dictate::NothingHeard>(*m)) {
                        std::fprintf(stderr, "the microphone heard no speech: play some into it\n");
                        return 1;
                    }
                }
            }
        }
    }
    std::printf("%d presses\n", presses);
    summary("Start sent -> first frame in sink", from_command);
    summary("stream start -> first frame", from_stream_start);
    // The device records from the moment the start call returns; a late first callback is
    // scheduling, and the audio it carries begins at the start.
    summary("stream start call itself", start_call);
    std::printf("each (ms):");
    for (double v : from_command) std::printf(" %.0f", v);
    std::printf("\n");
    if (!recognition.empty()) summary("recognition under way meanwhile", recognition);
    fs::remove_all(dir);
    return 0;
}
