#include "app/dictate/worker.h"

#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "app/dictate/live_recognition.h"
#include "app/dictate/live_take.h"
#include "app/dictate/utterance_transcriber.h"
#include "asr/whisper_engine_switches.h"
#include "asr/whisper_local_asr.h"
#include "base/thread.h"
#include "platform/main_loop.h"

namespace dictate {
namespace {

using Clock = std::chrono::steady_clock;
using voice_asr_whisper::ModelManager;

constexpr std::size_t SAMPLE_RATE = 16000;
// A piece recognised while speaking is at most 28 s; the recogniser's store keeps a little more.
constexpr std::uint32_t MAX_PIECE_SECS = 30;
constexpr std::size_t LARGE_BLOCK_BYTES = std::size_t{256} << 10;

// The microphone went away during the utterance (unplugged, the sound server ended): what was
// captured stops short of the release, and half a sentence typed into the user's document is
// worse than saying so.
constexpr const char* MICROPHONE_LOST =
    "the microphone stopped during the utterance (was the device disconnected?) -- dropping this utterance";

void print_line(std::FILE* stream, const std::string& line) {
    const std::string whole = line + "\n";
    std::fwrite(whole.data(), 1, whole.size(), stream);
    std::fflush(stream);
}

// The terms and literal rules the worker keeps for its whole life.
std::vector<voice_core::LiteralRule> literal_rules(const dictionary::Dictionary& dict) {
    std::vector<voice_core::LiteralRule> rules = voice_core::default_literal_rules();
    rules.insert(rules.end(), dict.rules.begin(), dict.rules.end());
    return rules;
}

// The focus capture at Start: the kind fixes the normalizer mode for the utterance.
voice_core::AppKind app_kind_at_start(const WorkerSetup& setup) {
    if (!setup.context) return voice_core::AppKind::General;
    const voice_context::ContextSnapshot snapshot = setup.context->capture().cached;
    if (!snapshot.app_name) {
        const voice_core::AppKind kind = voice_core::AppKind::General;
        if (setup.verbose) {
            setup.deps.print_out("[context: no frontmost app resolved yet -> app_kind=" +
                                 std::string(voice_core::app_kind_name(kind)) + "]");
        }
        return kind;
    }
    const voice_core::AppKind kind = recogniser_app_kind(snapshot.app_kind);
    if (setup.verbose) {
        setup.deps.print_out("[context: frontmost=\"" + *snapshot.app_name +
                             "\" kind=" + std::string(voice_context::app_kind_name(snapshot.app_kind)) +
                             " -> app_kind=" + std::string(voice_core::app_kind_name(kind)) + "]");
    }
    return kind;
}

}  // namespace

WorkerDeps WorkerDeps::real() {
    WorkerDeps deps;
    deps.model_cache = [] { return ModelManager::create(); };
    deps.recogniser = [](const voice_asr_whisper::WhisperAsrConfig& config)
        -> quillet::Expected<std::unique_ptr<voice_core::LocalAsr>, voice_asr_whisper::WhisperAsrError> {
        auto asr = voice_asr_whisper::WhisperLocalAsr::create(config);
        if (!asr) return quillet::Unexpected(std::move(asr).error());
        return std::unique_ptr<voice_core::LocalAsr>(std::move(*asr));
    };
    deps.microphone = platform::default_microphone();
    deps.print_out = [](const std::string& line) { print_line(stdout, line); };
    deps.print_err = [](const std::string& line) { print_line(stderr, line); };
    deps.wake_main = [] { platform::wake_main_loop(); };
    return deps;
}

voice_core::AppKind recogniser_app_kind(voice_context::AppKind kind) {
    switch (kind) {
        case voice_context::AppKind::Ai: return voice_core::AppKind::Ai;
        case voice_context::AppKind::Code: return voice_core::AppKind::Code;
        case voice_context::AppKind::Terminal: return voice_core::AppKind::Terminal;
        case voice_context::AppKind::Browser: return voice_core::AppKind::Browser;
        case voice_context::AppKind::Chat: return voice_core::AppKind::Messaging;
        case voice_context::AppKind::Document:
        case voice_context::AppKind::Other: break;
    }
    return voice_core::AppKind::General;
}

WorkerHandle::WorkerHandle(std::shared_ptr<quillet::Channel<ToWorker>> to, std::thread t,
                           std::shared_ptr<quillet::Channel<FromWorker>> from, std::shared_ptr<std::atomic<bool>> finished,
                           std::shared_ptr<RecognitionBacklog> waiting)
    : to_worker(std::move(to)),
      thread(std::move(t)),
      from_worker(std::move(from)),
      backlog(std::move(waiting)),
      finished_(std::move(finished)) {}

WorkerHandle::~WorkerHandle() {
    // The thread owns everything it touches (its setup and shared channels), so one that is
    // stuck can be left behind safely.
    if (!stop_within(drop_limit) && thread.joinable()) thread.detach();
}

bool WorkerHandle::stop_within(std::chrono::milliseconds limit) {
    if (to_worker) to_worker->close();
    if (!thread.joinable()) return true;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!finished()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));  // polling the end flag against a deadline
    }
    thread.join();
    return true;
}

