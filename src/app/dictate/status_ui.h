// The tray item and its menu, as the dictation loop and the agent see them. The real one lives in
// the tray module; the silent one is used when there is no tray host on the session, so an agent
// without a tray still dictates (and can then only be ended from outside).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/dictate/status_state.h"
#include "base/error.h"

namespace dictate {

// What the menu reports, in menu-tag order minus one.
enum class MenuEvent : std::uint8_t {
    ToggleArmed = 0,
    OpenSettings = 1,
    Quit = 2,
    CheckForUpdates = 3,
};

// "ToggleArmed", "OpenSettings", "Quit", "CheckForUpdates"
const char* debug_name(MenuEvent event);

class StatusUi {
public:
    virtual ~StatusUi() = default;
    virtual void set_state(StatusState state) = 0;
    virtual void set_hold_key(const std::string& label) = 0;
    virtual void set_armed(bool armed) = 0;
    virtual void set_update_text(const std::string&) {}
    // Every event received since the last poll, in order, without waiting.
    virtual std::vector<MenuEvent> poll_events() = 0;
};

class NullStatusUi final : public StatusUi {
public:
    void set_state(StatusState) override {}
    void set_hold_key(const std::string&) override {}
    void set_armed(bool) override {}
    std::vector<MenuEvent> poll_events() override { return {}; }
};

// Makes the real status UI (the tray menu); an empty maker means this build has none.
using StatusUiMaker = std::function<quillet::Result<std::unique_ptr<StatusUi>>()>;
StatusUiMaker status_ui_maker();

}  // namespace dictate
