// The crash hook: on a broken invariant (abort_with), a fatal signal or an escaping exception,
// write one scrubbed crash report into crash_dir(), then let the process die as it would have.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/common/app_version.h"

namespace diagnostics {

// What the program is doing, named in crash reports. The entry point sets it before each handler.
enum class Subsystem : uint8_t {
    Startup = 0,
    Onboarding = 1,
    Permissions = 2,
    Dictate = 3,
    Transcribe = 4,
    Command = 5,
    Models = 6,
    Bench = 7,
    Settings = 8,
    Diagnostics = 9,
    Unknown = 10,
};
extern std::atomic<uint8_t> ACTIVE_SUBSYSTEM;
void set_active_subsystem(Subsystem s);
const char* subsystem_name(uint8_t value);

inline constexpr const char* APP_VERSION = common::APP_VERSION;
inline constexpr const char* GIT_SHA = "unknown";

// Version, git sha and the device tier rendering, captured once.
struct CrashContext {
    std::string version;
    std::string git_sha;
    std::string device_tier;  // its own multi-line rendering
};
const CrashContext& context();

// $QUILLET_VOICE_CRASH_DIR, else $XDG_STATE_HOME/quillet/crashes; nullopt without a state folder.
std::optional<std::filesystem::path> crash_dir();

void install_panic_hook();

}  // namespace diagnostics
