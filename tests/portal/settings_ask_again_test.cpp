// "Ask again" in the settings window reaches the real portal service: `quillet-voice settings`,
// whose hold key is the desktop's shortcut, on the virtual desktop with the portal service and
// the scripted backend, driven through the accessibility bus as a user would. A refusal kept from
// an earlier run is shown, the button opens new sessions (the desktop's dialogs come again), the
// token of the permission the desktop took back is forgotten, and the lines show the answers.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/desktop.h"
#include "support/portal_backend.h"
#include "support/process.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::Process;
using testing_support::ProcessOptions;
using testing_support::run_process;
using Lines = std::vector<std::string>;

constexpr auto WAIT = 60s;

// One command of tests/harness/atspi_ui.py for the window of `pid`: its answer line.
std::string ui(pid_t pid, const std::vector<std::string>& command) {
    std::vector<std::string> argv = {"/usr/bin/python3", testing_support::source_dir() + "/tests/harness/atspi_ui.py",
                                     "--pid", std::to_string(pid), "--timeout", "45"};
    argv.insert(argv.end(), command.begin(), command.end());
    ProcessOptions options;
    options.timeout = 90s;
    auto r = run_process(argv, options);
    return r.out.empty() ? r.err : r.out.substr(0, r.out.find('\n'));
}

std::string lines(const Lines& calls) {
    std::string out;
    for (const auto& c : calls) out += c + "\n";
    return out;
}

template <class Done>
bool eventually(Done done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(100ms);  // polling a condition against a deadline
    }
    return true;
}

TEST(SettingsAskAgain, TheButtonOpensNewPortalSessionsAndTheLinesShowTheAnswers) {
    std::unique_ptr<testing_support::Desktop> desktop;
    QUILLET_START_DESKTOP(desktop, (testing_support::DesktopOptions{.window_manager = true, .portal = true}));
    testing_support::PortalBackend backend;
    ASSERT_TRUE(backend.connected()) << backend.why();

    // An earlier dictation was refused after the desktop had taken back the permission it gave.
    const fs::path kept = fs::path(desktop->env().at("XDG_RUNTIME_DIR")) / "quillet";
    testing_support::write_file(kept / "remote-desktop-refused", "refused");
    testing_support::write_file(kept / "remote-desktop-token", "revoked-token");
    const fs::path settings = desktop->dir() / "settings.txt";
    testing_support::write_file(settings, "hold_key_source = portal\n");
    ProcessOptions options;
    options.env = {{"QUILLET_VOICE_SETTINGS_PATH", settings.string()},
                   {"QUILLET_VOICE_DIAGNOSTICS_SETTING_PATH", (desktop->dir() / "diagnostics.txt").string()},
                   {"QUILLET_VOICE_DICTIONARY_PATH", (desktop->dir() / "dictionary.txt").string()}};
    options.timeout = 180s;
    Process app({testing_support::quillet_binary(), "settings"}, options);

    ASSERT_EQ(ui(app.pid(), {"wait", "push button", "Ask again"}), "ok");
    EXPECT_EQ(ui(app.pid(), {"value", "label", "Remote interaction: *"}),
              "ok \"Remote interaction: refused (press \\\"Ask again\\\" to be asked again)\"");
    EXPECT_EQ(ui(app.pid(), {"value", "label", "Desktop shortcut: *"}), "ok \"Desktop shortcut: not bound yet\"");
    EXPECT_EQ(backend.calls_starting("CreateSession"), Lines{}) << "opening the window asks nothing";

    ASSERT_EQ(ui(app.pid(), {"click", "Ask again"}), "ok");
    ASSERT_TRUE(eventually([&] { return backend.calls_starting("Start").size() == 1 &&
                                        backend.calls_starting("BindShortcuts").size() == 1; },
                           WAIT))
        << lines(backend.calls());
    EXPECT_EQ(backend.calls_starting("CreateSession RemoteDesktop").size(), 1u);
    EXPECT_EQ(backend.calls_starting("Start"), Lines{"Start granted"});
    EXPECT_FALSE(fs::exists(kept / "remote-desktop-refused"));
    EXPECT_FALSE(fs::exists(kept / "remote-desktop-token")) << "the revoked token is not offered again";

    // The answers arrive on the window's main loop; "Recheck Permissions" reads them.
    EXPECT_TRUE(eventually(
        [&] {
            ui(app.pid(), {"click", "Recheck Permissions"});
            return ui(app.pid(), {"value", "label", "Remote interaction: *"}) == "ok \"Remote interaction: allowed\"";
        },
        WAIT));
    EXPECT_EQ(ui(app.pid(), {"value", "label", "Desktop shortcut: *"}), "ok \"Desktop shortcut: CTRL+ALT+space\"");
    ASSERT_EQ(ui(app.pid(), {"click", "Done"}), "ok");
    EXPECT_EQ(app.finish(30s).exit_code, 0);
}

}  // namespace
