// Swapping the installed bundle for the staged one after this process has exited, and starting
// the new version. A small /bin/sh script does it, since it has to outlive us.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "app/update/update_error.h"
#include "base/error.h"
#include "platform/subprocess.h"

namespace update {

// POSIX shell single quoting: 'text', each ' inside written as '\''.
std::string shell_quote(std::string_view text);

// Starts the bundle's executable directly; `exe_in_bundle` is its path relative to the bundle.
std::string default_relaunch_cmd(const std::filesystem::path& installed_bundle,
                                 const std::filesystem::path& exe_in_bundle = "Contents/MacOS/quillet-voice");

// The script that waits up to 120 s for `pid` to exit, moves the installed bundle aside, moves
// the staged one into place (restoring the backup if that fails), removes the backup and runs
// `relaunch_cmd`.
std::string build_relaunch_script(std::uint32_t pid, const std::filesystem::path& installed_bundle,
                                  const std::filesystem::path& staged_bundle, std::string_view relaunch_cmd);

// Writes the script (mode 0700) and starts "/bin/sh <path>" with every standard stream on the
// null device. The caller may wait for the returned child or release it.
UpdateResult<platform::Child> spawn_relaunch_helper(const std::string& script, const std::filesystem::path& path);

// Hands the swap to the relaunch helper; on success the caller must quit promptly.
quillet::Result<void> install_staged_update_and_relaunch(const std::filesystem::path& staged_bundle);

}  // namespace update
