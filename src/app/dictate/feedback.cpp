/*
 * Puts the floating HUD and the tones behind the loop's Indicator and Cues interfaces, and chooses
 * between them and the silent versions. A maker builds nothing until it is called, so the build
 * functions create no real piece that is switched off. A creation error travels up as a Result and
 * stops in the build functions, which turn it into a notice and a silent object.
 */
#include "app/dictate/feedback.h"

#include <iostream>

#include "app/dictate/status_state.h"
#include "live/hud.h"
#include "live/tones.h"

namespace dictate {

const char* debug_name(StatusState state) {
    switch (state) {
        case StatusState::Idle: return "Idle";
        case StatusState::Listening: return "Listening";
        case StatusState::Transcribing: return "Transcribing";
        case StatusState::Error: return "Error";
        case StatusState::PermissionsNeeded: return "PermissionsNeeded";
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // that checks enum switches can point out a state added without a name.
    return "Idle";
}

namespace {

class HudIndicator final : public Indicator {
public:
    explicit HudIndicator(std::unique_ptr<voice_live::Hud> hud) : hud_(std::move(hud)) {}
    void show_listening() override { hud_->show_listening(); }
    void show_transcribing() override { hud_->show_transcribing(); }
    void hide() override { hud_->hide(); }
    void tick(float level) override { hud_->tick(level); }

private:
    std::unique_ptr<voice_live::Hud> hud_;
};

class ToneCues final : public Cues {
public:
    explicit ToneCues(std::unique_ptr<voice_live::Tones> tones) : tones_(std::move(tones)) {}
    void press() override { tones_->press(); }
    void release() override { tones_->release(); }
    void refused() override { tones_->refused(); }

private:
    std::unique_ptr<voice_live::Tones> tones_;
};

}  // namespace

IndicatorMaker hud_maker() {
    return []() -> quillet::Result<std::unique_ptr<Indicator>> {
        auto hud = voice_live::Hud::create();
        if (!hud) return quillet::fail(std::move(hud).error());
        // The pointer is converted to the interface type here because the Result holds a
        // unique_ptr to Indicator, not to HudIndicator.
        return std::unique_ptr<Indicator>(std::make_unique<HudIndicator>(std::move(*hud)));
    };
}

CuesMaker tones_maker() {
    return []() -> quillet::Result<std::unique_ptr<Cues>> {
        auto tones = voice_live::Tones::create();
        if (!tones) return quillet::fail(std::move(tones).error());
        return std::unique_ptr<Cues>(std::make_unique<ToneCues>(std::move(*tones)));
    };
}

std::unique_ptr<Cues> build_cues(bool enabled, const CuesMaker& make, std::ostream& err) {
    // An empty std::function tests false, so a missing maker skips the call, which would otherwise
    // throw, and gives the silent cues without a notice.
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
        // The pointer has to be moved out of the Result, since a unique_ptr cannot be copied.
        if (indicator) return std::move(*indicator);
        err << "[indicator unavailable: " << indicator.error().chain() << " -- continuing without it]\n";
    }
    return std::make_unique<NullIndicator>();
}

std::unique_ptr<Indicator> build_hud(bool enabled) { return build_hud(enabled, hud_maker(), std::cerr); }

}  // namespace dictate
