/*
 * Turns audio into a transcript and its normalized form, from samples in memory or from a WAV
 * file. The order of use is model_id, ensure_model for the file, load_recogniser, then a recognise
 * overload for each utterance. The overloads differ only in how they feed the recogniser; the
 * shared run arms it, feeds, finalizes and normalizes, and stops at the first failure, saying
 * which stage it came from.
 */
#include "app/pipeline/speech_pipeline.h"

#include <chrono>
#include <cstdio>
#include <functional>

namespace pipeline {
namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The shared second half: the recogniser is armed and `feed` hands it the audio.
using Feed = std::function<quillet::Expected<std::uint64_t, voice_audio::DecodeError>(voice_core::LocalAsr&)>;

// `feed` must return the number of samples it handed over: 0 ends the run as NoSamples, and any
// other count is reported in the result.
quillet::Expected<Recognised, RecogniseFailure> run(voice_core::LocalAsr& asr, const Feed& feed,
                                                    const voice_core::BiasContext& context,
                                                    const std::vector<voice_core::LiteralRule>& rules) {
    const auto start = Clock::now();
    asr.start_utterance();
    auto fed = feed(asr);
    // A file can fail midway, after some blocks have reached the recogniser. The utterance is then
    // left without finalize, and the next run begins with start_utterance again.
    if (!fed) return quillet::Unexpected(RecogniseFailure{RecogniseFailure::Kind::Decode, std::move(fed).error(), {}});
    if (*fed == 0) return quillet::Unexpected(RecogniseFailure{RecogniseFailure::Kind::NoSamples, {}, {}});
    auto transcript = asr.finalize();
    if (!transcript) {
        return quillet::Unexpected(RecogniseFailure{RecogniseFailure::Kind::Asr, {}, std::move(transcript).error()});
    }
    Recognised out;
    out.samples = *fed;
    // Taken before normalizing starts, so the two times do not overlap; it includes arming the
    // recogniser.
    out.recognise_ms = ms_since(start);
    out.transcript = std::move(*transcript);
    const auto normalize_start = Clock::now();
    // The words are read from `out`, because the local transcript has just been moved from.
    out.normalized = voice_core::normalize(out.transcript.words, context, rules, voice_core::BiasConfig{});
    out.normalize_ms = ms_since(normalize_start);
    return out;
}

}  // namespace

voice_asr_whisper::ModelId model_id(cli::ModelArg arg) {
    // Everything but TinyEn maps to BaseEn, so a new model value needs its own branch here.
    return arg == cli::ModelArg::TinyEn ? voice_asr_whisper::ModelId::TinyEn : voice_asr_whisper::ModelId::BaseEn;
}

quillet::Result<std::filesystem::path> ensure_model(voice_asr_whisper::ModelId model,
                                                    const voice_asr_whisper::DownloadProgress& progress) {
    auto manager = voice_asr_whisper::ModelManager::create();
    if (!manager) {
        return quillet::fail(quillet::Error("resolving the whisper model cache directory").caused_by(manager.error().display()));
    }
    // This check decides only whether the notice is printed; ensure_downloaded is called either
    // way and supplies the path.
    if (!manager->is_cached(model)) {
        std::fprintf(stderr, "model %s not cached at %s -- downloading now (one-time)...\n", model.file_name().c_str(),
                     manager->dir().string().c_str());
    }
    auto path = manager->ensure_downloaded(model, progress);
    if (!path) {
        return quillet::fail(quillet::Error("downloading whisper model " + model.file_name()).caused_by(path.error().display()));
    }
    return std::move(*path);
}

quillet::Result<std::unique_ptr<voice_asr_whisper::WhisperLocalAsr>> load_recogniser(
    voice_asr_whisper::WhisperAsrConfig config) {
    auto asr = voice_asr_whisper::WhisperLocalAsr::create(std::move(config));
    if (!asr) return quillet::fail(quillet::Error("loading whisper model").caused_by(asr.error().display()));
    return std::move(*asr);
}

quillet::Expected<Recognised, RecogniseFailure> recognise(voice_core::LocalAsr& asr,
                                                          std::span<const std::int16_t> samples,
                                                          const voice_core::BiasContext& context,
                                                          const std::vector<voice_core::LiteralRule>& rules) {
    return run(
        asr,
        [samples](voice_core::LocalAsr& a) -> quillet::Expected<std::uint64_t, voice_audio::DecodeError> {
            // An empty span is still passed on, and run then reports NoSamples from the size
            // returned.
            a.feed_pcm(samples);
            return samples.size();
        },
        context, rules);
}

quillet::Expected<Recognised, RecogniseFailure> recognise(voice_core::LocalAsr& asr, voice_audio::WavDecoder& file,
                                                          const voice_core::BiasContext& context,
                                                          const std::vector<voice_core::LiteralRule>& rules) {
    return run(
        asr,
        [&file](voice_core::LocalAsr& a) -> quillet::Expected<std::uint64_t, voice_audio::DecodeError> {
            // The decoder's blocks are cut again into FEED_BLOCK pieces, the last one shorter.
            std::vector<std::int16_t> pending;
            // `pending` never grows past FEED_BLOCK, so this one allocation serves the whole file.
            pending.reserve(FEED_BLOCK);
            std::uint64_t total = 0;
            auto decoded = file.decode([&](std::span<const std::int16_t> block) {
                total += block.size();
                while (!block.empty()) {
                    // `pending` is below FEED_BLOCK at the top of each pass, so at least one
                    // sample is taken and the loop ends. With decoder blocks of 1000, the first
                    // leaves 1000 pending; the second gives 600 to complete a block of 1600, which
                    // is fed, and its other 400 start the next.
                    const std::size_t take = std::min(FEED_BLOCK - pending.size(), block.size());
                    pending.insert(pending.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(take));
                    block = block.subspan(take);
                    if (pending.size() == FEED_BLOCK) {
                        a.feed_pcm(pending);
                        pending.clear();
                    }
                }
            });
            // After a decode error the incomplete block is dropped and the count is not returned.
            if (!decoded) return quillet::Unexpected(std::move(decoded).error());
            // The remainder would otherwise be lost: 2000 samples are fed as 1600 here above and
            // 400 now, while an exact multiple of 1600 leaves nothing.
            if (!pending.empty()) a.feed_pcm(pending);
            return total;
        },
        context, rules);
}

}  // namespace pipeline
