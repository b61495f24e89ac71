// Where updates come from and go to: the appcast address, the updates folder and the installed
// bundle being replaced.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace update {

inline constexpr const char* APPCAST_URL_VARIABLE = "QUILLET_UPDATE_APPCAST_URL";

// $QUILLET_UPDATE_APPCAST_URL when set and not empty, else the build's built-in address, if any.
std::optional<std::string> update_appcast_url();

// The data folder's "updates" (on Linux $XDG_DATA_HOME/quillet/updates).
std::optional<std::filesystem::path> default_updates_dir();

// The application bundle holding the running executable (see bundle_root_of).
std::optional<std::filesystem::path> current_bundle_root();

// The nearest of `exe` and its ancestors whose extension is exactly ".app".
std::optional<std::filesystem::path> bundle_root_of(const std::filesystem::path& exe);

}  // namespace update
