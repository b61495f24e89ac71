// Keys through the remote-desktop portal into a real Wayland compositor: headless mutter, the
// portal service, and a backend that passes the keys on to mutter as GNOME's does. The text must
// arrive whole, in order, in a native Wayland GTK entry.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/portal/remote_desktop_keyboard.h"
#include "support/desktop.h"
#include "support/main_context.h"
#include "support/portal_backend.h"
#include "support/process.h"

namespace {

using namespace std::chrono_literals;
using platform::portal::RemoteDesktopKeyboard;
using testing_support::pump_until;

// Generous: CI runs these on two busy cores.
constexpr auto WAIT = 60s;

// The entry runs as the session's user, on mutter's display.
std::vector<std::string> entry_command(const testing_support::Desktop& desktop) {
    const std::string user = desktop.env().at("WAYLAND_SESSION_USER");
    return {"/usr/bin/setpriv",
            "--reuid=" + user,
            "--regid=" + user,
            "--init-groups",
            "/usr/bin/env",
            "-i",
            "PATH=/usr/bin:/bin",
            "HOME=" + (desktop.dir() / "gnome-home").string(),
            "XDG_RUNTIME_DIR=" + (desktop.dir() / "gnome-run").string(),
            "WAYLAND_DISPLAY=" + desktop.env().at("WAYLAND_DISPLAY"),
            "GDK_BACKEND=wayland",
            "NO_AT_BRIDGE=1",
            "/usr/bin/python3",
            testing_support::source_dir() + "/tests/harness/wayland_entry.py"};
}

// Waits for `needle` on the entry's output while this thread's main context keeps sending keys.
bool entry_says(testing_support::Process& entry, const std::string& needle) {
    return pump_until(WAIT, [&] { return entry.wait_for_stdout(needle, 5ms); });
}

TEST(GnomeWaylandKeys, TypedTextArrivesWholeInANativeWaylandEntry) {
    std::unique_ptr<testing_support::Desktop> desktop;
    testing_support::DesktopOptions options;
    options.gnome_wayland = true;
    QUILLET_START_DESKTOP(desktop, options);
    testing_support::Process entry(entry_command(*desktop), {});

    auto keyboard = platform::portal::open_remote_desktop_keyboard();
    ASSERT_TRUE(keyboard) << keyboard.error().chain();
    ASSERT_TRUE(pump_until(WAIT, [&] { return (*keyboard)->consent() == RemoteDesktopKeyboard::Consent::Given; }));
    // mutter focuses a window only once its seat has a keyboard: the session's own.
    ASSERT_TRUE(entry_says(entry, "ready")) << entry.out() << entry.err();

    const std::string text = "Hello, Wayland! (typed 1 key at a time)";
    auto typed = (*keyboard)->type_text(text);
    ASSERT_TRUE(typed) << typed.error().chain();
    EXPECT_TRUE(entry_says(entry, "changed \"" + text + "\"")) << entry.out();
    testing_support::PortalBackend backend;
    EXPECT_EQ(backend.calls_starting("Forward failed"), std::vector<std::string>{});
}

}  // namespace
