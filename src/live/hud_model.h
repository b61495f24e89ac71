// What the HUD shows, as numbers: 20 bar levels, the tick counter and the mode, and the bar
// frames and colours they give. The window only paints the result (platform/hud_window.h).
#pragma once

#include <array>
#include <cstdint>

#include "platform/hud_window.h"

namespace voice_live {

enum class HudMode : std::uint8_t { Hidden = 0, Listening = 1, Transcribing = 2 };

inline constexpr int HUD_BAR_COUNT = platform::HUD_BARS;
inline constexpr double HUD_MIN_BAR_HEIGHT = 2.5;
inline constexpr double HUD_MAX_BAR_HEIGHT = 26.0;

inline constexpr platform::HudStyle HUD_STYLE{
    .width = 141,
    .height = 38,
    .bottom_margin = 96,
    .background = {0.07, 0.07, 0.09, 0.86},
    .corner_radius = 10.0,
    .bar_corner_radius = 1.5,
};
inline constexpr platform::HudColour HUD_LISTENING_COLOUR{0.42, 0.72, 1.0, 1.0};     // light blue
inline constexpr platform::HudColour HUD_TRANSCRIBING_COLOUR{1.0, 0.78, 0.35, 1.0};  // amber

// clamp(sqrt(max(level, 0)) * 26 + 2.5, 2.5, 26); a level that is not a number counts as 0.
double hud_bar_height(float level);
// Bar i: x = i * 6 + 12, width 3, centred vertically in the panel.
platform::HudRect hud_bar_frame(int i, float level);

class HudModel {
public:
    // Levels and ticks back to zero, blue bars.
    void show_listening();
    // Amber bars; levels and ticks stay.
    void show_transcribing();
    void hide() { mode_ = HudMode::Hidden; }
    // One animation frame. False (and nothing changed) while hidden.
    bool tick(float level);

    HudMode mode() const { return mode_; }
    std::uint64_t ticks() const { return ticks_; }
    const std::array<float, HUD_BAR_COUNT>& levels() const { return levels_; }
    const platform::HudColour& colour() const { return colour_; }
    platform::HudPicture picture() const;

private:
    std::array<float, HUD_BAR_COUNT> levels_{};
    std::uint64_t ticks_ = 0;
    HudMode mode_ = HudMode::Hidden;
    platform::HudColour colour_ = HUD_LISTENING_COLOUR;
};

}  // namespace voice_live