namespace {

// One finished recording on its way to the recogniser.
struct Utterance {
    std::vector<std::int16_t> pcm;
    voice_core::AppKind kind = voice_core::AppKind::General;
    WorkerDuration capture{};
    // Set when the recording itself failed: the recogniser passes it on in its turn, so every
    // answer still arrives in the order the utterances were spoken.
    std::optional<std::string> failure;
    // Recognition while speaking: the take is queued when the recording starts and followed by
    // the recogniser in its turn; `pcm`, `capture` and `failure` stay empty.
    std::shared_ptr<LiveTake> live{};
};

using UtteranceQueue = quillet::Channel<Utterance>;

// The recogniser thread's loop: one utterance at a time, in order, until the queue closes. What
// is still queued when the worker stops is dropped rather than recognised.
void recognise_utterances(UtteranceTranscriber& transcriber, UtteranceQueue& queue, const std::atomic<bool>& stopping,
                          quillet::Channel<FromWorker>& messages, RecognitionBacklog& backlog) {
    while (auto utterance = queue.receive()) {
        if (utterance->live) {
            const LiveOutcome outcome = recognise_while_speaking(*utterance->live, transcriber.recogniser(), stopping);
            if (outcome.end == LiveOutcome::End::Cancelled) {
                // Stopping the worker drops a released take like any waiting utterance.
                if (utterance->live->released()) backlog.remove(utterance->live->total());
                continue;
            }
            FromWorker answer = transcriber.finish_live(outcome, utterance->kind);
            backlog.remove(outcome.samples);
            if (!stopping.load()) messages.send(std::move(answer));
            continue;
        }
        if (stopping.load()) {
            backlog.remove(utterance->pcm.size());
            continue;
        }
        FromWorker answer = utterance->failure
                                ? FromWorker(UtteranceFailed{*utterance->failure})
                                : transcriber.transcribe(utterance->pcm, utterance->kind, utterance->capture);
        if (auto* transcript = std::get_if<Transcript>(&answer)) transcript->audio = audio_length(utterance->pcm.size());
        backlog.remove(utterance->pcm.size());
        messages.send(std::move(answer));
    }
}

}  // namespace

