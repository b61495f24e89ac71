// The stored diagnostics-upload opt-in (diagnostics.txt). Switching it on sends nothing: no part
// of this program uploads anything; the flag only records the user's choice.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "base/error.h"

namespace diagnostics {

// $QUILLET_VOICE_DIAGNOSTICS_SETTING_PATH, else diagnostics.txt in the configuration folder;
// nullopt without either.
std::optional<std::filesystem::path> setting_path();

// Writes "upload_enabled = true|false" and a line feed, replacing the file and creating its folder.
quillet::Result<void> save_setting(bool enabled);

// The first line (trimmed) that starts with "upload_enabled", followed by any run of "=" and
// spaces and then exactly "true" or "false", decides; otherwise false.
bool upload_enabled_in(std::string_view text);

// False when the file is missing, unreadable or has no valid line.
bool is_upload_enabled();

}  // namespace diagnostics
