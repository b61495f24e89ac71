#include "app/dictate/agent_settings.h"

#include <ostream>

namespace dictate {

SettingsReload plan_reload(const settings::Settings& started, const settings::Settings& running,
                           const settings::Settings& loaded) {
    SettingsReload r;
    // The key source is the hold key's too: both are set up once, at start.
    r.restart_notice = loaded.hold_key != started.hold_key || loaded.hold_key_source != started.hold_key_source ||
                       loaded.model != started.model;
    r.applied = loaded;
    r.applied.hold_key = running.hold_key;
    r.applied.hold_key_source = running.hold_key_source;
    r.applied.model = running.model;
    r.hud_changed = loaded.hud_enabled != running.hud_enabled;
    r.sound_changed = loaded.sound_enabled != running.sound_enabled;
    if (loaded.update_check_enabled != running.update_check_enabled) r.update_checks = loaded.update_check_enabled;
    return r;
}

settings::Settings load_settings_reporting(std::ostream& err) {
    auto loaded = settings::load();
    if (!loaded) {
        err << "[settings unavailable: " << loaded.error().display() << " -- using defaults]\n";
        return {};
    }
    for (const auto& e : loaded->errors) err << "settings warning: " << e.display() << "\n";
    return loaded->settings;
}

}  // namespace dictate
