// `quillet-voice bench score`: every recorded clip of the manifest through the local pipeline
// (decode, whisper, bias layer 2 and the normalizer), then scored by fixtures/voice/wer.ts.
// The table goes to stdout; notices and per-clip warnings to stderr.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <system_error>
#include <vector>

#include "app/bench/json_text.h"
#include "app/bench/manifest.h"
#include "platform/text_file.h"
#include "app/bench/wer_harness.h"
#include "app/dictate/live_recognition.h"
#include "app/dictionary/dictionary.h"
#include "app/handlers.h"
#include "app/pipeline/speech_pipeline.h"
#include "asr/whisper_engine_switches.h"

namespace bench::score {

namespace {

using quillet::Error;

void warn(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

// The longest clip recognised in pieces; the rest of a longer one is dropped from its start, as
// live dictation drops it.
constexpr std::size_t PIECES_MAX_SAMPLES = std::size_t{300} * 16000;

// A clip as live dictation recognises it while the user speaks: cut at its pauses, each piece
// prompted with the text before it, the joined words normalized once. The whole file arrives at
// once, so no piece is started early; the pieces are the ones a speaker would get.
quillet::Expected<pipeline::Recognised, pipeline::RecogniseFailure> recognise_in_pieces(
    voice_core::LocalAsr& asr, voice_audio::WavDecoder& file, const voice_core::BiasContext& context,
    const std::vector<voice_core::LiteralRule>& rules) {
    using Failure = pipeline::RecogniseFailure;
    const auto start = std::chrono::steady_clock::now();
    dictate::LiveTake take(PIECES_MAX_SAMPLES);
    auto decoded = file.decode([&](std::span<const std::int16_t> block) { take.append(block); });
    if (!decoded) return quillet::Unexpected(Failure{Failure::Kind::Decode, std::move(decoded).error(), {}});
    if (take.total() == 0) return quillet::Unexpected(Failure{Failure::Kind::NoSamples, {}, {}});
    take.release({}, std::nullopt);
    const std::atomic<bool> stopping{false};
    dictate::LiveOutcome outcome = dictate::recognise_while_speaking(take, asr, stopping);
    if (outcome.error) return quillet::Unexpected(Failure{Failure::Kind::Asr, {}, std::move(*outcome.error)});
    pipeline::Recognised out;
    out.samples = outcome.samples;
    out.recognise_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    out.transcript = std::move(outcome.transcript);
    out.normalized = voice_core::normalize(out.transcript.words, context, rules, voice_core::BiasConfig{});
    return out;
}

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
    const voice_asr_whisper::ModelId model = pipeline::model_id(args.model);
    auto model_path = pipeline::ensure_model(model);
    if (!model_path) return quillet::fail(model_path.error());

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
    auto [config, switch_warnings] = voice_asr_whisper::recogniser_settings(*model_path);
    for (const auto& warning : switch_warnings) warn(warning);
    const auto pieces = voice_asr_whisper::transcribe_while_speaking(false, voice_asr_whisper::process_environment());
    for (const auto& warning : pieces.warnings) warn(warning);
    const std::string switches =
        voice_asr_whisper::engine_switches_label(config) + (pieces.on ? ", transcribe while speaking" : "");
    if (verbose) warn("whisper engine: " + switches);
    auto asr = pipeline::load_recogniser(std::move(config));
    if (!asr) return quillet::fail(asr.error());
    auto& recogniser = **asr;

    // 10: each real clip; a clip that fails is left out with a warning. A clip may name audio
    // anywhere (a take recorded outside the manifest's folder is stored as an absolute or "../"
    // path), but a NUL would make the file opened differ from the one named.
    Hypotheses hypotheses;
    for (const Clip& clip : clips) {
        const std::string id = debug_quoted(clip.id);
        if (clip.audio_path.find('\0') != std::string::npos) {
            warn("warning: skipping clip " + id + " -- its audio_path " + debug_quoted(clip.audio_path) +
                 " contains a NUL character");
            continue;
        }
        const std::filesystem::path path = folder / clip.audio_path;
        auto decoder = voice_audio::WavDecoder::open(path);
        if (!decoder) {
            warn("warning: skipping clip " + id + " -- could not decode " + path.string() + ": " + decoder.error().display());
            continue;
        }
        voice_core::BiasContext context;
        for (const auto& entry : clip.bias_terms) context.terms.push_back({entry.term, 1.0f});
        context.terms.insert(context.terms.end(), dictionary_terms.begin(), dictionary_terms.end());
        context.app_kind = voice_core::AppKind::General;

        auto recognised = pieces.on ? recognise_in_pieces(recogniser, *decoder, context, rules)
                                    : pipeline::recognise(recogniser, *decoder, context, rules);
        if (!recognised) {
            const pipeline::RecogniseFailure& failure = recognised.error();
            switch (failure.kind) {
                case pipeline::RecogniseFailure::Kind::Decode:
                    warn("warning: skipping clip " + id + " -- could not decode " + path.string() + ": " +
                         failure.decode.display());
                    break;
                case pipeline::RecogniseFailure::Kind::NoSamples:
                    warn("warning: skipping clip " + id + " -- decoded zero samples");
                    break;
                case pipeline::RecogniseFailure::Kind::Asr:
                    warn("warning: skipping clip " + id + " -- ASR finalize failed: " + failure.asr.display());
                    break;
            }
            continue;
        }
        const std::string& text = recognised->normalized.text;
        if (verbose) warn("  " + clip.id + " -> " + debug_quoted(text));
        hypotheses.emplace_back(clip.id, text);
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
