// What the agent takes over from the settings file after the settings window closed: the mode,
// paste and the three switches apply at once; the hold key, the model and recognition while
// speaking (all three fixed when the worker starts) only at the next start.
#pragma once

#include <iosfwd>
#include <optional>

#include "app/settings/settings.h"

namespace dictate {

inline constexpr const char* RESTART_NOTICE =
    "[settings saved -- hold key / model / transcribe-while-speaking changes take effect the next time Quillet "
    "Voice is relaunched; "
    "everything else applied now]";

struct SettingsReload {
    bool restart_notice = false;  // the hold key or its source, the model or recognition while speaking differ
    settings::Settings applied;   // what runs from now on (those as started)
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

// The settings file's choices, or the defaults when it cannot be read, without a word: for the
// terminal `dictate`, whose options say everything else.
settings::Settings settings_or_defaults();

// Whether the worker recognises while the user speaks: QUILLET_TRANSCRIBE_WHILE_SPEAKING (1 or 0)
// over the settings' choice; a value that is not accepted is reported on `err` and ignored.
bool while_speaking(const settings::Settings& s, std::ostream& err);

}  // namespace dictate
