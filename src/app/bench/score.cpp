// `quillet-voice bench score`: every recorded clip of the manifest through the local pipeline
// (decode, whisper, bias layer 2 and the normalizer), then scored by fixtures/voice/wer.ts.
// The table goes to stdout; notices and per-clip warnings to stderr.
#include <cstdio>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "app/bench/json_text.h"
#include "app/bench/manifest.h"
#include "platform/text_file.h"
#include "app/bench/wer_harness.h"
#include "app/dictionary/dictionary.h"
#include "app/handlers.h"
#include "asr/model_manager.h"
#include "asr/whisper_engine_switches.h"
#include "asr/whisper_local_asr.h"
#include "audio/decode.h"
#include "core/normalizer.h"

namespace bench::score {

namespace {

using quillet::Error;

constexpr std::size_t FEED_BLOCK = 1600;  // 100 ms, as live capture would deliver it

voice_asr_whisper::ModelId model_id_of(cli::ModelArg arg) {
    return arg == cli::ModelArg::TinyEn ? voice_asr_whisper::ModelId::TinyEn : voice_asr_whisper::ModelId::BaseEn;
}

void warn(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

}  // namespace

quillet::Result<void> run(const cli::ScoreArgs& args, bool verbose) {
    const std::string shown = args.manifest.string();

    // 1-3: the manifest and its recorded clips.
    auto manifest_text = platform::read_text_file(args.manifest);
    if (!manifest_text) return quillet::fail(Error("reading manifest " + shown).caused_by(manifest_text.error().message));
    auto manifest = parse_manifest(*manifest_text);
    if (!manifest) return quillet::fail(Error("parsing manifest " + shown + " as JSON").caused_by(manifest.error()));
    const std::vector<Clip> clips = real_clips(*manifest);
    if (clips.empty()) {
        return quillet::fail(shown + " has zero non-placeholder clips -- nothing to score. Run `quillet-voice bench "
                                     "record` first.");
    }
    std::filesystem::path folder = args.manifest.parent_path();
    if (folder.empty()) folder = ".";

    // 5-6: the model, downloaded once.
    auto manager = voice_asr_whisper::ModelManager::create();
    if (!manager) return quillet::fail(Error("resolving the whisper model cache directory").caused_by(manager.error().display()));
    const voice_asr_whisper::ModelId model = model_id_of(args.model);
    if (!manager->is_cached(model)) {
        std::fprintf(stderr, "model %s not cached at %s -- downloading now (one-time)...\n", model.file_name().c_str(),
                     manager->dir().string().c_str());
    }
    auto model_path = manager->ensure_downloaded(model);
    if (!model_path) {
        return quillet::fail(Error("downloading whisper model " + model.file_name()).caused_by(model_path.error().display()));
    }

    // 7-8: the user's dictionary only when asked for, since it is machine-local state.
    std::vector<voice_core::BiasTerm> dictionary_terms;
    std::vector<voice_core::LiteralRule> rules = voice_core::default_literal_rules();
    if (args.use_dictionary) {
        auto dict = dictionary::load_or_seed_default();
        if (!dict) {
            warn("warning: could not load the user dictionary: " + dict.error().display());
        } else {
            dictionary_terms = dict->terms;
            rules.insert(rules.end(), dict->rules.begin(), dict->rules.end());
        }
    }

    // 9: one recogniser for every clip, with the engine switches of the environment.
    const auto [config, switch_warnings] = voice_asr_whisper::recogniser_settings(*model_path);
    for (const auto& warning : switch_warnings) warn(warning);
    const std::string switches = voice_asr_whisper::engine_switches_label(config);
    if (verbose) warn("whisper engine: " + switches);
    auto asr = voice_asr_whisper::WhisperLocalAsr::create(config);
    if (!asr) return quillet::fail("loading whisper model: " + asr.error().display());
    auto& recogniser = **asr;

    // 10: each real clip; a clip that fails is left out with a warning.
    Hypotheses hypotheses;
    for (const Clip& clip : clips) {
        const std::filesystem::path path = folder / clip.audio_path;
        auto samples = voice_audio::decode_wav_file(path);
        if (!samples) {
            warn("warning: skipping clip " + debug_quoted(clip.id) + " -- could not decode " + path.string() + ": " +
                 samples.error().display());
            continue;
        }
        if (samples->empty()) {
            warn("warning: skipping clip " + debug_quoted(clip.id) + " -- decoded zero samples");
            continue;
        }
        voice_core::BiasContext context;
        for (const auto& entry : clip.bias_terms) context.terms.push_back({entry.term, 1.0f});
        context.terms.insert(context.terms.end(), dictionary_terms.begin(), dictionary_terms.end());
        context.app_kind = voice_core::AppKind::General;

        recogniser.start_utterance();
        const std::span<const std::int16_t> all(*samples);
        for (std::size_t i = 0; i < all.size(); i += FEED_BLOCK) {
            recogniser.feed_pcm(all.subspan(i, std::min(FEED_BLOCK, all.size() - i)));
        }
        auto transcript = recogniser.finalize();
        if (!transcript) {
            warn("warning: skipping clip " + debug_quoted(clip.id) + " -- ASR finalize failed: " +
                 transcript.error().display());
            continue;
        }
        const voice_core::NormalizeResult normalized =
            voice_core::normalize(transcript->words, context, rules, voice_core::BiasConfig{});
        if (verbose) warn("  " + clip.id + " -> " + debug_quoted(normalized.text));
        hypotheses.emplace_back(clip.id, normalized.text);
    }
    if (hypotheses.empty()) {
        return quillet::fail("every real clip failed to decode/transcribe -- nothing to score (see warnings above)");
    }

    // 12: only now, so a wrong harness path costs nothing but the message.
    std::error_code ec;
    const std::filesystem::path harness = std::filesystem::canonical(args.wer_harness, ec);
    if (ec) return quillet::fail(Error("resolving " + args.wer_harness.string()).caused_by(ec.message()));

    // 13-14
    const std::string engine = model.file_name();
    // The default label names the engine switches, so runs with and without one can be told
    // apart in a table of results.
    const std::string label = args.config_label ? *args.config_label
                                                : "local " + engine + ", bias layer 2" +
                                                      (args.use_dictionary ? " + user dictionary" : "") + ", " +
                                                      switches;
    auto table = run_wer_harness(*manifest_text, hypotheses, harness, engine, label);
    if (!table) return quillet::fail(table.error());
    std::fwrite(table->data(), 1, table->size(), stdout);
    std::fflush(stdout);
    return {};
}

}  // namespace bench::score
