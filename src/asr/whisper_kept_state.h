// When the engine state a recogniser keeps between decodes may serve the next one, and with which
// encoder context.
//
// With flash attention the engine lays the encoder's and the decoder's attention memory out in
// blocks of 256 frames and reads whole blocks, unmasked: the frames of a block beyond the encoder
// context are read although this decode never writes them. In a fresh state they are zero. A kept
// state that served a wider context in the same block holds that decode's values there, which
// would leak into this one; one laid out in another block size holds them anywhere.
//
// So a kept state serves a decode that stays in its block and encodes at least as many frames as
// any decode since the state was fresh: every frame it reads is then written by this decode or
// never written, exactly as in a fresh state. A slightly narrower decode is widened to that
// width, which costs a little encoder work on the silence the engine pads audio with; creating a
// state instead costs about as much as encoding 2 s of audio (measured: 92 ms of processor time
// with tiny.en dimensions, 130 ms with base.en), and pieces of an utterance are mostly of
// similar length, so most of them keep it.
#pragma once

#include <optional>

namespace voice_asr_whisper {

inline constexpr int ENGINE_ATTENTION_BLOCK_FRAMES = 256;
// The most frames a decode is widened by to keep a state: about 1.3 s of audio.
inline constexpr int KEPT_STATE_SLACK_FRAMES = 64;

struct KeptStateLayout {
    int block = 0;  // the block-rounded context every decode since the state was fresh had
    int widest = 0;  // the widest context among them
    bool operator==(const KeptStateLayout&) const = default;
};

struct StateChoice {
    bool keep = false;      // use the kept state (false: a fresh one)
    int audio_ctx = 0;      // the encoder context to decode with
    KeptStateLayout layout;  // the state's layout after this decode
};

// `wanted` is the encoder context the decode needs, in frames (the model's whole context for a
// full pass); `kept` the layout of the kept state, if there is one. Without flash attention every
// context is treated as a block of its own, so a state is kept for the same context only: that
// setting is there to compare against, and is not worth a rule of its own.
StateChoice choose_state(std::optional<KeptStateLayout> kept, int wanted, bool flash_attention);

}  // namespace voice_asr_whisper
