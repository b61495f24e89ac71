// The adaptive encoder window's arithmetic. The engine encodes audio in passes of the model's
// audio context (1500 frames, 30 s, for every published model) and pads shorter audio with
// silence, so a 5 s utterance pays for 30 s of encoder work. Its `audio_ctx` parameter shortens the
// pass; this sizes it to the audio.
#pragma once

#include <cstddef>

namespace voice_asr_whisper {

// Audio longer than this keeps the full context: one pass must still cover it.
inline constexpr double ADAPTIVE_MAX_SECS = 28.0;
// The context never shrinks below this for an utterance decoded on its own, and covers this much
// more than the audio.
inline constexpr double ADAPTIVE_FLOOR_SECS = 10.0;
inline constexpr double ADAPTIVE_MARGIN_SECS = 2.0;

// What the audio of a decode is. An utterance decoded on its own keeps the floor: a lone short
// command has nothing before it to go on, a very short pass is where the model is least sure of
// it, and the floor costs one pass per utterance. A piece of an utterance recognised while it is spoken is
// cut inside a pause and prompted with the text before it; it pays only for its own length (plus
// the margin), since a long utterance is many pieces and the floor would be paid once for each.
enum class WindowFor { Utterance, Piece };

// The `audio_ctx` for `n_samples` of 16 kHz audio under a model whose full context is
// `model_audio_ctx` frames for 30 s: audio + margin in frames (for an utterance at least the
// floor), rounded up and never above the model's; 0 (the engine's full context) for audio beyond
// ADAPTIVE_MAX_SECS.
int adaptive_audio_ctx(std::size_t n_samples, int model_audio_ctx, WindowFor what = WindowFor::Utterance);

}  // namespace voice_asr_whisper
