// The dictation worker: the threads that own everything slow or blocking in live dictation (the
// speech model, the microphone stream, the utterance's samples, recognition, normalization). The
// main thread drives it with ToWorker commands and reads FromWorker messages, so that its loop
// never waits on audio or recognition.
//
// Recording and recognition are separate: the recorder thread answers every Start at once, even
// while the recogniser thread is still busy with earlier utterances, which wait for it in the
// order they were spoken. So a user who presses again while the last sentence is being
// recognised loses nothing.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "app/dictate/capture_sink.h"
#include "app/dictate/recognition_backlog.h"
#include "app/dictate/worker_messages.h"
#include "app/dictionary/dictionary.h"
#include "asr/model_manager.h"
#include "asr/whisper_asr_config.h"
#include "asr/whisper_asr_error.h"
#include "base/channel.h"
#include "base/error.h"
#include "context/context_provider.h"
#include "core/asr.h"
#include "platform/audio_input.h"

namespace dictate {

// The recogniser keeps at most this much of an utterance (its own default is 300 s).
inline constexpr std::uint32_t MAX_UTTERANCE_SECS = 120;
// How long stopping the worker waits for what it is doing (a recognition, or a sound server that
// stopped answering in the middle of a stream).
inline constexpr std::chrono::milliseconds WORKER_STOP_LIMIT{5000};

// What the worker is built from. `real()` is the program's; tests replace pieces.
struct WorkerDeps {
    std::function<quillet::Expected<voice_asr_whisper::ModelManager, voice_asr_whisper::ModelError>()> model_cache;
    std::function<quillet::Expected<std::unique_ptr<voice_core::LocalAsr>, voice_asr_whisper::WhisperAsrError>(
        const voice_asr_whisper::WhisperAsrConfig&)>
        recogniser;
    platform::AudioSourceOpener microphone;
    // Whole lines, without their newline, to standard output and standard error.
    std::function<void(const std::string&)> print_out;
    std::function<void(const std::string&)> print_err;
    // Called on the worker's threads after each message they send, so that the main loop takes
    // it at once; empty where nothing but the channel is waited on.
    std::function<void()> wake_main;

    static WorkerDeps real();
};

struct WorkerSetup {
    voice_asr_whisper::ModelId model = voice_asr_whisper::ModelId::BaseEn;
    bool verbose = false;
    dictionary::Dictionary dictionary;
    SharedLevel level;
    std::shared_ptr<voice_context::ContextProvider> context;
    // Recognise finished pieces of an utterance while the key is still held (cut at the speaker's
    // pauses), leaving only the last piece for the release.
    bool transcribe_while_speaking = false;
    // How long dropping the handle waits for the worker before leaving it to run on. Whoever
    // lends the worker something that dies with them (a test's fake microphone) waits longer.
    std::chrono::milliseconds stop_limit = WORKER_STOP_LIMIT;
    WorkerDeps deps = WorkerDeps::real();
};

// What start_worker gives the main thread. Dropping it closes the command channel and waits at
// most the setup's stop_limit for the worker to release the microphone and the model; a worker still
// busy then is left to run on its own (the caller is about to end the process).
class WorkerHandle {
public:
    WorkerHandle(std::shared_ptr<quillet::Channel<ToWorker>> to_worker, std::thread thread,
                 std::shared_ptr<quillet::Channel<FromWorker>> from_worker, std::shared_ptr<std::atomic<bool>> finished,
                 std::shared_ptr<RecognitionBacklog> backlog);
    WorkerHandle(WorkerHandle&&) = default;
    WorkerHandle& operator=(WorkerHandle&&) = delete;
    ~WorkerHandle();

    // False when the worker is gone; sends never block.
    bool send(ToWorker command) const { return to_worker->send(command); }
    // Whether the worker thread has ended.
    bool finished() const { return finished_->load(); }
    // Closes the commands and waits for the worker to release the microphone and the model, at
    // most `limit`: false when the worker is still busy then. Its thread then runs on, detached on
    // destruction, so the caller should end the process soon.
    bool stop_within(std::chrono::milliseconds limit);

    std::shared_ptr<quillet::Channel<ToWorker>> to_worker;
    std::thread thread;
    std::shared_ptr<quillet::Channel<FromWorker>> from_worker;
    // What is waiting for the recogniser; a press is refused while it is full.
    std::shared_ptr<RecognitionBacklog> backlog;
    // Where await_ready prints the device line (the setup's standard output).
    std::function<void(const std::string&)> print_out;
    // How long the destructor waits (the setup's stop_limit).
    std::chrono::milliseconds drop_limit = WORKER_STOP_LIMIT;

private:
    std::shared_ptr<std::atomic<bool>> finished_;
};

// Starts the worker and returns at once; its first message is Ready or Failed (see await_ready).
WorkerHandle start_worker(WorkerSetup setup);

// Waits for the worker's first message. With `between`, never blocks: `between` runs between
// looks (the caller's main-loop slice) and ends the wait when it returns false (nullopt). On Ready
// prints the "mic: ..." line; on Failed gives an error of the message's text.
quillet::Result<std::optional<Ready>> await_ready(WorkerHandle& worker, const std::function<bool()>& between = {});

// start_worker, then await_ready without a time limit.
quillet::Result<WorkerHandle> spawn_worker(WorkerSetup setup);

// The worker's body: startup (model download and load, microphone), Ready or Failed, then the
// recorder loop on this thread and recognition on a thread of its own, until the command channel
// closes. Utterances still waiting for recognition then are dropped.
void dictate_worker(WorkerSetup setup, quillet::Channel<ToWorker>& commands, quillet::Channel<FromWorker>& messages,
                    RecognitionBacklog& backlog);

// The recogniser's app kind for the focus context's kind.
voice_core::AppKind recogniser_app_kind(voice_context::AppKind kind);

}  // namespace dictate
