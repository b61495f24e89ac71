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
#include "app/pipeline/speech_pipeline.h"
#include "app/transcribe/sample_store_plan.h"
#include "asr/whisper_engine_switches.h"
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

// Measured on the steady clock, so a change of the system time during a run doesn't distort the
// timings.
double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Prose has no counterpart of its own here and leaves the switch to become General. There is no
// default label, so a compiler that checks enum switches can point out a newly added kind.
voice_core::AppKind app_kind_of(cli::AppKindArg arg) {
    switch (arg) {
        case cli::AppKindArg::Code: return voice_core::AppKind::Code;
        case cli::AppKindArg::Ai: return voice_core::AppKind::Ai;
        case cli::AppKindArg::Terminal: return voice_core::AppKind::Terminal;
        case cli::AppKindArg::Prose: break;
    }
    return voice_core::AppKind::General;
}

// Shared by the measuring pass and the recognising pass, so both report an empty file in the same
// words.
std::string zero_samples(const std::string& file) {
    return "decoded zero audio samples from " + file + " -- is this a valid WAV file?";
}

// Every --bias-terms value split at commas, pieces trimmed, empty ones dropped, in order.
std::vector<voice_core::BiasTerm> command_line_terms(const std::vector<std::string>& values) {
    std::vector<voice_core::BiasTerm> terms;
    for (const auto& value : values) {
        std::size_t begin = 0;
        // The bound is `<=` because `begin` may equal the size after a trailing comma; `substr`
        // accepts that position and gives an empty piece, which is dropped. "foo, bar," (9
        // characters) yields "foo", then "bar", then the empty piece at 9, and `begin` = 10 ends
        // the loop.
        while (begin <= value.size()) {
            std::size_t end = value.find(',', begin);
            if (end == std::string::npos) end = value.size();
            const std::string_view piece = quillet::utf8::trim(std::string_view(value).substr(begin, end - begin));
            // The piece is only a view into `value`, so the term takes its own copy.
            if (!piece.empty()) terms.push_back({std::string(piece), 1.0f});
            begin = end + 1;
        }
    }
    return terms;
}

}  // namespace

