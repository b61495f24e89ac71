// The whisper.cpp-backed recogniser: the program's LocalAsr. The model is loaded once; every
// decoded window gets a fresh engine state, so nothing carries over between utterances or windows.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "asr/whisper_asr_config.h"
#include "asr/whisper_asr_error.h"
#include "base/expected.h"
#include "core/asr.h"
#include "core/utterance_store.h"

struct whisper_context;

namespace voice_asr_whisper {

// Keeps the engine's crash output out of the user's files. When ggml gives up it attaches a
// debugger that prints a backtrace on standard output, which is where `transcribe > notes.txt`
// sends the transcript; ggml's GGML_NO_BACKTRACE switch turns that off, and the program's own
// crash hook writes the report instead. Call it while the process has a single thread, before
// any model is loaded (it changes the environment). A value the user set is kept.
void quiet_engine_crash_output();

class WhisperLocalAsr final : public voice_core::LocalAsr {
public:
    // Loads the model (can take seconds). A path that is not UTF-8 or a file the engine cannot
    // load is an error, never an abort.
    static quillet::Expected<std::unique_ptr<WhisperLocalAsr>, WhisperAsrError> create(WhisperAsrConfig config);

    voice_core::AsrCaps caps() const override { return caps_; }
    void start_utterance() override;
    void feed_pcm(std::span<const std::int16_t> samples) override;
    // Audio of at least the long-form threshold (with chunking on) is decoded in windows.
    quillet::Expected<voice_core::LocalTranscript, voice_core::AsrError> finalize() override;

    // One engine call over `samples` (the engine itself still works in 30 s passes).
    quillet::Expected<voice_core::LocalTranscript, voice_core::AsrError> decode_window(
        std::span<const std::int16_t> samples) const;

    const WhisperAsrConfig& config() const { return config_; }
    const voice_core::PcmRingBuffer& buffer() const { return store_.buffer(); }
    bool armed() const { return store_.armed(); }

private:
    WhisperLocalAsr(WhisperAsrConfig config, std::shared_ptr<whisper_context> context, bool multilingual);

    voice_core::AsrCaps caps_;
    WhisperAsrConfig config_;
    // The call-order rules every recogniser shares (and the contract tests check) live there.
    voice_core::UtteranceStore store_;
    std::shared_ptr<whisper_context> context_;
    bool multilingual_ = false;
};

}  // namespace voice_asr_whisper
