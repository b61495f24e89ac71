// What the menu-bar status item shows. The codes are the values the loop passes.
#pragma once

#include <cstdint>

namespace dictate {

enum class StatusState : std::uint8_t {
    Idle = 0,
    Listening = 1,
    Transcribing = 2,
    Error = 3,
    PermissionsNeeded = 4,
};

// "Idle", "Listening", "Transcribing", "Error", "PermissionsNeeded"
const char* debug_name(StatusState state);

}  // namespace dictate
