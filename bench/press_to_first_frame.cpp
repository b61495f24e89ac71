// Press-to-first-frame through the real dictation worker and the default microphone: the time
// from sending Start to the worker until the first captured block reaches the worker's sink, and
// from the worker starting the stream until then, and how long the start call itself takes. Run it on a desktop with a microphone (see
// press_to_first_frame.sh, which starts the virtual one).
//
// With --ptt PROGRAM the press is `PROGRAM ptt press`, as a desktop's key binding runs it: the
// time runs from starting that program, through its call over the session bus to this process's
// ptt key source and the hold-key state machine on the main loop, to the first frame. The
// program's own run time and the time until the Pressed event are reported beside it. The main
// loop runs in the dictation loop's slices, cut short by a waiting hold event as there; with
// --whole-ticks each slice runs its full 1/60 s, as the loop did before.
//
// With --during-recognition each measured press comes right after the release of a 1.5 s
// utterance, while the recogniser (a model of the tiny.en shape) works on it; the microphone must
// hear speech for that (the script plays some in a loop). The recognition times are printed too:
// each longer than the press's time shows the press fell inside a recognition.
//
//   press_to_first_frame [PRESSES] [--ptt PROGRAM [--whole-ticks]] [--during-recognition]
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/dictate/dictation_loop.h"
#include "app/dictate/worker.h"
#include "asr/model_digest.h"
#include "live/hold_key_tap.h"
#include "make_test_model.h"
#include "platform/main_loop.h"
#include "platform/ptt_bus.h"

extern char** environ;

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

// Starts `program ptt WORD` without waiting for it; 0 when it cannot start.
pid_t spawn_ptt(const std::string& program, const char* word) {
    std::string ptt = "ptt", w = word, p = program;
    char* args[] = {p.data(), ptt.data(), w.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, args, environ) != 0) return 0;
    return pid;
}

bool g_whole_ticks = false;

// Runs the main loop in the dictation loop's slices until the tap reports `Want`; false after 10 s.
template <class Want>
bool pump_for(voice_live::HoldKeyTap& tap) {
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline) {
        if (g_whole_ticks) platform::run_main_loop_slice(dictate::TICK);
        else platform::run_main_loop_slice(dictate::TICK, [&] { return !tap.events().empty(); });
        for (const auto& e : tap.drain())
            if (std::holds_alternative<Want>(e)) return true;
    }
    return false;
}

// Waits for the program to end; its exit status, or -1.
int reap(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

}  // namespace

int main(int argc, char** argv) {
    int presses = 30;
    std::optional<std::string> ptt_program;
    bool during_recognition = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--ptt") == 0 && i + 1 < argc) ptt_program = argv[++i];
        else if (std::strcmp(argv[i], "--during-recognition") == 0) during_recognition = true;
        else if (std::strcmp(argv[i], "--whole-ticks") == 0) g_whole_ticks = true;
        else presses = std::atoi(argv[i]);
    }
    std::optional<voice_live::HoldKeyTap> tap;
    if (ptt_program) {
        auto installed = voice_live::HoldKeyTap::install(voice_live::HoldKey::LeftOption, platform::make_ptt_key_source());
        if (!installed) {
            std::fprintf(stderr, "Error: %s\n", installed.error().chain().c_str());
            return 1;
        }
        tap.emplace(std::move(*installed));
    }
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

    std::vector<double> from_command, from_stream_start, start_call, from_program, program_to_pressed, program_run;
    std::vector<double> recognition;
    auto note_answer = [&](const dictate::FromWorker& m) {
        if (const auto* t = std::get_if<dictate::Transcript>(&m))
            recognition.push_back(std::chrono::duration<double, std::milli>(t->recognition).count());
        return std::holds_alternative<dictate::Transcript>(m) || std::holds_alternative<dictate::NothingHeard>(m);
    };
    // Waits for Listening; answers to earlier utterances on the way are noted.
    auto await_listening = [&]() -> bool {
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        while (Clock::now() < deadline) {
            auto m = worker->from_worker->receive_for(std::chrono::seconds(1));
            if (!m || note_answer(*m)) continue;
            if (std::holds_alternative<dictate::Listening>(*m)) return true;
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
        Clock::rep program_started = 0;
        pid_t client = 0;
        if (tap) {
            program_started = Clock::now().time_since_epoch().count();
            client = spawn_ptt(*ptt_program, "press");
            if (client == 0 || !pump_for<voice_live::Pressed>(*tap)) {
                std::fprintf(stderr, "no Pressed from `%s ptt press`\n", ptt_program->c_str());
                return 1;
            }
            program_to_pressed.push_back(ms(program_started, Clock::now().time_since_epoch().count()));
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
        if (tap) {
            from_program.push_back(ms(program_started, g_first.load()));
            if (reap(client) != 0) {
                std::fprintf(stderr, "`%s ptt press` failed\n", ptt_program->c_str());
                return 1;
            }
            program_run.push_back(ms(program_started, Clock::now().time_since_epoch().count()));
            // Not part of the press: the hold ends, so the next press is a press again.
            pid_t release = spawn_ptt(*ptt_program, "release");
            if (release == 0 || !pump_for<voice_live::Released>(*tap) || reap(release) != 0) {
                std::fprintf(stderr, "no Released from `%s ptt release`\n", ptt_program->c_str());
                return 1;
            }
        }
        worker->send(dictate::ToWorker::Cancel);
        // A pause between utterances, as between real key presses; the earlier one is answered.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const auto answered = Clock::now() + std::chrono::seconds(60);
        while (during_recognition && recognition.size() < static_cast<std::size_t>(i + 1) && Clock::now() < answered) {
            auto m = worker->from_worker->receive_for(std::chrono::milliseconds(200));
            if (m && std::holds_alternative<dictate::NothingHeard>(*m)) {
                std::fprintf(stderr, "the microphone heard no speech: play some into it\n");
                return 1;
            }
            if (m) note_answer(*m);
        }
    }
    std::printf("%d presses\n", presses);
    summary("Start sent -> first frame in sink", from_command);
    summary("stream start -> first frame", from_stream_start);
    // The device records from the moment the start call returns; a late first callback is
    // scheduling, and the audio it carries begins at the start.
    summary("stream start call itself", start_call);
    if (tap) {
        summary("`ptt press` started -> first frame", from_program);
        summary("`ptt press` started -> Pressed", program_to_pressed);
        // Includes waiting for the first frame above, during which the program's reply arrives.
        summary("`ptt press` started -> it ended", program_run);
    }
    std::printf("each (ms):");
    for (double v : tap ? from_program : from_command) std::printf(" %.0f", v);
    std::printf("\n");
    if (!recognition.empty()) summary("recognition under way meanwhile", recognition);
    fs::remove_all(dir);
    return 0;
}
