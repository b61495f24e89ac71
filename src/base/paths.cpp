#include "base/paths.h"

#include <cstdlib>
#include <string_view>

#include "base/utf8.h"

namespace quillet::paths {
namespace fs = std::filesystem;

std::optional<fs::path> env_override(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr || *v == '\0' || !utf8::is_valid(v)) return std::nullopt;
    return fs::path(v);
}

std::optional<fs::path> home_dir() { return env_override("HOME"); }

namespace {
// An XDG variable counts only when it holds an absolute path; otherwise the standard default
// under the home folder applies, and the temporary folder when there is no home at all.
fs::path xdg_base(const char* var, const char* home_relative) {
    if (auto v = env_override(var); v && v->is_absolute()) return *v;
    if (auto home = home_dir()) return *home / home_relative;
    return fs::temp_directory_path();
}
}  // namespace

std::optional<fs::path> config_home() {
    if (auto v = env_override("XDG_CONFIG_HOME"); v && v->is_absolute()) return *v;
    if (auto home = home_dir()) return *home / ".config";
    return std::nullopt;
}

fs::path config_dir() { return xdg_base("XDG_CONFIG_HOME", ".config") / "quillet"; }
fs::path data_dir() { return xdg_base("XDG_DATA_HOME", ".local/share") / "quillet"; }
fs::path state_dir() { return xdg_base("XDG_STATE_HOME", ".local/state") / "quillet"; }

}  // namespace quillet::paths
