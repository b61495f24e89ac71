/*
 * Works out each location anew on every call, and returns nullopt where there is none to give.
 */
#include "app/update/update_locations.h"

#include "base/paths.h"
#include "platform/process.h"

namespace update {

std::optional<std::string> update_appcast_url() {
    if (auto v = quillet::paths::env_override(APPCAST_URL_VARIABLE)) return v->string();
#ifdef QUILLET_UPDATE_APPCAST_URL_DEFAULT
    // An empty built-in address counts as not configured.
    if (std::string built_in = QUILLET_UPDATE_APPCAST_URL_DEFAULT; !built_in.empty()) return built_in;
#endif
    return std::nullopt;
}

std::optional<std::filesystem::path> default_updates_dir() {
    if (auto dir = quillet::paths::data_dir()) return *dir / "updates";
    return std::nullopt;
}

std::optional<std::filesystem::path> current_bundle_root() {
    auto exe = platform::current_exe();
    if (!exe) return std::nullopt;
    return bundle_root_of(*exe);
}

std::optional<std::filesystem::path> bundle_root_of(const std::filesystem::path& exe) {
    // Climbs from the executable itself: /Applications/X.app/Contents/MacOS/x yields
    // /Applications/X.app after three steps.
    for (std::filesystem::path p = exe; !p.empty(); p = p.parent_path()) {
        if (p.extension() == ".app") return p;
        // A root is its own parent, so without this break an absolute path outside any bundle
        // would loop forever.
        if (p == p.parent_path()) break;
    }
    return std::nullopt;
}

}  // namespace update
