// `quillet-voice dictate --hold-key-source portal` on a GNOME Wayland session as its user meets
// it: headless mutter without Xwayland (no clipboard of its windows within reach, no virtual
// keyboard), the real portal service with the scripted backend standing in for GNOME's (the
// push-to-talk shortcut, the remote-desktop consent, keys passed on to mutter), the accessibility
// bus, and speech from the virtual microphone. The transcript is typed into a native Wayland GTK
// entry as exactly its keysyms, a password entry gets nothing, and once the desktop takes the
// consent back the reason is told and the transcript is shown in a window of the program's own.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "make_test_model.h"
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

// Generous: CI runs these on two busy cores, and mutter is slow to start.
constexpr auto WAIT = 120s;
constexpr const char* SPOKEN = "please call me tomorrow";
constexpr const char* TRANSCRIPT = "Please call me tomorrow.";
constexpr const char* SHORTCUT = "push-to-talk";

template <class Done>
bool eventually(Done done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(100ms);  // polling a condition against a deadline
    }
    return true;
}

// The keysym lines the desktop receives for typing plain ASCII `text`.
Lines keysyms_of(const std::string& text) {
    Lines lines;
    for (unsigned char c : text) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%x", static_cast<unsigned>(c));
        lines.push_back(std::string("Keysym ") + hex + " 1");
        lines.push_back(std::string("Keysym ") + hex + " 0");
    }
    return lines;
}

class GnomeWaylandDictation : public ::testing::Test {
protected:
    void SetUp() override {
        QUILLET_START_DESKTOP(desktop_, (testing_support::DesktopOptions{.mic = true, .gnome_wayland = true}));
        backend_ = std::make_unique<testing_support::PortalBackend>();
        ASSERT_TRUE(backend_->connected()) << backend_->why();
        const auto models = desktop_->dir() / "models";
        fs::create_directories(models);
        make_test_model::Script script;
        script.tokens = make_test_model::tokens_from_sentence("please call me tomorrow.");
        script.min_file_bytes = 72000000;  // inside the catalogue's size range for tiny.en
        ASSERT_TRUE(make_test_model::write_model(models / "ggml-tiny.en.bin", make_test_model::small_shape(), script));
        // 100 ms of silence on either side: the first milliseconds through the virtual microphone
        // may come out as zeros.
        const auto raw = desktop_->dir() / "raw.wav";
        speech_ = desktop_->dir() / "speech.wav";
        ASSERT_EQ(run_process({"/usr/bin/espeak-ng", "-w", raw.string(), SPOKEN}).exit_code, 0);
        ASSERT_EQ(run_process({"/usr/bin/sox", raw.string(), "-r", "16000", "-c", "1", speech_.string(), "pad", "0.1",
                               "0.1"})
                      .exit_code,
                  0);
        models_ = models;
    }

    void TearDown() override {
        if (window_) {
            window_->send("quit\n");
            window_->finish(5s);
        }
    }

    // A native Wayland client on mutter's display, run by the same user as dictation (whose
    // accessibility bridge it must let in, as on a desktop where both are the user's).
    void start_window() {
        ProcessOptions options;
        for (const auto& [name, value] : desktop_->env()) options.env[name] = value;
        options.env["DISPLAY"] = std::nullopt;
        options.env["NO_AT_BRIDGE"] = std::nullopt;
        options.env["GDK_BACKEND"] = "wayland";
        window_ = std::make_unique<Process>(
            std::vector<std::string>{"/usr/bin/python3", testing_support::source_dir() + "/tests/harness/test_window.py"},
            options);
        ASSERT_TRUE(window_->wait_for_stdout("ready ", WAIT)) << window_->out() << window_->err();
    }

    // Dictation as a user of the session starts it: the session's variables are given to the
    // child explicitly (this test process itself keeps no WAYLAND_DISPLAY), and no X server.
    void start_dictate() {
        ProcessOptions options;
        for (const auto& [name, value] : desktop_->env()) options.env[name] = value;
        options.env["DISPLAY"] = std::nullopt;
        options.env["NO_AT_BRIDGE"] = std::nullopt;
        options.env["XDG_SESSION_TYPE"] = "wayland";
        options.env["QUILLET_SESSION"] = std::nullopt;
        options.env["QUILLET_WHISPER_MODEL_DIR"] = models_.string();
        options.env["QUILLET_VOICE_DICTIONARY_PATH"] = (desktop_->dir() / "dictionary.txt").string();
        options.env["QUILLET_VOICE_SETTINGS_PATH"] = (desktop_->dir() / "settings.txt").string();
        options.env["QUILLET_MODEL_BASE_URL"] = std::nullopt;
        options.timeout = 300s;
        dictate_ = std::make_unique<Process>(
            std::vector<std::string>{testing_support::quillet_binary(), "--verbose", "dictate", "--paste", "--model",
                                     "tiny.en", "--no-hud", "--no-sound", "--hold-key-source", "portal"},
            options);
        ASSERT_TRUE(dictate_->wait_for_stdout("Ctrl-C to quit.", WAIT)) << dictate_->out() << dictate_->err();
    }

    void focus(const std::string& entry) {
        window_->send("focus " + entry + "\n");
        ASSERT_TRUE(window_->wait_for_stdout("focus " + entry, 30s)) << window_->out();
    }

