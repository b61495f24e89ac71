#include "asr/whisper_local_asr.h"

#include <whisper.h>

#include <cstdlib>
#include <algorithm>
#include <exception>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "asr/whisper_chunked_decode.h"
#include "asr/whisper_encoder_window.h"
#include "asr/whisper_model_file.h"
#include "asr/whisper_model_reader.h"
#include "asr/whisper_word_assembly.h"
#include "base/utf8.h"

namespace voice_asr_whisper {
namespace {

namespace utf8 = quillet::utf8;
using voice_core::AsrError;
using voice_core::LocalTranscript;

constexpr double SAMPLE_RATE = 16000.0;
constexpr std::size_t MIN_BUFFER_SAMPLES = 16000;
constexpr int GREEDY_BEST_OF = 5;
constexpr float ENGINE_DEFAULT_PATIENCE = -1.0f;
constexpr std::size_t DTW_WORKING_MEMORY = 134217728;

// The engine's failures in a stable debug form, shown inside our messages.
std::string init_error() { return "InitError"; }
std::string generic_error(int code) { return "GenericError(" + std::to_string(code) + ")"; }
std::string exception_error(const std::exception& e) { return "Exception(\"" + std::string(e.what()) + "\")"; }
std::string invalid_model_error(const std::string& why) { return "InvalidModelFile(\"" + why + "\")"; }

std::string lossy(const char* s) { return s ? utf8::encode(utf8::decode(s)) : std::string(); }

// whisper.cpp writes progress chatter to stderr by default; the program's stderr carries only its
// own notices, warnings and timings.
void silence_engine_log() {
    static std::once_flag once;
    std::call_once(once, [] { whisper_log_set([](ggml_log_level, const char*, void*) {}, nullptr); });
}

// Counts the engine's decoders that produced tokens during one call. At temperature 0 greedy
// decoding uses one; more means the engine fell back to sampling at a higher temperature, which
// draws from a random generator that lives in the state and is not reseeded by the next call.
// The engine runs its decoders on threads of its own, hence the lock.
class DecoderCount {
public:
    static void note(whisper_context*, whisper_state*, const whisper_token_data*, int, float* logits, void* self) {
        auto& count = *static_cast<DecoderCount*>(self);
        const std::lock_guard lock(count.mutex_);
        // Each decoder has its own logits buffer.
        if (std::find(count.seen_.begin(), count.seen_.end(), logits) == count.seen_.end()) count.seen_.push_back(logits);
    }
    std::size_t decoders() {
        const std::lock_guard lock(mutex_);
        return seen_.size();
    }

private:
    std::mutex mutex_;
    std::vector<const float*> seen_;
};

// The caller's abandon check as the engine's abort callback, which the engine calls on the thread
// running the decode (after the encoder pass and after each decoder step). It is C code's callee,
// so nothing may escape it: a check that throws gives the decode up.
struct AbandonProbe {
    const std::function<bool()>& check;
    bool gave_up = false;

