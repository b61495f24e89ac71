// What the worker does with one finished utterance: the silence guard, recognition, and
// normalization toward the user's terms and the words of the previous transcript.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "app/dictate/live_recognition.h"
#include "app/dictate/worker_messages.h"
#include "core/asr.h"
#include "core/bias_context.h"
#include "core/normalizer.h"

namespace dictate {

class UtteranceTranscriber {
public:
    // `rules` are the literal rules in the order they apply (the defaults, then the user's).
    UtteranceTranscriber(voice_core::LocalAsr& recogniser, std::vector<voice_core::BiasTerm> terms,
                         std::vector<voice_core::LiteralRule> rules);

    // The terms, the previous transcript's words as extra phrases, and the app kind.
    voice_core::BiasContext bias_context(voice_core::AppKind kind) const;

    // NothingHeard for no samples, for audio without voice activity (never shown to the
    // recogniser, which invents text for silence and room noise) and for an empty normalized
    // text; UtteranceFailed when recognition fails; otherwise Transcript, whose words become the
    // next utterance's extra phrases.
    FromWorker transcribe(std::span<const std::int16_t> samples, voice_core::AppKind kind, WorkerDuration capture);

    // The answer for an utterance recognised while it was spoken: its pieces' joined words go
    // through the bias layer, the literal rules and the normalizer once, as one utterance's would.
    // `recognition` is the part of the recognition left at the release.
    FromWorker finish_live(const LiveOutcome& outcome, voice_core::AppKind kind);

    voice_core::LocalAsr& recogniser() { return recogniser_; }

    // The words of the last transcript delivered; empty at first.
    const std::vector<std::string>& recent_words() const { return recent_words_; }

private:
    voice_core::LocalAsr& recogniser_;
    std::vector<voice_core::BiasTerm> terms_;
    std::vector<voice_core::LiteralRule> rules_;
    std::vector<std::string> recent_words_;
};

}  // namespace dictate
