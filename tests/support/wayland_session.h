// The headless sway session of tests/harness/wayland.sh, owned by one test binary: started in a
// private folder, its variables (WAYLAND_DISPLAY, XDG_RUNTIME_DIR, the D-Bus session) set in this
// process while it lives, and ended by the process ids the script recorded. The session's own
// programs run as an unprivileged user (sway refuses root); this process stays root and reaches
// the compositor's socket all the same.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace testing_support {

class WaylandSession {
public:
    // nullptr (with `why` filled) when the session could not start, sway missing included. With
    // `mic`, the session also has the virtual microphone (speech played to its "vmic" sink).
    static std::unique_ptr<WaylandSession> start(std::string& why, bool mic = false);
    ~WaylandSession();
    WaylandSession(const WaylandSession&) = delete;
    WaylandSession& operator=(const WaylandSession&) = delete;

    const std::map<std::string, std::string>& env() const { return env_; }
    const std::filesystem::path& dir() const { return dir_.path(); }

    // The argument vector that runs `argv` as the session user with the session's variables.
    std::vector<std::string> as_user(const std::vector<std::string>& argv) const;
    // A copy of `file` the session user can read (and run), whatever the permissions of the
    // folders the original sits in.
    std::filesystem::path user_copy(const std::filesystem::path& file) const;

    // Sends one command to the session's key injector ("tap Return", "press Control_L") and waits
    // for its answer; false (with `why`) unless it answered "ok".
    bool keys(const std::string& command, std::string& why) const;

private:
    WaylandSession() = default;

    TempDir dir_;
    std::map<std::string, std::string> env_;
    std::vector<std::unique_ptr<ScopedEnv>> scoped_;
    bool up_ = false;
};

}  // namespace testing_support
