// The dictation worker: the thread that owns everything slow or blocking in live dictation (the
// speech model, the microphone stream, the utterance's samples, recognition, normalization). The
// main thread drives it with ToWorker commands and reads FromWorker messages, so that its loop
// never waits on audio or recognition.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "app/dictate/capture_sink.h"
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

    static WorkerDeps real();
};

struct WorkerSetup {
    voice_asr_whisper::ModelId model = voice_asr_whisper::ModelId::BaseEn;
    bool verbose = false;
    dictionary::Dictionary dictionary;
    SharedLevel level;
    std::shared_ptr<voice_context::ContextProvider> context;
    WorkerDeps deps = WorkerDeps::real();
};

// What spawn_worker gives the main thread. Dropping it closes the command channel and waits for
// the worker to release the microphone and the model.
class WorkerHandle {
public:
    WorkerHandle(std::shared_ptr<quillet::Channel<ToWorker>> to_worker, std::thread thread,
                 std::shared_ptr<quillet::Channel<FromWorker>> from_worker, std::shared_ptr<std::atomic<bool>> finished);
    WorkerHandle(WorkerHandle&&) = default;
    WorkerHandle& operator=(WorkerHandle&&) = delete;
    ~WorkerHandle();

    // False when the worker is gone; sends never block.
    bool send(ToWorker command) const { return to_worker->send(command); }
    // Whether the worker thread has ended.
    bool finished() const { return finished_->load(); }
    // Closes the commands and waits for the worker to release the microphone and the model.
    void stop();
    // The same, waiting at most `limit`: false when the worker is still busy then (a long
    // recognition, or a sound server that stopped answering in the middle of a stream). The
    // thread is then still running, so the caller must end the process rather than drop the
    // handle, whose destructor waits without a limit.
    bool stop_within(std::chrono::milliseconds limit);

    std::shared_ptr<quillet::Channel<ToWorker>> to_worker;
    std::thread thread;
    std::shared_ptr<quillet::Channel<FromWorker>> from_worker;

private:
    std::shared_ptr<std::atomic<bool>> finished_;
};

// Starts the worker and waits, without a time limit, for its first message. On Ready prints the
// "mic: ..." line and gives the handle; on Failed gives an error of the message's text.
quillet::Result<WorkerHandle> spawn_worker(WorkerSetup setup);

// The thread body: startup (model download and load, microphone), Ready or Failed, then one
// command at a time until the command channel closes.
void dictate_worker(WorkerSetup setup, quillet::Channel<ToWorker>& commands, quillet::Channel<FromWorker>& messages);

// The recogniser's app kind for the focus context's kind.
voice_core::AppKind recogniser_app_kind(voice_context::AppKind kind);

}  // namespace dictate