void dictate_worker(WorkerSetup setup, quillet::Channel<ToWorker>& commands, quillet::Channel<FromWorker>& messages,
                    RecognitionBacklog& backlog) {
    const WorkerDeps& deps = setup.deps;
    auto fail = [&](std::string text) { messages.send(Failed{std::move(text)}); };
    // An utterance's audio is copied a few times over on its way to the engine (megabytes for a
    // long one), and the engine's working memory for a decode grows with its prompt. By default
    // the allocator learns to keep blocks that size once they are freed, so the process would stay
    // at the size of its longest utterance; above a fixed threshold every block goes back to the
    // system when freed.
    ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(LARGE_BLOCK_BYTES));

    // 1: the user's vocabulary, kept for the worker's life.
    std::vector<voice_core::BiasTerm> terms = setup.dictionary.terms;
    std::vector<voice_core::LiteralRule> rules = literal_rules(setup.dictionary);

    // 2-4: the model, downloaded once.
    auto cache = deps.model_cache();
    if (!cache) return fail("resolving the whisper model cache directory: " + cache.error().display());
    const std::string& file = cache->entry(setup.model).file_name;
    if (!cache->is_cached(setup.model)) deps.print_out("model " + file + " not cached -- downloading now (one-time)...");
    // Closing the commands means the program is ending: a download in flight is given up then
    // rather than holding the end up for minutes.
    auto model_path = cache->ensure_downloaded(setup.model, {}, [&commands] { return !commands.closed(); });
    if (!model_path && commands.closed()) return;
    if (!model_path) return fail("downloading whisper model " + file + ": " + model_path.error().display());

    // 5: the recogniser, with the engine switches of the environment, keeping at most the last
    // 120 s of an utterance.
    auto [config, switch_warnings] = voice_asr_whisper::recogniser_settings(*model_path);
    for (const auto& warning : switch_warnings) deps.print_err(warning);
    if (setup.verbose) {
        deps.print_out("[whisper engine: " + voice_asr_whisper::engine_switches_label(config) +
                       (setup.transcribe_while_speaking ? ", transcribe while speaking" : "") + "]");
    }
    // Recognising while speaking, the recogniser only ever sees pieces, which the segmenter never
    // lets grow past 28 s.
    config.max_utterance_secs = setup.transcribe_while_speaking ? MAX_PIECE_SECS : MAX_UTTERANCE_SECS;
    auto recogniser = deps.recogniser(config);
    if (!recogniser) return fail("loading whisper model: " + recogniser.error().display());
    UtteranceTranscriber transcriber(**recogniser, std::move(terms), std::move(rules));

    // 6-7: the sample store and the paused microphone. Recognising while speaking, every block
    // goes to the take instead, and the store is never filled.
    auto samples = std::make_shared<SampleStore>(
        setup.transcribe_while_speaking ? std::size_t{1} : std::size_t{MAX_UTTERANCE_SECS} * SAMPLE_RATE);
    auto mic = deps.microphone(make_capture_sink(setup.level, samples));
    if (!mic) {
        return fail("opening the microphone capture stream (check Microphone permission): " + mic.error().display());
    }

    // 8
    messages.send(Ready{mic->device_name, mic->sample_rate, mic->channels});

    UtteranceQueue queue;
    std::atomic<bool> stopping{false};
    std::thread recognition = quillet::spawn_thread(
        [&] { recognise_utterances(transcriber, queue, stopping, messages, backlog); });

    // The recorder: this thread only starts and stops the microphone, so a press is answered at
    // once whatever the recogniser is doing.
    auto finish = [&](Utterance utterance) {
        backlog.add(utterance.pcm.size());
        queue.send(std::move(utterance));
    };
    // The take being recorded, when recognising while speaking.
    std::shared_ptr<LiveTake> recording;
    auto end_take = [&](auto&& end) {
        if (!recording) return false;
        samples->route_to(nullptr);
        end(*recording);
        recording.reset();
        return true;
    };
    voice_core::AppKind kind = voice_core::AppKind::General;
    Clock::time_point started = Clock::now();
    while (auto command = commands.receive()) {
        switch (*command) {
            case ToWorker::Start: {
                samples->clear();
                setup.level->store(0.0f);
                kind = app_kind_at_start(setup);
                started = Clock::now();
                end_take([](LiveTake& take) { take.cancel(); });
                if (setup.transcribe_while_speaking) {
                    recording = std::make_shared<LiveTake>(std::size_t{MAX_UTTERANCE_SECS} * SAMPLE_RATE);
                    samples->route_to(recording);
                }
                if (auto ok = mic->source->start(); !ok) {
                    end_take([](LiveTake& take) { take.cancel(); });
                    messages.send(Failed{ok.error().display()});
                } else {
                    if (recording) queue.send(Utterance{{}, kind, {}, std::nullopt, recording});
                    messages.send(Listening{});
                }
                break;
            }
            case ToWorker::Stop: {
                const WorkerDuration capture = Clock::now() - started;
                (void)mic->source->stop();
                setup.level->store(0.0f);
                const bool lost = mic->source->interrupted();
                if (end_take([&](LiveTake& take) {
                        backlog.add(take.total());
                        take.release(capture, lost ? std::optional<std::string>(MICROPHONE_LOST) : std::nullopt);
                    })) {
                    break;
                }
                if (lost) {
                    samples->clear();
                    finish(Utterance{{}, kind, capture, MICROPHONE_LOST});
                    break;
                }
                finish(Utterance{samples->copy(), kind, capture, std::nullopt});
                samples->clear();
                break;
            }
            case ToWorker::Cancel: {
                (void)mic->source->stop();
                setup.level->store(0.0f);
                end_take([](LiveTake& take) { take.cancel(); });
                samples->clear();
                break;
            }
        }
    }
    // The command channel closed: the microphone stops taking audio, waiting utterances are
    // dropped, and once the recogniser has finished the one in hand, both are released on return.
    (void)mic->source->stop();
    stopping.store(true);
    end_take([](LiveTake& take) { take.cancel(); });
    queue.close();
    recognition.join();
}