// The steps run in a fixed order: get the model, measure the audio, configure and load the
// recogniser, gather terms and rules, recognise, print. Each error return comes before the
// transcript is printed, so a failed run doesn't leave a partial one on stdout.
quillet::Result<void> run(const cli::TranscribeArgs& args, bool verbose) {
    const std::string file = args.file.string();

    // 1-3: the model, downloaded once.
    const voice_asr_whisper::ModelId model = pipeline::model_id(args.model);
    const auto model_start = Clock::now();
    const auto line = models::progress_line(std::cerr);
    bool progress_shown = false;  // the line is shown from the first report with a known length
    auto model_path = pipeline::ensure_model(model, [&](std::uint64_t done, std::uint64_t total) {
        if (total != 0) progress_shown = true;
        line(done, total);
    });
    // Ends the progress line before the result is checked, so that what follows on stderr starts
    // on a fresh line even when the download failed.
    if (progress_shown) std::fputc('\n', stderr);
    if (!model_path) return quillet::fail(model_path.error());
    const double model_ms = ms_since(model_start);

    // 4-6: the audio, measured for emptiness and silence in a first pass over the file. Only the
    // counts are kept: the recogniser's store is sized from them and the file is decoded again
    // into it, so memory never follows what the file declares.
    const auto decode_start = Clock::now();
    // The decoder outlives this first pass on purpose: `pipeline::recognise` reads the file
    // through the same object later.
    auto decoder = voice_audio::WavDecoder::open(args.file);
    if (!decoder) return quillet::fail(Error("decoding " + file).caused_by(decoder.error().display()));
    voice_audio::StatsCounter counter;
    auto measured = decoder->decode([&counter](std::span<const std::int16_t> block) { counter.add(block); });
    if (!measured) return quillet::fail(Error("decoding " + file).caused_by(measured.error().display()));
    // Covers the measuring pass only; the second decode is counted in `asr_ms`.
    const double decode_ms = ms_since(decode_start);
    const voice_audio::AudioStats stats = counter.stats();
    // Emptiness is tested before silence, so a file without samples gets its own message instead
    // of being called silent.
    if (stats.samples == 0) return quillet::fail(zero_samples(file));
    // The count is taken at 16000 samples per second: 960000 samples make 60.0 s, which is just
    // enough to reach LONG_FORM_WARN.
    const double duration = static_cast<double>(stats.samples) / 16000.0;
    // The limit itself is refused: a peak of 32 fails and 33 passes. 32 out of 32767 is about a
    // thousandth of full scale, roughly -60 dB.
    if (stats.peak <= SILENCE_PEAK) {
        return quillet::fail(file + " appears to be silent (peak amplitude " + std::to_string(stats.peak) +
                             " out of 32767) -- refusing to transcribe: whisper.cpp hallucinates text on pure silence "
                             "rather than failing, so this guard exists to avoid shipping a fabricated transcript");
    }

    // 7
    if (duration >= LONG_FORM_WARN && args.no_chunking) {
        // This only warns, and the run goes on in a single call as asked. A long file without
        // --no-chunking gets no such message.
        std::fprintf(stderr,
                     "WARNING: %.0fs input exceeds the ~%.0fs long-form threshold and --no-chunking is set. This "
                     "build's whisper.cpp decode is known to silently drop large spans of content on long-form audio "
                     "when transcribed in one call -- the transcript below may be INCOMPLETE, not just imperfect. Drop "
                     "--no-chunking (the default) to use the auto-chunked decode path instead.\n",
                     duration, LONG_FORM_WARN);
    }

    // 8-10: the recogniser, with a sample store sized to the file.
    const auto asr_start = Clock::now();
    // `config` is a local copy that the steps below adjust: first the store size, then chunking.
    // Both must be settled before it is moved into `load_recogniser`.
    auto [config, switch_warnings] = voice_asr_whisper::recogniser_settings(*model_path);
    for (const auto& warning : switch_warnings) std::fprintf(stderr, "%s\n", warning.c_str());
    const SampleStorePlan store = plan_sample_store(duration);
    config.max_utterance_secs = store.max_utterance_secs;
    if (store.cap_warning) std::fprintf(stderr, "%s\n", store.cap_warning->c_str());
    if (args.no_chunking) {
        // Chunking is reset to its defaults before being switched off, so no chunking value from
        // `recogniser_settings` stays behind.
        config.chunking = voice_asr_whisper::ChunkingConfig{};
        config.chunking.enabled = false;
    }
    // Taken after the last change to `config`, so the label describes what is really used, and
    // before the move below, after which `config` must not be read.
    const std::string switches = voice_asr_whisper::engine_switches_label(config);
    auto asr = pipeline::load_recogniser(std::move(config));
    if (!asr) return quillet::fail(asr.error());

    // 11-12: the user's terms and rules.
    std::vector<voice_core::BiasTerm> terms = command_line_terms(args.bias_terms);
    // The built-in rules apply even with --no-dictionary; that switch leaves out only the user's
    // file.
    std::vector<voice_core::LiteralRule> rules = voice_core::default_literal_rules();
    if (!args.no_dictionary) {
        auto dict = dictionary::load_or_seed_default();
        // A dictionary that can't be loaded is not fatal: the run continues with the command
        // line's terms and the built-in rules.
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
            // The user's entries go after those already gathered: command-line terms come before
            // dictionary terms, and built-in rules before the user's. Duplicates are kept.
            terms.insert(terms.end(), dict->terms.begin(), dict->terms.end());
            rules.insert(rules.end(), dict->rules.begin(), dict->rules.end());
        }
    }
    voice_core::BiasContext context;
    context.terms = std::move(terms);
    context.app_kind = app_kind_of(args.app_kind);

    // 13-14: the second pass over the file feeds the recogniser, then the words are normalized.
    auto recognised = pipeline::recognise(**asr, *decoder, context, rules);
    if (!recognised) {
        const pipeline::RecogniseFailure& failure = recognised.error();
        // Decoding can still fail here although the first pass succeeded, since the file is read
        // again. Asr leaves the switch for the shared return below it.
        switch (failure.kind) {
            case pipeline::RecogniseFailure::Kind::Decode:
                return quillet::fail(Error("decoding " + file).caused_by(failure.decode.display()));
            case pipeline::RecogniseFailure::Kind::NoSamples: return quillet::fail(zero_samples(file));
            case pipeline::RecogniseFailure::Kind::Asr: break;
        }
        return quillet::fail(Error("whisper finalize").caused_by(failure.asr.display()));
    }
    const double normalize_ms = recognised->normalize_ms;
    // Normalizing happens inside `recognise`, within the span measured from `asr_start`, so it is
    // subtracted to avoid counting it twice: 5200 ms in all with 200 ms of normalizing leaves
    // 5000. The remainder also includes loading the recogniser, reading the dictionary and the
    // second decode.
    const double asr_ms = ms_since(asr_start) - normalize_ms;
    // Both references point into `recognised`, which must stay alive and unmoved until the last
    // line is printed.
    const voice_core::LocalTranscript& transcript = recognised->transcript;
    const voice_core::NormalizeResult& normalized = recognised->normalized;

    // 15
    std::printf("%s\n", normalized.text.c_str());
    // stdout may be buffered, so it is flushed to put the transcript ahead of the timings when
    // both streams go to the same place.
    std::fflush(stdout);

    // 16-17
    if (verbose) {
        std::fprintf(stderr, "\n-- stage timings (--verbose) --\n");
        std::fprintf(stderr, "  model load/download : %9.1f ms\n", model_ms);
        std::fprintf(stderr, "  decode (capture)    : %9.1f ms\n", decode_ms);
        std::fprintf(stderr, "  asr (whisper)       : %9.1f ms\n", asr_ms);
        std::fprintf(stderr, "  normalize           : %9.1f ms\n", normalize_ms);
        std::fprintf(stderr, "  audio duration      : %9.2f s\n", duration);
        std::fprintf(stderr, "  detected_lang       : %s\n", transcript.language.c_str());
        std::fprintf(stderr, "  bias-layer-2 corrections applied: %zu\n", normalized.corrections.size());
        std::fprintf(stderr, "  words (per_word_conf): %zu\n", transcript.words.size());
        std::fprintf(stderr, "  whisper engine      : %s\n", switches.c_str());
    }
    // Printed without --verbose too. The total leaves out `model_ms` and `decode_ms`, so a
    // download or the measuring pass doesn't show in it.
    std::fprintf(stderr, "speech-end-to-text: %.1f ms (asr %.1f ms + normalize %.1f ms, over %.2fs of audio)\n",
                 asr_ms + normalize_ms, asr_ms, normalize_ms, duration);
    return {};
}

}  // namespace transcribe
