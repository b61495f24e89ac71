// The one path from audio to finished text that every front end shares: the cached model, the
// recogniser, feeding it an utterance, and normalizing its words. `transcribe` and `bench score`
// feed WAV files decoded in blocks; live dictation feeds samples already in memory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

#include "app/cli/args.h"
#include "asr/model_id.h"
#include "asr/model_manager.h"
#include "asr/whisper_asr_config.h"
#include "asr/whisper_local_asr.h"
#include "audio/decode.h"
#include "base/error.h"
#include "base/expected.h"
#include "core/asr.h"
#include "core/bias_context.h"
#include "core/normalizer.h"

namespace pipeline {

// The catalogue model a command-line (or settings) model value names.
voice_asr_whisper::ModelId model_id(cli::ModelArg arg);

// The model file from the verified cache. When it is not cached yet, prints "model {file} not
// cached at {dir} -- downloading now (one-time)..." on stderr and downloads it, reporting to
// `progress`. Errors: "resolving the whisper model cache directory" / "downloading whisper model
// {file}", each with the cache's error as cause.
quillet::Result<std::filesystem::path> ensure_model(voice_asr_whisper::ModelId model,
                                                    const voice_asr_whisper::DownloadProgress& progress = {});

// The recogniser for `config`; the error reads "loading whisper model: {error}".
quillet::Result<std::unique_ptr<voice_asr_whisper::WhisperLocalAsr>> load_recogniser(
    voice_asr_whisper::WhisperAsrConfig config);

// Blocks of this size go to feed_pcm when a file is fed: 100 ms, as live capture delivers them.
inline constexpr std::size_t FEED_BLOCK = 1600;

struct Recognised {
    voice_core::LocalTranscript transcript;
    voice_core::NormalizeResult normalized;
    std::uint64_t samples = 0;   // how many were fed
    double recognise_ms = 0.0;   // feeding and finalize (decoding the file too, when one is fed)
    double normalize_ms = 0.0;
};

// Why an utterance produced no text. `NoSamples`: the audio was empty, so the recogniser was
// left armed and not asked.
struct RecogniseFailure {
    enum class Kind { Decode, NoSamples, Asr };
    Kind kind = Kind::Asr;
    voice_audio::DecodeError decode;  // for Decode
    voice_core::AsrError asr;         // for Asr
};

// start_utterance, feed, finalize, then normalize the words with `context`, `rules` and the
// standard bias settings.
// From memory: the samples in one feed_pcm call.
quillet::Expected<Recognised, RecogniseFailure> recognise(voice_core::LocalAsr& asr,
                                                          std::span<const std::int16_t> samples,
                                                          const voice_core::BiasContext& context,
                                                          const std::vector<voice_core::LiteralRule>& rules);
// From a file: decoded from its start in blocks of FEED_BLOCK, so only the recogniser's own store
// holds the audio.
quillet::Expected<Recognised, RecogniseFailure> recognise(voice_core::LocalAsr& asr, voice_audio::WavDecoder& file,
                                                          const voice_core::BiasContext& context,
                                                          const std::vector<voice_core::LiteralRule>& rules);

}  // namespace pipeline
