/*
 * Keeps the token as the whole content of one file. Loading and saving apply the same check, and a
 * failed load gives an empty string, which the keyboard takes as having no token.
 */
#include "platform/portal/restore_token_store.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "base/paths.h"
#include "platform/text_file.h"

namespace platform::portal {

namespace {

// Spaces, line ends and non-ASCII bytes fail, so a token followed by a newline is rejected.
bool is_token(const std::string& text) {
    return !text.empty() && text.size() <= MAX_RESTORE_TOKEN_BYTES &&
           std::all_of(text.begin(), text.end(), [](char c) { return c > 0x20 && c < 0x7f; });
}

}  // namespace

std::optional<std::filesystem::path> restore_token_path() {
    auto dir = quillet::paths::runtime_dir();
    if (!dir) return std::nullopt;
    return *dir / "remote-desktop-token";
}

std::string load_restore_token(const std::filesystem::path& path) {
    std::error_code ec;
    // A bound before reading: whatever sits there, it is not read whole if it cannot be a token.
    if (std::filesystem::file_size(path, ec) > MAX_RESTORE_TOKEN_BYTES || ec) return {};
    auto text = read_file(path);
    if (!text || !is_token(*text)) return {};
    return *text;
}

bool save_restore_token(const std::filesystem::path& path, const std::string& token) {
    if (!is_token(token)) return false;
    const auto dir = path.parent_path();
    // Creates just the last folder of the path; one that already exists is accepted with the mode
    // it has.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
    return replace_file(path, token, FileAccess::Private).has_value();
}

}  // namespace platform::portal
