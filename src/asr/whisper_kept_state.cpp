/*
 * Decides from frame counts alone whether a decode reuses the kept engine state, and at what
 * width.
 */
#include "asr/whisper_kept_state.h"

namespace voice_asr_whisper {

StateChoice choose_state(std::optional<KeptStateLayout> kept, int wanted, bool flash_attention) {
    const int granule = flash_attention ? ENGINE_ATTENTION_BLOCK_FRAMES : 1;
    const int block = (wanted + granule - 1) / granule * granule;
    const StateChoice fresh{false, wanted, {block, wanted}};
    if (!kept || kept->block != block) return fresh;
    if (wanted >= kept->widest) return {true, wanted, {block, wanted}};
    // With 500 frames kept, wanting 450 decodes at 500; wanting 430 is 70 short and starts fresh.
    if (kept->widest - wanted > KEPT_STATE_SLACK_FRAMES) return fresh;
    return {true, kept->widest, *kept};
}

}  // namespace voice_asr_whisper
