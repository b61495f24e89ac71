/*
 * Works out the program's folders from the environment, with the home folder as fallback. The
 * config, data and state folders share one path: the XDG variable if it is absolute, else HOME,
 * else the account lookup held in an atomic pointer, which can be swapped at run time. A missing
 * answer travels up as nullopt, and require_home_dir turns it into an error; the runtime folder
 * skips the home steps.
 */
#include "base/paths.h"

#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/utf8.h"

namespace quillet::paths {
namespace fs = std::filesystem;

namespace {

// A password database entry is a few hundred bytes; NSS modules may want more, so the buffer
// grows on ERANGE, up to a bound.
constexpr std::size_t PASSWD_BUFFER_START = 1024;
constexpr std::size_t PASSWD_BUFFER_MAX = 1024 * 1024;

std::atomic<AccountHomeLookup> g_account_home_lookup{&account_home_dir};

std::optional<fs::path> xdg_base(const char* var, const char* home_relative) {
    // A relative value is treated as unset, so XDG_DATA_HOME=data still leads to ~/.local/share.
    if (auto v = env_override(var); v && v->is_absolute()) return *v;
    if (auto home = home_dir()) return *home / home_relative;
    return std::nullopt;
}

std::optional<fs::path> program_folder(const char* var, const char* home_relative) {
    if (auto base = xdg_base(var, home_relative)) return *base / "quillet";
    return std::nullopt;
}

}  // namespace

std::optional<fs::path> env_override(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr || *v == '\0' || !utf8::is_valid(v)) return std::nullopt;
    return fs::path(v);
}

std::optional<fs::path> account_home_dir() {
    std::vector<char> buffer(PASSWD_BUFFER_START);
    struct passwd entry {};
    struct passwd* found = nullptr;
    for (;;) {
        const int rc = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
        // Doubling from 1024 reaches the bound after ten rounds; ERANGE at that size falls through
        // to the failure test below.
        if (rc == ERANGE && buffer.size() < PASSWD_BUFFER_MAX) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        // A missing entry is not an error code: rc is 0 and found is null.
        if (rc != 0 || found == nullptr || found->pw_dir == nullptr) return std::nullopt;
        break;
    }
    // pw_dir points into buffer, which ends with this function, so the text is copied out.
    const std::string dir = found->pw_dir;
    if (dir.empty() || !utf8::is_valid(dir)) return std::nullopt;
    return fs::path(dir);
}

AccountHomeLookup replace_account_home_lookup(AccountHomeLookup lookup) {
    return g_account_home_lookup.exchange(lookup);
}

std::optional<fs::path> home_dir() {
    if (auto home = env_override("HOME")) return home;
    // The pointer is called as it is, so a replacement lookup must not be null.
    return g_account_home_lookup.load()();
}

quillet::Result<fs::path> require_home_dir() {
    if (auto home = home_dir()) return *home;
    return quillet::fail(quillet::Error("cannot find your home folder")
                             .caused_by("HOME is not set and user id " + std::to_string(::getuid()) +
                                        " has no home folder in the password database; set HOME and try again"));
}

std::optional<fs::path> config_home() { return xdg_base("XDG_CONFIG_HOME", ".config"); }

std::optional<fs::path> config_dir() { return program_folder("XDG_CONFIG_HOME", ".config"); }
std::optional<fs::path> data_dir() { return program_folder("XDG_DATA_HOME", ".local/share"); }
std::optional<fs::path> state_dir() { return program_folder("XDG_STATE_HOME", ".local/state"); }

std::optional<fs::path> runtime_dir() {
    auto base = env_override("XDG_RUNTIME_DIR");
    if (!base || !base->is_absolute()) return std::nullopt;
    return *base / "quillet";
}

}  // namespace quillet::paths
