/*
 * Works out which saved settings a running agent can take over, and reads the settings file for
 * both ways of starting. plan_reload() only compares and copies: it returns the settings to run
 * with and flags for the caller to act on. Both loaders fall back to defaults instead of failing.
 */
#include "app/dictate/agent_settings.h"

#include <ostream>

#include "asr/whisper_engine_switches.h"

namespace dictate {

SettingsReload plan_reload(const settings::Settings& started, const settings::Settings& running,
                           const settings::Settings& loaded) {
    SettingsReload r;
    // The key source is the hold key's too: both are set up once, at start.
    r.restart_notice = loaded.hold_key != started.hold_key || loaded.hold_key_source != started.hold_key_source ||
                       loaded.model != started.model ||
                       loaded.transcribe_while_speaking != started.transcribe_while_speaking;
    // Takes the whole file, then puts back the four values fixed at start. With hold key A in use
    // and B loaded, applied keeps A and restart_notice is true; saving A again clears the notice,
    // because that test compares with `started`.
    r.applied = loaded;
    r.applied.hold_key = running.hold_key;
    r.applied.hold_key_source = running.hold_key_source;
    r.applied.model = running.model;
    r.applied.transcribe_while_speaking = running.transcribe_while_speaking;
    r.hud_changed = loaded.hud_enabled != running.hud_enabled;
    r.sound_changed = loaded.sound_enabled != running.sound_enabled;
    // Stays empty when nothing changed, so a contained false means "turn the checks off".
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

settings::Settings settings_or_defaults() {
    auto loaded = settings::load();
    return loaded ? loaded->settings : settings::Settings{};
}

bool while_speaking(const settings::Settings& s, std::ostream& err) {
    const auto choice =
        voice_asr_whisper::transcribe_while_speaking(s.transcribe_while_speaking, voice_asr_whisper::process_environment());
    for (const auto& warning : choice.warnings) err << warning << "\n";
    return choice.on;
}

}  // namespace dictate
