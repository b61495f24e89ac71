// What the tray menu holds and how it reads: the items top to bottom, the tags its actions carry,
// the status titles and the icon of each status. The tray backend only shows these.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/dictate/status_state.h"
#include "app/dictate/status_ui.h"
#include "platform/tray.h"

namespace dictate {

// Positions of the items that change after creation, in menu_items().
inline constexpr std::size_t STATUS_LINE_ITEM = 0;
inline constexpr std::size_t HOLD_KEY_LINE_ITEM = 1;
inline constexpr std::size_t ARMED_ITEM = 3;
inline constexpr std::size_t UPDATE_LINE_ITEM = 7;

// Status line, hold-key line, separator, "Dictation Armed" (tag 1), separator, "Settings…"
// (tag 2), separator, update line, "Check for Updates…" (tag 4), separator, "Quit" (tag 3).
std::vector<platform::TrayMenuItem> menu_items();

// A click on an action item with this tag: tag 1 to 4 give event tag - 1, any other tag nothing.
std::optional<MenuEvent> menu_event_for_tag(int tag);

// "Idle", "Listening…", "Transcribing…", "Error", "Permissions needed"
const char* status_title(StatusState state);
// "Status: " followed by the state's title.
std::string status_line(StatusState state);
std::string hold_key_line(std::string_view label);  // "Hold key: {label}"
std::string update_line(std::string_view text);     // "Update: {text}"

// One icon per state, indexed by the state's code.
std::vector<platform::TrayIcon> status_icons();
std::size_t icon_index(StatusState state);

}  // namespace dictate
