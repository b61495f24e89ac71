/*
 * Walks the desktop names in the order given, returns the first table entry that `installed`
 * confirms, and otherwise tries the mixer.
 */
#include "app/settings/sound_settings.h"

namespace settings {
namespace fs = std::filesystem;

std::optional<ProgramCommand> sound_settings_command(std::string_view current_desktop,
                                                     const std::function<bool(const fs::path&)>& installed) {
    struct Known {
        const char* desktop;
        ProgramCommand command;
    };
    // Each desktop's own settings application first, then the mixer that works on any of them
    // (its fourth tab lists the input devices).
    const Known known[] = {
        {"GNOME", {"/usr/bin/gnome-control-center", {"sound"}}},
        {"Unity", {"/usr/bin/gnome-control-center", {"sound"}}},
        {"Budgie", {"/usr/bin/gnome-control-center", {"sound"}}},
        {"KDE", {"/usr/bin/systemsettings", {"kcm_pulseaudio"}}},
        {"X-Cinnamon", {"/usr/bin/cinnamon-settings", {"sound"}}},
        {"MATE", {"/usr/bin/mate-volume-control", {"--page=input"}}},
    };
    std::string_view rest = current_desktop;
    while (!rest.empty()) {
        std::size_t colon = rest.find(':');
        // "ubuntu:GNOME" yields "ubuntu", which matches nothing, then "GNOME". For the last name
        // `colon` is npos, so `substr` takes everything left.
        std::string_view name = rest.substr(0, colon);
        // The last name must empty `rest` explicitly: npos + 1 wraps to 0, which would repeat that
        // name forever.
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        for (const auto& k : known) {
            // Names match exactly, case included. A match without its program doesn't end the
            // search.
            if (name == k.desktop && installed(k.command.program)) return k.command;
        }
    }
    ProgramCommand mixer{"/usr/bin/pavucontrol", {"--tab=4"}};
    if (installed(mixer.program)) return mixer;
    return std::nullopt;
}

}  // namespace settings
