#include "live/hud.h"

#include "platform/process.h"

namespace voice_live {

quillet::Result<std::unique_ptr<Hud>> Hud::create() { return create(platform::open_hud_window); }

quillet::Result<std::unique_ptr<Hud>> Hud::create(const WindowOpener& open) {
    if (!platform::is_main_thread()) return quillet::fail("the HUD must be created on the main thread");
    auto window = open(HUD_STYLE);
    if (!window) return quillet::fail(std::move(window).error());
    std::unique_ptr<Hud> hud(new Hud(std::move(*window)));
    hud->window_->draw(hud->model_.picture());
    return hud;
}

void Hud::show_listening() {
    model_.show_listening();
    window_->draw(model_.picture());
    window_->bring_to_front();
}

void Hud::show_transcribing() {
    model_.show_transcribing();
    window_->draw(model_.picture());
    window_->bring_to_front();
}

void Hud::hide() {
    model_.hide();
    window_->order_out();
}

void Hud::tick(float level) {
    if (model_.tick(level)) window_->draw(model_.picture());
}

}  // namespace voice_live
