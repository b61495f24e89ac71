// Which program opens a desktop's sound settings on the input page.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/settings/sound_settings.h"

namespace settings {
namespace {

namespace fs = std::filesystem;

TEST(SoundSettings, ProgramForTheDesktop) {
    const fs::path gnome = "/usr/bin/gnome-control-center", kde = "/usr/bin/systemsettings",
                   mixer = "/usr/bin/pavucontrol";
    struct Case {
        const char* name;
        std::string desktop;
        std::vector<fs::path> installed;
        std::optional<ProgramCommand> want;
    };
    // The desktop name picks the program, not the order of the installed list: "KDE" with both
    // control panels present gives systemsettings. With only pavucontrol installed, the same name
    // falls back to the mixer. "GNOME-Flashback-not" expects no command though
    // gnome-control-center is there, so a prefix match on "GNOME" would fail here.
    const Case cases[] = {
        {"GNOME", "GNOME", {gnome, mixer}, ProgramCommand{gnome, {"sound"}}},
        {"Ubuntu's list", "ubuntu:GNOME", {gnome}, ProgramCommand{gnome, {"sound"}}},
        {"KDE", "KDE", {gnome, kde}, ProgramCommand{kde, {"kcm_pulseaudio"}}},
        {"desktop's program missing", "KDE", {mixer}, ProgramCommand{mixer, {"--tab=4"}}},
        {"unknown desktop", "openbox", {gnome, mixer}, ProgramCommand{mixer, {"--tab=4"}}},
        {"no desktop named", "", {mixer}, ProgramCommand{mixer, {"--tab=4"}}},
        {"nothing installed", "GNOME", {}, std::nullopt},
        {"a name is matched whole", "GNOME-Flashback-not", {gnome}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Answers from the case's own list instead of the disk, so the result does not depend on
        // which programs the test machine has.
        auto installed = [&](const fs::path& p) {
            return std::find(c.installed.begin(), c.installed.end(), p) != c.installed.end();
        };
        EXPECT_EQ(sound_settings_command(c.desktop, installed), c.want);
    }
}

}  // namespace
}  // namespace settings
