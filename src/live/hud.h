// The floating HUD: the bar model driving a window that never takes focus. Created and driven on
// the main thread only.
#pragma once

#include <functional>
#include <memory>

#include "base/error.h"
#include "live/hud_model.h"
#include "platform/hud_window.h"

namespace voice_live {

class Hud {
public:
    using WindowOpener = std::function<quillet::Result<std::unique_ptr<platform::HudWindow>>(const platform::HudStyle&)>;

    // The desktop's panel, hidden, with 20 zero levels and 0 ticks. Fails off the main thread
    // with "the HUD must be created on the main thread", or when the window cannot be made.
    static quillet::Result<std::unique_ptr<Hud>> create();
    static quillet::Result<std::unique_ptr<Hud>> create(const WindowOpener& open);

    // Levels and ticks reset, blue bars, shown in front without taking focus.
    void show_listening();
    // Amber bars, shown in front; levels and ticks stay.
    void show_transcribing();
    void hide();
    // One animation frame from the current audio level; nothing while hidden.
    void tick(float level);

    const HudModel& model() const { return model_; }

private:
    explicit Hud(std::unique_ptr<platform::HudWindow> window) : window_(std::move(window)) {}

    HudModel model_;
    std::unique_ptr<platform::HudWindow> window_;
};

}  // namespace voice_live
