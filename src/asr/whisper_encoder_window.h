// The adaptive encoder window's arithmetic. The engine encodes audio in passes of the model's
// audio context (1500 frames, 30 s, for every published model) and pads shorter audio with
// silence, so a 5 s utterance pays for 30 s of encoder work. Its `audio_ctx` parameter shortens the
// pass; this sizes it to the audio.
#pragma once

#include <cstddef>

namespace voice_asr_whisper {

// Audio longer than this keeps the full context: one pass must still cover it.
inline constexpr double ADAPTIVE_MAX_SECS = 28.0;
// The context never shrinks below this, and covers this much more than the audio.
inline constexpr double ADAPTIVE_FLOOR_SECS = 10.0;
inline constexpr double ADAPTIVE_MARGIN_SECS = 2.0;

// The `audio_ctx` for `n_samples` of 16 kHz audio under a model whose full context is
// `model_audio_ctx` frames for 30 s: max(floor, audio + margin) in frames, rounded up and never
// above the model's; 0 (the engine's full context) for audio beyond ADAPTIVE_MAX_SECS.
int adaptive_audio_ctx(std::size_t n_samples, int model_audio_ctx);

}  // namespace voice_asr_whisper
