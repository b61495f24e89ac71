// The whisper.cpp-backed recogniser: the program's LocalAsr. The model is loaded once. The engine
// state (working memory of a decode) is kept from one decode to the next, since creating one costs
// more than 5 % of a short utterance's recognition, but only while nothing of an earlier decode
// can reach a later one: see decode_window.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "asr/whisper_asr_config.h"
#include "asr/whisper_asr_error.h"
#include "asr/whisper_encoder_window.h"
#include "asr/whisper_kept_state.h"
#include "base/expected.h"
#include "core/asr.h"
#include "core/utterance_store.h"

struct whisper_context;
struct whisper_state;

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
    // Handed to the engine as its initial prompt for the next finalize (its first window only when
    // the audio is decoded in windows, which stay independent of each other).
    void set_prompt(std::string text) override { prompt_ = std::move(text); }
    // With the adaptive encoder window, the next finalize's encoder pass is sized to the piece
    // without the floor an utterance decoded on its own keeps.
    void mark_piece() override { piece_ = true; }
    // Handed to the engine as its abort callback for the next finalize, which asks it after the
    // encoder pass and after every decoder step.
    void set_abandon_check(std::function<bool()> check) override { abandon_ = std::move(check); }
    // Audio of at least the long-form threshold (with chunking on) is decoded in windows.
    quillet::Expected<voice_core::LocalTranscript, voice_core::AsrError> finalize() override;

    // One engine call over `samples`. The engine works in passes of 30 s, or with the adaptive
    // encoder window, for up to 28 s of audio, in one pass sized to the audio as `what` says. A
    // non-empty `prompt` is the text the engine continues from; a non-empty `abandon` is asked
    // during the call and gives it up (Abandoned) once it answers true.
    quillet::Expected<voice_core::LocalTranscript, voice_core::AsrError> decode_window(
        std::span<const std::int16_t> samples, const std::string& prompt = {},
        WindowFor what = WindowFor::Utterance, const std::function<bool()>& abandon = {});

    // The encoder context the last engine call was given (0: the model's whole context).
    int last_audio_ctx() const { return last_audio_ctx_; }

    const WhisperAsrConfig& config() const { return config_; }
    const voice_core::PcmRingBuffer& buffer() const { return store_.buffer(); }
    bool armed() const { return store_.armed(); }

private:
    WhisperLocalAsr(WhisperAsrConfig config, std::shared_ptr<whisper_context> context, bool multilingual);

    struct StateDeleter {
        void operator()(whisper_state* state) const;
    };

    voice_core::AsrCaps caps_;
    WhisperAsrConfig config_;
    // The call-order rules every recogniser shares (and the contract tests check) live there.
    voice_core::UtteranceStore store_;
    std::shared_ptr<whisper_context> context_;
    bool multilingual_ = false;
    // The kept engine state, absent until the first decode and after any decode that left
    // something behind in it, and the encoder contexts it served.
    std::unique_ptr<whisper_state, StateDeleter> state_;
    KeptStateLayout state_layout_;
    int last_audio_ctx_ = 0;
    std::string prompt_;
    bool piece_ = false;
    std::function<bool()> abandon_;
};

}  // namespace voice_asr_whisper
