/*
 * Names the application behind a process by asking sway for its focused window and falling back on
 * the process's executable. The window is used when no pid was given or when its pid equals the
 * given one; otherwise the answer is built from the pid alone. The reason why sway yielded no
 * window comes back through a string reference and reaches the caller only when there is no pid to
 * fall back on.
 */
#include "platform/wayland/wayland_app_identity.h"

#include <cstdlib>
#include <system_error>

#include "platform/wayland/sway_ipc.h"
#include "platform/wayland/sway_tree.h"

namespace platform::wayland {
namespace {

std::optional<FrontmostApp> sway_focused_window(std::string& why) {
    const char* socket = std::getenv("SWAYSOCK");
    if (socket == nullptr || *socket == '\0') {
        why = "the compositor names no focused window to other programs (SWAYSOCK is not set)";
        return std::nullopt;
    }
    auto tree = sway_get_tree(socket);
    if (!tree) {
        why = "asking sway for its focused window: " + tree.error().chain();
        return std::nullopt;
    }
    auto app = focused_window_in_sway_tree(*tree);
    if (!app) why = "sway reports no focused window";
    return app;
}

}  // namespace

std::optional<std::string> executable_name(std::int64_t pid, const std::filesystem::path& proc) {
    if (pid <= 0) return std::nullopt;
    std::error_code ec;
    const auto target = std::filesystem::read_symlink(proc / std::to_string(pid) / "exe", ec);
    if (ec || target.filename().empty()) return std::nullopt;
    std::string name = target.filename().string();
    // A replaced executable reads as "NAME (deleted)"; the name is still the application's.
    constexpr std::string_view DELETED = " (deleted)";
    // The strict comparison keeps a file called just " (deleted)" from ending up with an empty
    // name; "foot (deleted)", 14 characters, is cut by 10 to "foot".
    if (name.size() > DELETED.size() && name.ends_with(DELETED)) name.resize(name.size() - DELETED.size());
    return name;
}

FrontmostRead identify_wayland_application(std::optional<std::int64_t> pid) {
    std::string why;
    auto window = sway_focused_window(why);
    // A window without a pid does not equal a given one, so it is passed over and the executable
    // decides.
    if (window && (!pid || window->pid == pid)) {
        if (window->pid && !window->app_instance) window->app_instance = executable_name(*window->pid);
        return {window, {}};
    }
    if (!pid) return {std::nullopt, why};
    FrontmostApp app;
    app.pid = pid;
    app.app_instance = executable_name(*pid);
    app.name = app.app_instance;
    return {app, {}};
}

}  // namespace platform::wayland
