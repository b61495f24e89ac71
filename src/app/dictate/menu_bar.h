// The tray item and its menu as the status UI: the status line and icon follow the dictation
// state, the armed switch its check mark, and clicks become menu events for the loop to poll.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/dictate/status_ui.h"
#include "base/channel.h"
#include "base/error.h"
#include "platform/tray.h"

namespace dictate {

class MenuBar final : public StatusUi {
public:
    // Opens the tray through `open` with the menu of menu_items() and the Idle icon. Fails off
    // the main thread ("the menu bar must be created on the main thread") and when the tray
    // cannot be opened.
    static quillet::Result<std::unique_ptr<MenuBar>> create(const platform::TrayOpener& open);
    ~MenuBar() override;

    void set_state(StatusState state) override;
    void set_hold_key(const std::string& label) override;
    void set_armed(bool armed) override;
    void set_update_text(const std::string& text) override;
    std::vector<MenuEvent> poll_events() override;

private:
    MenuBar(std::unique_ptr<platform::Tray> tray, std::shared_ptr<quillet::Channel<MenuEvent>> events)
        : tray_(std::move(tray)), events_(std::move(events)) {}

    std::unique_ptr<platform::Tray> tray_;
    // The sending half lives in the tray's click handler.
    std::shared_ptr<quillet::Channel<MenuEvent>> events_;
    StatusState state_ = StatusState::Idle;
    bool armed_ = false;
};

}  // namespace dictate
