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
std::vector<std::string> entry_command(const testing_support::Desktop& desktop,
                                       const std::vector<std::string>& extra = {}) {
    const std::string user = desktop.env().at("WAYLAND_SESSION_USER");
    std::vector<std::string> argv = {"/usr/bin/setpriv",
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
    argv.insert(argv.end(), extra.begin(), extra.end());
    return argv;
}

// Waits for `needle` on the entry's output while this thread's main context keeps sending keys.
bool entry_says(testing_support::Process& entry, const std::string& needle) {
    return pump_until(WAIT, [&] { return entry.wait_for_stdout(needle, 5ms); });
}

class GnomeWaylandKeys : public ::testing::Test {
protected:
    // Starts the session and the entry window (with `entry_args`), then the keyboard, whose first
    // keys give the seat a keyboard: mutter focuses a window only once its seat has one.
    void start(const std::vector<std::string>& entry_args) {
        testing_support::DesktopOptions options;
        options.gnome_wayland = true;
        QUILLET_START_DESKTOP(desktop_, options);
        entry_ = std::make_unique<testing_support::Process>(entry_command(*desktop_, entry_args),
                                                            testing_support::ProcessOptions{});
        auto keyboard = platform::portal::open_remote_desktop_keyboard();
        ASSERT_TRUE(keyboard) << keyboard.error().chain();
        keyboard_ = std::move(*keyboard);
        ASSERT_TRUE(pump_until(WAIT, [&] { return keyboard_->consent() == RemoteDesktopKeyboard::Consent::Given; }));
        ASSERT_TRUE(entry_says(*entry_, "ready")) << entry_->out() << entry_->err();
    }

    void TearDown() override {
        if (!desktop_) return;
        testing_support::PortalBackend backend;
        EXPECT_EQ(backend.calls_starting("Forward failed"), std::vector<std::string>{});
    }

    std::unique_ptr<testing_support::Desktop> desktop_;
    std::unique_ptr<testing_support::Process> entry_;
    std::shared_ptr<RemoteDesktopKeyboard> keyboard_;
};

TEST_F(GnomeWaylandKeys, TypedTextArrivesWholeInANativeWaylandEntry) {
    ASSERT_NO_FATAL_FAILURE(start({}));
    const std::string text = "Hello, Wayland! (typed 1 key at a time)";
    auto typed = keyboard_->type_text(text);
    ASSERT_TRUE(typed) << typed.error().chain();
    EXPECT_TRUE(entry_says(*entry_, "changed \"" + text + "\"")) << entry_->out();
}

TEST_F(GnomeWaylandKeys, PasteChordPastesTheClipboardIntoANativeWaylandEntry) {
    const std::string text = "pasted through the portal";
    ASSERT_NO_FATAL_FAILURE(start({"--clipboard", text}));
    ASSERT_TRUE(keyboard_->paste(platform::PasteChord::ControlV));
    EXPECT_TRUE(entry_says(*entry_, "changed \"" + text + "\"")) << entry_->out();
}

}  // namespace
