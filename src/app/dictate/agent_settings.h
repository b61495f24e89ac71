// What the agent takes over from the settings file after the settings window closed: the mode,
// paste and the three switches apply at once; the hold key and the model only at the next start.
#pragma once

#include <iosfwd>
#include <optional>

#include "app/settings/settings.h"

namespace dictate {

inline constexpr const char* RESTART_NOTICE =
    "[settings saved -- hold key / model changes take effect the next time Quillet Voice is relaunched; "
    "everything else applied now]";

struct SettingsReload {
    bool restart_notice = false;  // the hold key (or its source) or the model differ from the ones started with
    settings::Settings applied;   // what runs from now on (hold key and model as started)
    bool hud_changed = false;
    bool sound_changed = false;
    std::optional<bool> update_checks;  // set when the switch changed

    bool operator==(const SettingsReload&) const = default;
};

// `started`: the settings the agent armed with; `running`: what it runs with now.
SettingsReload plan_reload(const settings::Settings& started, const settings::Settings& running,
                           const settings::Settings& loaded);

// The settings the agent starts with: the file's, each rejected line reported as "settings
// warning: {error}"; or, when the file cannot be read, "[settings unavailable: {error} -- using
// defaults]" and the defaults.
settings::Settings load_settings_reporting(std::ostream& err);

}  // namespace dictate
