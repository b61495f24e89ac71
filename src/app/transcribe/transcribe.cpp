// `quillet-voice transcribe FILE`: the whole local pipeline on one WAV file, without microphone,
// accessibility access or clipboard. The transcript alone goes to stdout; notices, warnings and
// timings to stderr.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <span>
#include <string>
#include <vector>

#include "app/dictionary/dictionary.h"
#include "app/handlers.h"
#include "app/models/download_progress.h"
#include "app/transcribe/sample_store_plan.h"
#include "asr/model_manager.h"
#include "asr/whisper_engine_switches.h"
#include "asr/whisper_local_asr.h"
#include "audio/decode.h"
#include "base/utf8.h"
#include "core/normalizer.h"

namespace transcribe {
namespace {

using quillet::Error;
using Clock = std::chrono::steady_clock;

// Single-call decoding past this length is known to drop content; equal to the recogniser's
// long-form threshold.
constexpr double LONG_FORM_WARN = 60.0;
// whisper.cpp invents text for pure silence instead of failing, so near-silent files are refused.
constexpr std::uint16_t SILENCE_PEAK = 32;
constexpr std::size_t FEED_BLOCK = 1600;  // 100 ms, as live capture would deliver it

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

voice_core::AppKind app_kind_of(cli::AppKindArg arg) {
    switch (arg) {
        case cli::AppKindArg::Code: return voice_core::AppKind::Code;
        case cli::AppKindArg::Ai: return voice_core::AppKind::Ai;
        case cli::AppKindArg::Terminal: return voice_core::AppKind::Terminal;
        case cli::AppKindArg::Prose: break;
    }
    return voice_core::AppKind::General;
}

voice_asr_whisper::ModelId model_id_of(cli::ModelArg arg) {
    return arg == cli::ModelArg::TinyEn ? voice_asr_whisper::ModelId::TinyEn : voice_asr_whisper::ModelId::BaseEn;
}

// Every --bias-terms value split at commas, pieces trimmed, empty ones dropped, in order.
std::vector<voice_core::BiasTerm> command_line_terms(const std::vector<std::string>& values) {
    std::vector<voice_core::BiasTerm> terms;
    for (const auto& value : values) {
        std::size_t begin = 0;
        while (begin <= value.size()) {
            std::size_t end = value.find(',', begin);
            if (end == std::string::npos) end = value.size();
            const std::string_view piece = quillet::utf8::trim(std::string_view(value).substr(begin, end - begin));
            if (!piece.empty()) terms.push_back({std::string(piece), 1.0f});
            begin = end + 1;
        }
    }
    return terms;
}

}  // namespace

quillet::Result<void> run(const cli::TranscribeArgs& args, bool verbose) {
    const std::string file = args.file.string();

    // 1-3: the model, downloaded once.
    auto manager = voice_asr_whisper::ModelManager::create();
    if (!manager) return quillet::fail(Error("resolving the whisper model cache directory").caused_by(manager.error().display()));
    const voice_asr_whisper::ModelId model = model_id_of(args.model);
    const auto model_start = Clock::now();
    if (!manager->is_cached(model)) {
        std::fprintf(stderr, "model %s not cached at %s -- downloading now (one-time)...\n", model.file_name().c_str(),
                     manager->dir().string().c_str());
    }
    const auto line = models::progress_line(std::cerr);
    bool progress_shown = false;  // the line is shown from the first report with a known length
    auto model_path = manager->ensure_downloaded(model, [&](std::uint64_t done, std::uint64_t total) {
        if (total != 0) progress_shown = true;
        line(done, total);
    });
    if (progress_shown) std::fputc('\n', stderr);
    if (!model_path)
        return quillet::fail(Error("downloading whisper model " + model.file_name()).caused_by(model_path.error().display()));
    const double model_ms = ms_since(model_start);

    // 4-6: the audio, checked for emptiness and silence.
    const auto decode_start = Clock::now();
    auto samples = voice_audio::decode_wav_file(args.file);
    if (!samples) return quillet::fail(Error("decoding " + file).caused_by(samples.error().display()));
    const double decode_ms = ms_since(decode_start);
    if (samples->empty()) return quillet::fail("decoded zero audio samples from " + file + " -- is this a valid WAV file?");
    const double duration = static_cast<double>(samples->size()) / 16000.0;
    const voice_audio::AudioStats stats = voice_audio::compute_stats(*samples);
    if (stats.peak <= SILENCE_PEAK) {
        return quillet::fail(file + " appears to be silent (peak amplitude " + std::to_string(stats.peak) +
                             " out of 32767) -- refusing to transcribe: whisper.cpp hallucinates text on pure silence "
                             "rather than failing, so this guard exists to avoid shipping a fabricated transcript");
    }

    // 7
    if (duration >= LONG_FORM_WARN && args.no_chunking) {
        std::fprintf(stderr,
                     "WARNING: %.0fs input exceeds the ~%.0fs long-form threshold and --no-chunking is set. This "
                     "build's whisper.cpp decode is known to silently drop large spans of content on long-form audio "
                     "when transcribed in one call -- the transcript below may be INCOMPLETE, not just imperfect. Drop "
                     "--no-chunking (the default) to use the auto-chunked decode path instead.\n",
                     duration, LONG_FORM_WARN);
    }

    // 8-10: the recogniser, with a sample store sized to the file.
    const auto asr_start = Clock::now();
    auto [config, switch_warnings] = voice_asr_whisper::recogniser_settings(*model_path);
    for (const auto& warning : switch_warnings) std::fprintf(stderr, "%s\n", warning.c_str());
    const SampleStorePlan store = plan_sample_store(duration);
    config.max_utterance_secs = store.max_utterance_secs;
    if (store.cap_warning) std::fprintf(stderr, "%s\n", store.cap_warning->c_str());
    if (args.no_chunking) {
        config.chunking = voice_asr_whisper::ChunkingConfig{};
        config.chunking.enabled = false;
    }
    auto asr = voice_asr_whisper::WhisperLocalAsr::create(config);
    if (!asr) return quillet::fail(Error("loading whisper model").caused_by(asr.error().display()));

    // 11-12: the user's terms and rules.
    std::vector<voice_core::BiasTerm> terms = command_line_terms(args.bias_terms);
    std::vector<voice_core::LiteralRule> rules = voice_core::default_literal_rules();
    if (!args.no_dictionary) {
        auto dict = dictionary::load_or_seed_default();
        if (!dict) {
            std::fprintf(stderr, "warning: could not load the user dictionary: %s -- continuing without it\n",
                         dict.error().display().c_str());
        } else {
            for (const auto& warning : dict->warnings)
                std::fprintf(stderr, "dictionary warning: %s\n", warning.display().c_str());
            if (verbose) {
                const auto path = dictionary::default_path();
                std::fprintf(stderr, "dictionary: %zu term(s), %zu literal rule(s) loaded from %s\n", dict->terms.size(),
                             dict->rules.size(), path ? path->string().c_str() : "<unresolved>");
            }
            terms.insert(terms.end(), dict->terms.begin(), dict->terms.end());
            rules.insert(rules.end(), dict->rules.begin(), dict->rules.end());
        }
    }
    voice_core::BiasContext context;
    context.terms = std::move(terms);
    context.app_kind = app_kind_of(args.app_kind);

    // 13: recognition, fed as live capture would feed it.
    auto& recogniser = **asr;
    recogniser.start_utterance();
    {
        const std::span<const std::int16_t> all(*samples);
        for (std::size_t i = 0; i < all.size(); i += FEED_BLOCK)
            recogniser.feed_pcm(all.subspan(i, std::min(FEED_BLOCK, all.size() - i)));
    }
    // The recogniser keeps its own copy; ours would only add to the peak memory of long files.
    std::vector<std::int16_t>().swap(*samples);
    auto transcript = recogniser.finalize();
    if (!transcript) return quillet::fail(Error("whisper finalize").caused_by(transcript.error().display()));
    const double asr_ms = ms_since(asr_start);

    // 14-15
    const auto normalize_start = Clock::now();
    const voice_core::NormalizeResult normalized =
        voice_core::normalize(transcript->words, context, rules, voice_core::BiasConfig{});
    const double normalize_ms = ms_since(normalize_start);
    std::printf("%s\n", normalized.text.c_str());
    std::fflush(stdout);

    // 16-17
    if (verbose) {
        std::fprintf(stderr, "\n-- stage timings (--verbose) --\n");
        std::fprintf(stderr, "  model load/download : %9.1f ms\n", model_ms);
        std::fprintf(stderr, "  decode (capture)    : %9.1f ms\n", decode_ms);
        std::fprintf(stderr, "  asr (whisper)       : %9.1f ms\n", asr_ms);
        std::fprintf(stderr, "  normalize           : %9.1f ms\n", normalize_ms);
        std::fprintf(stderr, "  audio duration      : %9.2f s\n", duration);
        std::fprintf(stderr, "  detected_lang       : %s\n", transcript->language.c_str());
        std::fprintf(stderr, "  bias-layer-2 corrections applied: %zu\n", normalized.corrections.size());
        std::fprintf(stderr, "  words (per_word_conf): %zu\n", transcript->words.size());
        std::fprintf(stderr, "  whisper engine      : %s\n", voice_asr_whisper::engine_switches_label(config).c_str());
    }
    std::fprintf(stderr, "speech-end-to-text: %.1f ms (asr %.1f ms + normalize %.1f ms, over %.2fs of audio)\n",
                 asr_ms + normalize_ms, asr_ms, normalize_ms, duration);
    return {};
}

}  // namespace transcribe
