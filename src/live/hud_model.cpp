#include "live/hud_model.h"

#include <algorithm>
#include <cmath>

namespace voice_live {

double hud_bar_height(float level) {
    const double l = level > 0.0f ? static_cast<double>(level) : 0.0;  // NaN fails the test too
    return std::clamp(std::sqrt(l) * 26.0 + 2.5, HUD_MIN_BAR_HEIGHT, HUD_MAX_BAR_HEIGHT);
}

platform::HudRect hud_bar_frame(int i, float level) {
    const double h = hud_bar_height(level);
    return {i * 6.0 + 12.0, (HUD_STYLE.height - h) * 0.5, 3.0, h};
}

void HudModel::show_listening() {
    levels_.fill(0.0f);
    ticks_ = 0;
    colour_ = HUD_LISTENING_COLOUR;
    mode_ = HudMode::Listening;
}

void HudModel::show_transcribing() {
    colour_ = HUD_TRANSCRIBING_COLOUR;
    mode_ = HudMode::Transcribing;
}

bool HudModel::tick(float level) {
    if (mode_ == HudMode::Hidden) return false;
    const double t = static_cast<double>(++ticks_);
    if (mode_ == HudMode::Transcribing) {
        // A wave travelling left to right, independent of the microphone: the utterance is done.
        for (int k = 0; k < HUD_BAR_COUNT; ++k) {
            levels_[k] = static_cast<float>(std::sin(t * 0.18 - k * 0.45) * 0.16 + 0.2);
        }
    } else {
        // The last 20 ticks of audio, newest on the right.
        std::copy(levels_.begin() + 1, levels_.end(), levels_.begin());
        levels_.back() = level > 0.0f ? std::min(level, 1.0f) : 0.0f;  // NaN becomes 0 too
    }
    return true;
}

platform::HudPicture HudModel::picture() const {
    platform::HudPicture p{colour_, {}};
    for (int i = 0; i < HUD_BAR_COUNT; ++i) p.bars[i] = hud_bar_frame(i, levels_[i]);
    return p;
}

}  // namespace voice_live