    static bool ask(void* self) {
        auto& probe = *static_cast<AbandonProbe*>(self);
        try {
            if (!probe.gave_up) probe.gave_up = probe.check();
        } catch (...) {
            probe.gave_up = true;
        }
        return probe.gave_up;
    }
};

std::size_t buffer_capacity(std::uint32_t max_utterance_secs) {
    if (max_utterance_secs <= 1) return MIN_BUFFER_SAMPLES;
    return static_cast<std::size_t>(max_utterance_secs) * 16000;
}

}  // namespace

void quiet_engine_crash_output() { ::setenv("GGML_NO_BACKTRACE", "1", 0); }

quillet::Expected<std::unique_ptr<WhisperLocalAsr>, WhisperAsrError> WhisperLocalAsr::create(WhisperAsrConfig config) {
    using Kind = WhisperAsrError::Kind;
    const std::string path_text = config.model_path.string();
    if (!utf8::is_valid(path_text))
        return quillet::Unexpected(WhisperAsrError{Kind::NonUtf8ModelPath, config.model_path, {}});
    auto load_failed = [&](std::string why) {
        return quillet::Unexpected(WhisperAsrError{Kind::LoadFailed, config.model_path, std::move(why)});
    };

    if (auto checked = check_model_file(config.model_path); !checked)
        return load_failed(invalid_model_error(checked.error()));

    silence_engine_log();
    whisper_context_params params = whisper_context_default_params();
    params.use_gpu = config.use_gpu.value_or(true);
    params.flash_attn = config.flash_attention;
    params.gpu_device = 0;
    params.dtw_token_timestamps = false;
    params.dtw_mem_size = DTW_WORKING_MEMORY;

    auto reader = ModelFileReader::open(config.model_path);
    if (!reader) return load_failed("cannot open the file (" + reader.error() + ")");
    whisper_context* raw = nullptr;
    try {
        whisper_model_loader loader = reader->loader();
        raw = whisper_init_with_params_no_state(&loader, params);
    } catch (const std::exception& e) {
        return load_failed(exception_error(e));
    }
    if (raw == nullptr) return load_failed(init_error());
    std::shared_ptr<whisper_context> context(raw, [](whisper_context* c) { whisper_free(c); });
    // The engine carries on past a failed read with zeroed weights; such a model is not loaded.
    if (reader->read_error()) return load_failed("cannot read the file (" + *reader->read_error() + ")");
    const bool multilingual = whisper_is_multilingual(raw) != 0;
    return std::unique_ptr<WhisperLocalAsr>(new WhisperLocalAsr(std::move(config), std::move(context), multilingual));
}

WhisperLocalAsr::WhisperLocalAsr(WhisperAsrConfig config, std::shared_ptr<whisper_context> context, bool multilingual)
    : config_(std::move(config)),
      store_(buffer_capacity(config_.max_utterance_secs)),
      context_(std::move(context)),
      multilingual_(multilingual) {
    caps_.languages = {multilingual_ ? "auto" : "en"};
    caps_.streaming = false;
    caps_.partial_results = false;
    caps_.word_confidence = true;
}

void WhisperLocalAsr::StateDeleter::operator()(whisper_state* state) const { whisper_free_state(state); }

void WhisperLocalAsr::start_utterance() { store_.start(); }

void WhisperLocalAsr::feed_pcm(std::span<const std::int16_t> samples) { store_.feed(samples); }

quillet::Expected<LocalTranscript, AsrError> WhisperLocalAsr::finalize() {
    auto taken = store_.take_for_decode();
    if (!taken) return quillet::Unexpected(std::move(taken).error());
    const std::vector<std::int16_t> samples = std::move(taken).value();
    const std::string prompt = std::exchange(prompt_, std::string());
    const WindowFor what = std::exchange(piece_, false) ? WindowFor::Piece : WindowFor::Utterance;
    const std::function<bool()> abandon = std::exchange(abandon_, {});
    const ChunkingConfig& chunking = config_.chunking;
    if (chunking.enabled && static_cast<double>(samples.size()) / SAMPLE_RATE >= chunking.long_form_threshold_secs) {
        bool first = true;
        return decode_chunked(samples, chunking.window_secs, chunking.overlap_secs,
                              [this, &prompt, &first, &abandon](std::span<const std::int16_t> window) {
                                  const bool with_prompt = std::exchange(first, false);
                                  return decode_window(window, with_prompt ? prompt : std::string(),
                                                       WindowFor::Utterance, abandon);
                              });
    }
    return decode_window(samples, prompt, what, abandon);
}

quillet::Expected<LocalTranscript, AsrError> WhisperLocalAsr::decode_window(std::span<const std::int16_t> samples,
                                                                          const std::string& prompt, WindowFor what,
                                                                          const std::function<bool()>& abandon) {
    // Given no audio the engine skips the spectrogram and works on whatever its state holds: a
    // kept state's previous utterance, or with a shortened encoder context memory it never wrote.
    // Nothing is what it would find in a fresh state at full context.
    if (samples.empty()) return LocalTranscript{"", {}, "en"};

    std::vector<float> pcm(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) pcm[i] = static_cast<float>(samples[i]) / 32768.0f;

    whisper_context* ctx = context_.get();
    const bool beam = config_.beam_size.has_value();
    const int model_ctx = whisper_n_audio_ctx(ctx);
    const int window = config_.encoder_window == EncoderWindow::Adaptive
                           ? adaptive_audio_ctx(samples.size(), model_ctx, what)
                           : 0;
    // A kept state serves this call only if nothing of its earlier decodes can reach this one.
    // The engine recomputes the spectrogram and clears its results, its prompt history and its
    // self-attention memory at every call; what is left is the attention memory beyond the
    // encoder context (see whisper_kept_state.h).
    const StateChoice choice = choose_state(state_ ? std::optional(state_layout_) : std::nullopt,
                                            window > 0 ? window : model_ctx, config_.flash_attention);
    if (!choice.keep) state_.reset();
    const int audio_ctx = window == 0 && choice.audio_ctx == model_ctx ? 0 : choice.audio_ctx;
    last_audio_ctx_ = audio_ctx;
    if (!state_) {
        try {
            state_.reset(whisper_init_state(ctx));
        } catch (const std::exception& e) {
            return quillet::Unexpected(AsrError::engine("whisper create_state() failed: " + exception_error(e)));
        }
        if (!state_) return quillet::Unexpected(AsrError::engine("whisper create_state() failed: " + init_error()));
    }
    state_layout_ = choice.layout;
    // Dropped on every way out unless the decode ends cleanly without sampling: beam search
    // always samples, greedy decoding only when the engine falls back to a higher temperature, and
    // either draws from a random generator in the state that the next call does not reseed.
    bool keep_state = false;
    struct DropUnlessKept {
        std::unique_ptr<whisper_state, StateDeleter>& state;
        const bool& keep;
        ~DropUnlessKept() {
            if (!keep) state.reset();
        }
    } drop_unless_kept{state_, keep_state};
    whisper_state* state = state_.get();

    whisper_full_params params =
        whisper_full_default_params(beam ? WHISPER_SAMPLING_BEAM_SEARCH : WHISPER_SAMPLING_GREEDY);
    if (beam) {
        params.beam_search.beam_size = *config_.beam_size;
        params.beam_search.patience = ENGINE_DEFAULT_PATIENCE;
    } else {
        params.greedy.best_of = GREEDY_BEST_OF;
    }
    params.n_threads = config_.n_threads;
    params.translate = config_.translate;
    params.no_timestamps = true;
    params.print_special = false;
    params.print_progress = false;
    params.print_realtime = false;
    if (config_.language) params.language = config_.language->c_str();
    params.audio_ctx = audio_ctx;
    // The engine tokenizes the prompt afresh at every call and keeps at most half its text context
    // of it, so nothing of it outlives this call in the kept state.
    if (!prompt.empty()) params.initial_prompt = prompt.c_str();
    DecoderCount decoders;
    params.logits_filter_callback = &DecoderCount::note;
    params.logits_filter_callback_user_data = &decoders;
    AbandonProbe probe{abandon};
    if (abandon) {
        params.abort_callback = &AbandonProbe::ask;
        params.abort_callback_user_data = &probe;
    }

    LocalTranscript out;
    std::string raw_text;
    try {
        const int rc = whisper_full_with_state(ctx, state, params, pcm.data(), static_cast<int>(pcm.size()));
        if (rc != 0 && probe.gave_up) return quillet::Unexpected(AsrError::abandoned());
        if (rc != 0) return quillet::Unexpected(AsrError::engine("whisper full() failed: " + generic_error(rc)));

        WordUnderAssembly word;
        const int n_segments = whisper_full_n_segments_from_state(state);
        for (int i = 0; i < n_segments; ++i) {
            const char* segment = whisper_full_get_segment_text_from_state(state, i);
            if (segment == nullptr) continue;
            raw_text += lossy(segment);
            const int n_tokens = whisper_full_n_tokens_from_state(state, i);
            for (int j = 0; j < n_tokens; ++j) {
                const char* token = whisper_full_get_token_text_from_state(ctx, state, i, j);
                if (token == nullptr) continue;
                add_token(lossy(token), whisper_full_get_token_p_from_state(state, i, j), word, out.words);
            }
        }
        flush_word(word, out.words);

        if (multilingual_) {
            const char* lang = whisper_lang_str(whisper_full_lang_id_from_state(state));
            out.language = lang ? lang : "unknown";
        } else {
            out.language = "en";
        }
    } catch (const std::exception& e) {
        return quillet::Unexpected(AsrError::engine("whisper full() failed: " + exception_error(e)));
    }

    keep_state = !beam && decoders.decoders() <= 1;

    out.text = strip_annotations(raw_text);
    // The filter cleans the text only: a window of speech plus an annotation keeps the
    // annotation's word in its list, but a window that was nothing but annotation has no words.
    if (out.text.empty()) out.words.clear();
    return out;
}

}  // namespace voice_asr_whisper
