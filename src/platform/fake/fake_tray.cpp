/*
 * Applies menu changes to a shared state and logs them, so the tray object itself holds nothing
 * but a pointer to that state. The opener fills the state and marks it open, the tray's methods
 * update it, and destruction marks it closed while leaving the rest readable.
 */
#include "platform/fake/fake_tray.h"

#include "base/abort.h"

namespace platform {

void FakeTrayState::click(int tag) const {
    if (open && layout.on_click) layout.on_click(tag);
}

FakeTray::~FakeTray() { state_->open = false; }

void FakeTray::set_title(std::size_t item, const std::string& title) {
    // An index outside the opened layout aborts the test instead of being ignored.
    if (item >= state_->layout.items.size()) quillet::abort_with("fake tray: no item " + std::to_string(item));
    state_->layout.items[item].title = title;
    state_->log.push_back("title " + std::to_string(item) + " " + title);
}

void FakeTray::set_checked(std::size_t item, bool checked) {
    if (item >= state_->checked.size()) quillet::abort_with("fake tray: no item " + std::to_string(item));
    state_->checked[item] = checked;
    state_->log.push_back("checked " + std::to_string(item) + (checked ? " on" : " off"));
}

void FakeTray::show_icon(std::size_t icon) {
    if (icon >= state_->layout.icons.size()) quillet::abort_with("fake tray: no icon " + std::to_string(icon));
    state_->icon = icon;
    state_->log.push_back("icon " + std::to_string(icon));
}

TrayOpener fake_tray_opener(std::shared_ptr<FakeTrayState> state) {
    return [state](TrayLayout layout) -> quillet::Expected<std::unique_ptr<Tray>, std::string> {
        // A failed open returns before touching the state, so what an earlier tray recorded
        // remains.
        if (state->fail_open) return quillet::Unexpected(*state->fail_open);
        // Sized from the layout before it is moved away below; every item starts unchecked.
        state->checked.assign(layout.items.size(), false);
        state->icon = layout.icon;
        state->layout = std::move(layout);
        state->log.clear();
        state->open = true;
        return std::unique_ptr<Tray>(std::make_unique<FakeTray>(state));
    };
}

}  // namespace platform
