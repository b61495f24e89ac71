// The virtual desktop of tests/harness/desktop.sh, owned by one test: started in a private
// folder, its variables (DISPLAY, the D-Bus session, HOME, the sound server) set in this process
// for the test's lifetime, and ended by the process ids the script recorded.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace testing_support {

struct DesktopOptions {
    bool x = true;  // false: the virtual microphone alone, without an X server or a session bus
    bool window_manager = true;
    bool tray = false;  // a StatusNotifierWatcher on the session bus
    bool mic = false;   // PulseAudio with the null sink "vmic" as the default source
    // The desktop portal service with tests/harness/portal_backend.py as the desktop's backend
    // (see support/portal_backend.h); `portal_shortcuts` false leaves out its global shortcuts.
    bool portal = false;
    bool portal_shortcuts = true;
    // Instead of X: headless mutter on Wayland (run as the user in WAYLAND_SESSION_USER) with the
    // portal service, whose scripted backend passes remote-desktop keys on to mutter.
    bool gnome_wayland = false;
    // For a test that kills its X server: a display number no other test's server takes next.
    bool lone_display = false;
};

class Desktop {
public:
    // nullptr (with `why` filled) when the harness could not start.
    static std::unique_ptr<Desktop> start(const DesktopOptions& options, std::string& why);
    ~Desktop();
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    // The variables a client of this desktop needs, as the script wrote them.
    const std::map<std::string, std::string>& env() const { return env_; }
    const std::filesystem::path& dir() const { return dir_.path(); }
    std::filesystem::path home() const { return dir_.path() / "home"; }

    // Plays a WAV file into the virtual microphone; false (with `why`) on failure.
    bool play(const std::filesystem::path& wav, std::string& why) const;

private:
    Desktop() = default;

    TempDir dir_;
    std::map<std::string, std::string> env_;
    std::vector<std::unique_ptr<ScopedEnv>> scoped_;
    bool up_ = false;
};

// True when the CI variable is set: a test that needs the harness then fails instead of skipping.
bool in_ci();

}  // namespace testing_support

// Starts the desktop into `var` (a std::unique_ptr<Desktop>) or ends the test: skipped with the
// reason on a developer's machine, failed in CI.
#define QUILLET_START_DESKTOP(var, options)                                          \
    do {                                                                              \
        std::string quillet_desktop_why_;                                             \
        var = ::testing_support::Desktop::start(options, quillet_desktop_why_);       \
        if (!var) {                                                                   \
            if (::testing_support::in_ci()) FAIL() << quillet_desktop_why_;           \
            GTEST_SKIP() << quillet_desktop_why_;                                     \
        }                                                                             \
    } while (0)
