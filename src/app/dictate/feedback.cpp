#include "app/dictate/feedback.h"

#include <iostream>

#include "app/dictate/status_state.h"

namespace dictate {

const char* debug_name(StatusState state) {
    switch (state) {
        case StatusState::Idle: return "Idle";
        case StatusState::Listening: return "Listening";
        case StatusState::Transcribing: return "Transcribing";
        case StatusState::Error: return "Error";
        case StatusState::PermissionsNeeded: return "PermissionsNeeded";
    }
    return "Idle";
}

// The HUD and the tones are not part of this build yet: the loop runs with the silent versions.
IndicatorMaker hud_maker() { return {}; }
CuesMaker tones_maker() { return {}; }

std::unique_ptr<Cues> build_cues(bool enabled, const CuesMaker& make, std::ostream& err) {
    if (enabled && make) {
        auto cues = make();
        if (cues) return std::move(*cues);
        err << "[audio cues unavailable: " << cues.error().chain() << " -- continuing silently]\n";
    }
    return std::make_unique<NullCues>();
}

std::unique_ptr<Cues> build_cues(bool enabled) { return build_cues(enabled, tones_maker(), std::cerr); }

std::unique_ptr<Indicator> build_hud(bool enabled, const IndicatorMaker& make, std::ostream& err) {
    if (enabled && make) {
        auto indicator = make();
        if (indicator) return std::move(*indicator);
        err << "[indicator unavailable: " << indicator.error().chain() << " -- continuing without it]\n";
    }
    return std::make_unique<NullIndicator>();
}

std::unique_ptr<Indicator> build_hud(bool enabled) { return build_hud(enabled, hud_maker(), std::cerr); }

}  // namespace dictate
