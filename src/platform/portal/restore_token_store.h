// The remote-desktop permission's restore token, kept for the login session: with it the desktop
// starts the next session (after a restart of the program) without asking again. It lives in the
// login session's runtime folder, which the system empties at logout, readable by the user alone:
// the token lets its holder send keys without a dialog.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace platform::portal {

// Tokens are short identifiers; anything longer is not one.
inline constexpr std::size_t MAX_RESTORE_TOKEN_BYTES = 1024;

// runtime folder/remote-desktop-token; nullopt without a runtime folder.
std::optional<std::filesystem::path> restore_token_path();

// The token saved at `path`; empty when there is none, or what is there is not a token (too long,
// or anything but printable ASCII).
std::string load_restore_token(const std::filesystem::path& path);

// Saves `token` (mode 0600, its folder 0700, created when missing); false when it could not be
// written, which only means the desktop will ask again next time.
bool save_restore_token(const std::filesystem::path& path, const std::string& token);

}  // namespace platform::portal
