/*
 * Turns one utterance into the worker's answer along two paths: transcribe recognises a whole
 * recording, finish_live takes words already recognised during speech. Both bias toward the user's
 * terms and the previous transcript's words, and both replace those words only when they deliver a
 * new transcript. The order of calls therefore matters: each transcript shapes the next.
 */
#include "app/dictate/utterance_transcriber.h"

#include "app/pipeline/speech_pipeline.h"
#include "audio/voice_activity.h"
#include "base/utf8.h"

namespace dictate {

UtteranceTranscriber::UtteranceTranscriber(voice_core::LocalAsr& recogniser, std::vector<voice_core::BiasTerm> terms,
                                           std::vector<voice_core::LiteralRule> rules)
    : recogniser_(recogniser), terms_(std::move(terms)), rules_(std::move(rules)) {}

voice_core::BiasContext UtteranceTranscriber::bias_context(voice_core::AppKind kind) const {
    voice_core::BiasContext context;
    context.terms = terms_;
    context.extra_phrases = recent_words_;
    context.app_kind = kind;
    return context;
}

FromWorker UtteranceTranscriber::transcribe(std::span<const std::int16_t> samples, voice_core::AppKind kind,
                                            WorkerDuration capture) {
    if (samples.empty() || !voice_audio::has_voice(samples)) return NothingHeard{};
    const voice_core::BiasContext context = bias_context(kind);

    auto recognised = pipeline::recognise(recogniser_, samples, context, rules_);
    if (!recognised) {
        if (recognised.error().kind == pipeline::RecogniseFailure::Kind::NoSamples) return NothingHeard{};
        return UtteranceFailed{"asr finalize: " + recognised.error().asr.display()};
    }
    voice_core::NormalizeResult normalized = std::move(recognised->normalized);
    // The pipeline reports milliseconds as a floating-point number, so the value is wrapped as
    // such before the cast to the worker's duration type.
    const auto recognition = std::chrono::duration_cast<WorkerDuration>(
        std::chrono::duration<double, std::milli>(recognised->recognise_ms));
    const auto normalization = std::chrono::duration_cast<WorkerDuration>(
        std::chrono::duration<double, std::milli>(recognised->normalize_ms));

    // Normalizing can leave only whitespace of recognised words; returning here also keeps the
    // earlier recent words.
    if (quillet::utf8::trim(normalized.text).empty()) return NothingHeard{};
    // Must come before the text is moved into the transcript below.
    recent_words_ = quillet::utf8::split_whitespace(normalized.text);
    return Transcript{std::move(normalized.text), capture, recognition, normalization};
}

FromWorker UtteranceTranscriber::finish_live(const LiveOutcome& outcome, voice_core::AppKind kind) {
    // A failed recording wins over whatever was recognised, so words from a take that broke off
    // are never delivered.
    if (outcome.recording_failure) return UtteranceFailed{*outcome.recording_failure};
    if (outcome.error) return UtteranceFailed{"asr finalize: " + outcome.error->display()};
    if (outcome.transcript.words.empty()) return NothingHeard{};
    // Only normalization is timed here; the recognition time comes with the outcome as
    // after_release.
    const auto start = std::chrono::steady_clock::now();
    voice_core::NormalizeResult normalized =
        voice_core::normalize(outcome.transcript.words, bias_context(kind), rules_, voice_core::BiasConfig{});
    const WorkerDuration normalization = std::chrono::steady_clock::now() - start;
    if (quillet::utf8::trim(normalized.text).empty()) return NothingHeard{};
    recent_words_ = quillet::utf8::split_whitespace(normalized.text);
    Transcript transcript{std::move(normalized.text), outcome.capture, outcome.after_release, normalization};
    // Set here because the outcome carries the sample counts; for transcribe, the worker loop
    // fills in the audio length.
    transcript.audio = audio_length(outcome.samples);
    transcript.early_audio = audio_length(outcome.early_samples);
    return transcript;
}

}  // namespace dictate