    std::string entry_text(const std::string& entry) {
        window_->send("text " + entry + "\n");
        if (!window_->wait_for_stdout("text " + entry + " ", 30s) || !window_->wait_for_stdout("\n", 10s))
            return "<no answer>";
        const auto& out = window_->out();
        const auto at = out.rfind("text " + entry + " ") + 6 + entry.size();
        return out.substr(at, out.find('\n', at) - at);
    }

    // One utterance: the desktop's shortcut goes down, the speech plays, the shortcut comes up.
    void dictate_once() {
        backend_->activate(SHORTCUT);
        ASSERT_TRUE(dictate_->wait_for_stdout("[context: ", WAIT)) << dictate_->out() << dictate_->err();
        std::string why;
        ASSERT_TRUE(desktop_->play(speech_, why)) << why;
        backend_->deactivate(SHORTCUT);
    }

    std::unique_ptr<testing_support::Desktop> desktop_;
    std::unique_ptr<testing_support::PortalBackend> backend_;
    fs::path models_;
    fs::path speech_;
    std::unique_ptr<Process> window_;
    std::unique_ptr<Process> dictate_;
};

TEST_F(GnomeWaylandDictation, TheShortcutTypesIntoANativeEntrySparesAPasswordAndARevokedConsentLosesNothing) {
    ASSERT_NO_FATAL_FAILURE(start_window());
    ASSERT_NO_FATAL_FAILURE(start_dictate());
    const std::string& report = dictate_->out();
    EXPECT_NE(report.find("  [OK] Hold key              : the desktop's \"Push to talk\" shortcut (global "
                          "shortcuts portal)\n"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("  [OK] Typing                : the desktop's remote-desktop portal ("), std::string::npos)
        << report;
    EXPECT_EQ(report.find("Accessibility"), std::string::npos) << "nothing goes through an X server\n" << report;
    ASSERT_TRUE(eventually([&] { return backend_->calls_starting("BindShortcuts").size() == 1; }, WAIT));
    EXPECT_EQ(backend_->calls_starting("BindShortcuts"), Lines{"BindShortcuts push-to-talk=CTRL+ALT+space"});
    // The consent, then the Shift tap that gives mutter's seat a keyboard (and the window focus).
    ASSERT_TRUE(eventually([&] { return backend_->calls_starting("Keycode").size() == 2; }, WAIT))
        << dictate_->err();

    // The entry had the focus before dictation started: no focus change tells dictation about it,
    // so it is read from the accessible window GNOME activated.
    dictate_once();
    EXPECT_TRUE(window_->wait_for_stdout("changed plain \"" + std::string(TRANSCRIPT) + "\"", WAIT))
        << window_->out() << dictate_->out() << dictate_->err();
    EXPECT_EQ(backend_->calls_starting("Keysym"), keysyms_of(TRANSCRIPT)) << "exactly the text, once";
    EXPECT_TRUE(dictate_->wait_for_stdout("  [typed]\n", WAIT)) << dictate_->out();

    focus("password");
    dictate_once();
    EXPECT_TRUE(dictate_->wait_for_stdout("  [insertion refused: SecureField -- nothing was typed or copied to the "
                                          "clipboard (this is a known secure field)]\n",
                                          WAIT))
        << dictate_->out() << dictate_->err();
    EXPECT_EQ(entry_text("password"), "\"\"");

    // The desktop ends the session and refuses the one asked for next.
    backend_->set_consent(false);
    backend_->close_sessions("RemoteDesktop");
    ASSERT_TRUE(eventually([&] { return backend_->calls_starting("Start").size() == 2; }, WAIT));
    focus("plain");
    dictate_once();
    EXPECT_TRUE(dictate_->wait_for_stdout("  [not typed -- the transcript is shown in a window for you to copy]\n",
                                          WAIT))
        << dictate_->out() << dictate_->err();
    // The window is there with the text, read as a person sees it, through the accessibility bus.
    testing_support::ProcessOptions atspi;
    atspi.timeout = 90s;
    const auto shown = run_process({"/usr/bin/python3", testing_support::source_dir() + "/tests/harness/atspi_ui.py",
                                    "--pid", std::to_string(dictate_->pid()), "--timeout", "60", "wait", "label",
                                    TRANSCRIPT},
                                   atspi);
    EXPECT_EQ(shown.exit_code, 0) << shown.out << shown.err;
    EXPECT_NE(dictate_->err().find("[the text cannot be typed: the desktop does not allow keys to be sent: the "
                                   "request to send keys was refused in its remote-desktop dialog -- until that "
                                   "changes, each transcript is left for you to paste]\n"),
              std::string::npos)
        << dictate_->err();
    EXPECT_EQ(backend_->calls_starting("Keysym"), keysyms_of(TRANSCRIPT)) << "nothing typed after the refusal";
    EXPECT_EQ(entry_text("plain"), "\"" + std::string(TRANSCRIPT) + "\"");
    EXPECT_EQ(backend_->calls_starting("Forward failed"), Lines{});

    ::kill(dictate_->pid(), SIGINT);
    EXPECT_FALSE(dictate_->finish(30s).timed_out);
}

}  // namespace
