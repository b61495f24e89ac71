// The loop's two small user-interface pieces: the listening indicator (the floating HUD) and the
// press/release cues. Each has a silent version, used when the piece is switched off, fails to
// start, or does not exist on this desktop, so the loop runs the same either way.
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>

#include "base/error.h"

namespace dictate {

class Indicator {
public:
    virtual ~Indicator() = default;
    virtual void show_listening() = 0;
    virtual void show_transcribing() = 0;
    virtual void hide() = 0;
    virtual void tick(float level) = 0;  // every loop tick, with the current audio level
};

class Cues {
public:
    virtual ~Cues() = default;
    virtual void press() = 0;
    virtual void release() = 0;
    virtual void refused() = 0;  // a press that does not start recording
};

class NullIndicator final : public Indicator {
public:
    void show_listening() override {}
    void show_transcribing() override {}
    void hide() override {}
    void tick(float) override {}
};

class NullCues final : public Cues {
public:
    void press() override {}
    void release() override {}
    void refused() override {}
};

// Makers of the real pieces. An empty maker means the desktop has none (the silent version is
// used without a notice); a maker's error is reported once.
using IndicatorMaker = std::function<quillet::Result<std::unique_ptr<Indicator>>()>;
using CuesMaker = std::function<quillet::Result<std::unique_ptr<Cues>>()>;

// This build's HUD and tones.
IndicatorMaker hud_maker();
CuesMaker tones_maker();

// Enabled: the maker's cues, or on its failure "[audio cues unavailable: {error} -- continuing
// silently]" on `err` and the silent cues. Disabled: the silent cues.
std::unique_ptr<Cues> build_cues(bool enabled, const CuesMaker& make, std::ostream& err);
std::unique_ptr<Cues> build_cues(bool enabled);

// Enabled: the maker's indicator, or on its failure "[indicator unavailable: {error} --
// continuing without it]" on `err` and the silent indicator. Disabled: the silent indicator.
std::unique_ptr<Indicator> build_hud(bool enabled, const IndicatorMaker& make, std::ostream& err);
std::unique_ptr<Indicator> build_hud(bool enabled);

}  // namespace dictate
