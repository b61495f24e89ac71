#include "app/dictate/menu_bar.h"

#include "app/dictate/menu_table.h"
#include "platform/process.h"

namespace dictate {

quillet::Result<std::unique_ptr<MenuBar>> MenuBar::create(const platform::TrayOpener& open) {
    if (!platform::is_main_thread()) return quillet::fail("the menu bar must be created on the main thread");
    auto events = std::make_shared<quillet::Channel<MenuEvent>>();
    platform::TrayLayout layout;
    layout.id = "quillet-voice";
    layout.title = "quillet-voice";
    layout.items = menu_items();
    layout.icons = status_icons();
    layout.icon = icon_index(StatusState::Idle);
    layout.on_click = [events](int tag) {
        // A send after the menu bar has gone is dropped; nobody would poll it.
        if (auto event = menu_event_for_tag(tag)) events->send(*event);
    };
    auto tray = open(std::move(layout));
    if (!tray) return quillet::Unexpected(quillet::Error("cannot show the tray item").caused_by(tray.error()));
    return std::unique_ptr<MenuBar>(new MenuBar(std::move(*tray), std::move(events)));
}

MenuBar::~MenuBar() {
    // The tray goes first, so no click arrives while the channel closes.
    tray_.reset();
    events_->close();
}

void MenuBar::set_state(StatusState state) {
    // Repeats change nothing, so the icon is replaced only on real changes.
    if (state == state_) return;
    state_ = state;
    tray_->set_title(STATUS_LINE_ITEM, status_line(state));
    tray_->show_icon(icon_index(state));
}

void MenuBar::set_hold_key(const std::string& label) { tray_->set_title(HOLD_KEY_LINE_ITEM, hold_key_line(label)); }

void MenuBar::set_armed(bool armed) {
    armed_ = armed;
    tray_->set_checked(ARMED_ITEM, armed);
}

void MenuBar::set_update_text(const std::string& text) { tray_->set_title(UPDATE_LINE_ITEM, update_line(text)); }

std::vector<MenuEvent> MenuBar::poll_events() { return events_->drain(); }

}  // namespace dictate
