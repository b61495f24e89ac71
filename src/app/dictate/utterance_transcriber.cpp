#include "app/dictate/utterance_transcriber.h"

#include "audio/voice_activity.h"
#include "base/utf8.h"

namespace dictate {
namespace {

using Clock = std::chrono::steady_clock;

std::vector<std::string> split_whitespace(std::string_view text) {
    std::vector<std::string> words;
    std::string current;
    for (char32_t cp : quillet::utf8::decode(text)) {
        if (quillet::utf8::is_whitespace(cp)) {
            if (!current.empty()) words.push_back(std::move(current));
            current.clear();
        } else {
            current += quillet::utf8::encode(cp);
        }
    }
    if (!current.empty()) words.push_back(std::move(current));
    return words;
}

}  // namespace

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

    const auto asr_start = Clock::now();
    recogniser_.start_utterance();
    recogniser_.feed_pcm(samples);
    auto transcript = recogniser_.finalize();
    if (!transcript) return UtteranceFailed{"asr finalize: " + transcript.error().display()};
    const auto recognition = Clock::now() - asr_start;

    const auto normalize_start = Clock::now();
    voice_core::NormalizeResult normalized =
        voice_core::normalize(transcript->words, context, rules_, voice_core::BiasConfig{});
    const auto normalization = Clock::now() - normalize_start;

    if (quillet::utf8::trim(normalized.text).empty()) return NothingHeard{};
    recent_words_ = split_whitespace(normalized.text);
    return Transcript{std::move(normalized.text), capture, recognition, normalization};
}

}  // namespace dictate
