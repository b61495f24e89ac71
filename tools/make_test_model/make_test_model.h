// Writes ggml whisper model files that whisper.cpp loads and runs for real, for tests and
// benchmarks on a machine that cannot download a published model.
//
// Every weight is zero except a lookup table in the first decoder layer's MLP: one hidden unit per
// scripted step, firing on the embedding of the previous token and pointing the output at the
// next one. Attention (self and cross) therefore contributes nothing, the decoder's next token is
// a function of the previous token alone, and the model emits the scripted tokens, then end of
// text, for any audio, in every window and whatever prompt the engine prepends. The encoder still
// does its full amount of arithmetic, so timings with the tiny.en / base.en shapes are realistic.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"

namespace make_test_model {

struct ModelShape {
    int n_audio_ctx = 1500;
    int n_audio_state = 64;
    int n_audio_head = 1;
    int n_audio_layer = 1;
    int n_text_ctx = 448;
    int n_text_state = 64;
    int n_text_head = 1;
    // Not 2: whisper.cpp treats a 2-layer decoder as a first-release distilled model.
    int n_text_layer = 1;
    int n_mels = 80;
    // 51864 is English-only; 51865 or more makes the engine treat the model as multilingual.
    int n_vocab = 51864;
};

// About 7 MB; loads and decodes a window in a fraction of a second.
ModelShape small_shape();
// The published tiny.en / base.en dimensions (f16 files of about 77 MB / 148 MB).
ModelShape tiny_en_shape();
ModelShape base_en_shape();

struct Script {
    // Token texts in order, for example {" Hello", ",", " world", "."}. A token beginning with a
    // space starts a new word. Each step gets its own vocabulary id, so texts may repeat.
    std::vector<std::string> tokens;
    // One token whose probability is about `uncertain_probability` instead of about 1. The rest
    // of its probability is spread thinly over the whole vocabulary, so it still wins greedy
    // decoding and the sequence's average log-probability stays far above the engine's -1.0
    // fallback threshold.
    std::optional<std::size_t> uncertain_token;
    float uncertain_probability = 0.5f;
    // Pads the vocabulary with filler entries (never emitted) until the file has at least this
    // many bytes, so a small, fast model can pass a catalogue size check.
    std::uint64_t min_file_bytes = 0;
};

// " the quick brown fox" style: every whitespace-separated word becomes one token with a leading
// space.
std::vector<std::string> tokens_from_sentence(const std::string& sentence);

// The text the engine will decode: the tokens concatenated.
std::string script_text(const Script& script);

// Largest number of scripted tokens a shape can hold (one embedding dimension each, plus four
// for the engine's control tokens).
std::size_t max_script_tokens(const ModelShape& shape);

// Writes the model (f16 weights; whisper.cpp's f32 convolution path aborts at the first encode).
quillet::Result<void> write_model(const std::filesystem::path& path, const ModelShape& shape, const Script& script);

}  // namespace make_test_model