WorkerHandle start_worker(WorkerSetup setup) {
    auto to_worker = std::make_shared<quillet::Channel<ToWorker>>();
    auto from_worker = std::make_shared<quillet::Channel<FromWorker>>();
    if (setup.deps.wake_main) from_worker->wake_with(setup.deps.wake_main);
    auto finished = std::make_shared<std::atomic<bool>>(false);
    auto backlog = std::make_shared<RecognitionBacklog>();
    if (!setup.level) setup.level = make_level();
    auto print_out = setup.deps.print_out;
    const auto drop_limit = setup.stop_limit;

    std::thread thread =
        quillet::spawn_thread([setup = std::move(setup), to_worker, from_worker, finished, backlog]() mutable {
            dictate_worker(std::move(setup), *to_worker, *from_worker, *backlog);
            finished->store(true);
            // Nothing more will come: a reader waiting for a first message learns the worker is gone.
            from_worker->close();
        });
    WorkerHandle handle(std::move(to_worker), std::move(thread), std::move(from_worker), std::move(finished),
                        std::move(backlog));
    handle.print_out = std::move(print_out);
    handle.drop_limit = drop_limit;
    return handle;
}

namespace {

// The worker's first message; without `wait`, nullopt while none has come and the worker still
// runs.
quillet::Result<std::optional<FromWorker>> first_message(WorkerHandle& worker, bool wait) {
    if (wait) {
        if (auto m = worker.from_worker->receive()) return std::optional<FromWorker>(std::move(*m));
        return quillet::fail(quillet::Error("dictate worker exited before becoming ready"));
    }
    if (auto m = worker.from_worker->try_receive()) return std::optional<FromWorker>(std::move(*m));
    // Closed only after its last message was sent: look once more before calling it gone.
    if (worker.from_worker->closed()) {
        if (auto m = worker.from_worker->try_receive()) return std::optional<FromWorker>(std::move(*m));
        return quillet::fail(quillet::Error("dictate worker exited before becoming ready"));
    }
    return std::optional<FromWorker>();
}

}  // namespace

quillet::Result<std::optional<Ready>> await_ready(WorkerHandle& worker, const std::function<bool()>& between) {
    for (;;) {
        auto first = first_message(worker, !between);
        if (!first) return quillet::fail(std::move(first).error());
        if (!*first) {
            if (!between()) return std::optional<Ready>();
            continue;
        }
        if (const auto* ready = std::get_if<Ready>(&**first)) {
            worker.print_out("mic: " + ready->device + " @ " + std::to_string(ready->sample_rate) + " Hz / " +
                      std::to_string(ready->channels) + " ch (resampled to 16 kHz mono for ASR)");
            return std::optional<Ready>(*ready);
        }
        if (const auto* failed = std::get_if<Failed>(&**first)) return quillet::fail(quillet::Error(failed->text));
        return quillet::fail(quillet::Error("dictate worker sent an unexpected first message"));
    }
}

quillet::Result<WorkerHandle> spawn_worker(WorkerSetup setup) {
    WorkerHandle worker = start_worker(std::move(setup));
    auto ready = await_ready(worker);
    if (!ready) return quillet::fail(std::move(ready).error());
    return worker;
}

}  // namespace dictate
