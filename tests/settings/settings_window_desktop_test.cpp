// The settings window on a real desktop, driven as a user would through the accessibility bus:
// `quillet-voice settings` started from the built binary under the test harness, every change
// checked in the files the moment it is made, Done and the window's close button both ending it,
// and a second opening showing what the first one saved.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/desktop.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::Desktop;
using testing_support::DesktopOptions;
using testing_support::Process;
using testing_support::ProcessOptions;
using testing_support::read_file;

constexpr auto DEADLINE = 30s;

// The generic driver of tests/harness/atspi_ui.py, one command per line, for one process.
class Driver {
public:
    explicit Driver(pid_t pid)
        : process_({"/usr/bin/python3", testing_support::source_dir() + "/tests/harness/atspi_ui.py", "--pid",
                    std::to_string(pid), "--timeout", "20", "serve"},
                   ProcessOptions{}) {}

    // The driver's answer to one command: "ok", "ok <json>" or "error <why>".
    std::string ask(const std::vector<std::string>& words) {
        std::string line;
        for (const auto& w : words) line += (line.empty() ? "" : "\t") + w;
        std::size_t from = process_.out().size();
        process_.send(line + "\n");
        if (!process_.wait_for_stdout("\n", DEADLINE)) return "no answer to: " + line;
        const std::string& out = process_.out();
        return out.substr(from, out.find('\n', from) - from);
    }

private:
    Process process_;
};

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

TEST(SettingsWindowDesktop, ChangesAreSavedAtOnceAndShownAgainOnReopening) {
    std::unique_ptr<Desktop> desktop;
    QUILLET_START_DESKTOP(desktop, DesktopOptions{});

    const fs::path dir = desktop->dir() / "quillet";
    const fs::path settings = dir / "settings.txt", diagnostics = dir / "diagnostics.txt",
                   dictionary = dir / "dictionary.txt", config = desktop->dir() / "config";
    const fs::path entry = config / "autostart" / "quillet-voice.desktop";
    // The user's comment, another tool's key and two bad lines: the window opens all the same.
    testing_support::write_file(settings,
                                "# my settings\n"
                                "colour = blue\n"
                                "mode = sideways\n"
                                "this line has no equals sign\n"
                                "  hud_enabled=false\n");
    ProcessOptions opts;
    opts.env = {{"QUILLET_VOICE_SETTINGS_PATH", settings.string()},
                {"QUILLET_VOICE_DIAGNOSTICS_SETTING_PATH", diagnostics.string()},
                {"QUILLET_VOICE_DICTIONARY_PATH", dictionary.string()},
                {"QUILLET_VOICE_AUTOSTART_PATH", std::nullopt},
                {"XDG_CONFIG_HOME", config.string()}};
    const std::string binary = testing_support::quillet_binary();

    {
        Process app({binary, "settings"}, opts);
        Driver ui(app.pid());
        ASSERT_EQ(ui.ask({"wait", "push button", "Done"}), "ok");
        EXPECT_EQ(ui.ask({"find", "frame", "Quillet Voice Settings"}).substr(0, 2), "ok");
        // The valid lines over the defaults.
        EXPECT_EQ(ui.ask({"value", "combo box", "Hold key:"}), "ok " + quoted("left Alt"));
        EXPECT_EQ(ui.ask({"value", "combo box", "Mode:"}), "ok \"Push to talk\"");
        EXPECT_EQ(ui.ask({"value", "combo box", "Model:"}), "ok \"base.en (default)\"");
        EXPECT_EQ(ui.ask({"value", "check box", "Automatically paste after transcription"}), "ok \"true\"");
        EXPECT_EQ(ui.ask({"value", "check box", "Show the listening waveform (HUD)"}), "ok \"false\"");
        EXPECT_EQ(ui.ask({"value", "check box", "Launch at login"}), "ok \"false\"");
        EXPECT_EQ(ui.ask({"value", "label", dictionary.string()}), "ok " + quoted(dictionary.string()));
        // The permission labels were filled in before the window showed. The virtual desktop has
        // XInput2 and XTEST; whether a microphone opens depends on the machine's sound setup.
        EXPECT_EQ(ui.ask({"value", "label", "Accessibility: *"}), "ok \"Accessibility: granted\"");
        std::string mic = ui.ask({"value", "label", "Microphone: *"});
        EXPECT_TRUE(mic == "ok \"Microphone: granted\"" || mic == "ok \"Microphone: not granted\"") << mic;
        EXPECT_FALSE(fs::exists(diagnostics)) << "opening the window writes nothing";

        ASSERT_EQ(ui.ask({"choose", "Mode:", "Toggle"}), "ok");
        const std::string kept =
            "# my settings\n"
            "colour = blue\n"
            "mode = toggle\n"
            "this line has no equals sign\n"
            "hud_enabled = false\n"
            "hold_key = left-option\n"
            "model = base.en\n";
        EXPECT_EQ(read_file(settings), kept +
                                           "insertion = paste\n"
                                           "sound_enabled = true\n"
                                           "update_check_enabled = true\n"
                                           "transcribe_while_speaking = false\n");
        EXPECT_EQ(read_file(diagnostics), "upload_enabled = false\n");

        ASSERT_EQ(ui.ask({"toggle", "Automatically paste after transcription", "off"}), "ok");
        EXPECT_EQ(read_file(settings), kept +
                                           "insertion = clipboard-only\n"
                                           "sound_enabled = true\n"
                                           "update_check_enabled = true\n"
                                           "transcribe_while_speaking = false\n");
        const char* typing = "Type the text instead of pasting (the clipboard is left alone)";
        ASSERT_EQ(ui.ask({"toggle", typing, "on"}), "ok");
        EXPECT_NE(read_file(settings).find("\ninsertion = type\n"), std::string::npos) << read_file(settings);
        // Pasting again turns typing off.
        ASSERT_EQ(ui.ask({"toggle", "Automatically paste after transcription", "on"}), "ok");
        EXPECT_EQ(ui.ask({"value", "check box", typing}), "ok \"false\"");
        EXPECT_NE(read_file(settings).find("\ninsertion = paste\n"), std::string::npos) << read_file(settings);
        ASSERT_EQ(ui.ask({"toggle", "Automatically paste after transcription", "off"}), "ok");

        ASSERT_EQ(ui.ask({"toggle", "Transcribe while speaking (from the next start)", "on"}), "ok");
        EXPECT_NE(read_file(settings).find("\ntranscribe_while_speaking = true\n"), std::string::npos)
            << read_file(settings);

        ASSERT_EQ(ui.ask({"toggle", "Launch at login", "on"}), "ok");
        ASSERT_TRUE(fs::exists(entry));
        // The window runs in quillet-voice-desktop, which `quillet-voice settings` became; the
        // agent it starts at login is the same program.
        const auto desktop_program = fs::canonical(binary).parent_path() / "quillet-voice-desktop";
        EXPECT_NE(read_file(entry).find("\nExec=\"" + desktop_program.string() + "\"\n"), std::string::npos)
            << read_file(entry);
        auto valid = testing_support::run_process({"/usr/bin/desktop-file-validate", entry.string()});
        EXPECT_EQ(valid.exit_code, 0) << valid.out << valid.err;

        // On an X11 desktop there is no accessibility pane to open: the button explains instead.
        // Each "Open Settings" is found by the status label that names it.
        ASSERT_EQ(ui.ask({"click", "Accessibility: *"}), "ok");
        EXPECT_EQ(ui.ask({"value", "label", "Linux has no accessibility permission*"})
                      .rfind("ok \"Linux has no accessibility permission to grant: quillet-voice needs an X11 session", 0),
                  0u);
        ASSERT_EQ(ui.ask({"click", "OK"}), "ok");

        // The window as the user sees it, kept as a test artefact.
        const char* artefacts = std::getenv("QUILLET_TEST_ARTEFACTS");
        fs::path shot_dir = artefacts && *artefacts ? fs::path(artefacts) : desktop->dir();
        fs::create_directories(shot_dir);
        fs::path shot = shot_dir / "settings-window.png";
        auto taken = testing_support::run_process({"/usr/bin/import", "-window", "root", shot.string()});
        EXPECT_EQ(taken.exit_code, 0) << taken.err;
        std::printf("screenshot: %s\n", shot.c_str());

        ASSERT_EQ(ui.ask({"click", "Done"}), "ok");
        auto done = app.finish(DEADLINE);
        EXPECT_FALSE(done.timed_out);
        EXPECT_EQ(done.exit_code, 0) << done.err;
    }

    const std::string saved = read_file(settings);
    {
        Process app({binary, "settings"}, opts);
        Driver ui(app.pid());
        ASSERT_EQ(ui.ask({"wait", "push button", "Done"}), "ok");
        EXPECT_EQ(ui.ask({"value", "combo box", "Mode:"}), "ok \"Toggle\"");
        EXPECT_EQ(ui.ask({"value", "combo box", "Model:"}), "ok \"base.en (default)\"");
        EXPECT_EQ(ui.ask({"value", "check box", "Automatically paste after transcription"}), "ok \"false\"");
        EXPECT_EQ(ui.ask({"value", "check box", "Show the listening waveform (HUD)"}), "ok \"false\"");
        EXPECT_EQ(ui.ask({"value", "check box", "Play press/release sounds"}), "ok \"true\"");
        EXPECT_EQ(ui.ask({"value", "check box", "Transcribe while speaking (from the next start)"}), "ok \"true\"");
        EXPECT_EQ(ui.ask({"value", "check box", "Launch at login"}), "ok \"true\"");
        EXPECT_EQ(ui.ask({"value", "check box", "Automatically send crash reports (not yet connected to a server)"}),
                  "ok \"false\"");
        // The window manager's close (openbox binds Alt+F4 to it) ends the window like Done.
        auto key = testing_support::run_process({"/usr/bin/xdotool", "key", "--clearmodifiers", "alt+F4"});
        EXPECT_EQ(key.exit_code, 0) << key.err;
        auto closed = app.finish(DEADLINE);
        EXPECT_FALSE(closed.timed_out);
        EXPECT_EQ(closed.exit_code, 0) << closed.err;
    }
    EXPECT_EQ(read_file(settings), saved) << "closing without a change writes nothing";
    EXPECT_TRUE(fs::exists(entry));
}

}  // namespace

namespace {

TEST(SettingsWindowBinary, WithoutADisplayItFailsAndWritesNothing) {
    testing_support::TempDir home;
    ProcessOptions opts;
    opts.env = {{"HOME", home.path().string()},
                {"XDG_CONFIG_HOME", std::nullopt},
                {"QUILLET_VOICE_SETTINGS_PATH", std::nullopt},
                {"QUILLET_VOICE_DIAGNOSTICS_SETTING_PATH", std::nullopt},
                {"QUILLET_VOICE_AUTOSTART_PATH", std::nullopt},
                {"DISPLAY", std::nullopt},
                {"WAYLAND_DISPLAY", std::nullopt}};
    auto r = testing_support::run_process({testing_support::quillet_binary(), "settings"}, opts);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Error: cannot open the settings window: cannot open the X display (is DISPLAY set?)\n");
    EXPECT_TRUE(fs::is_empty(home.path())) << "nothing is written before the window opens";
}

}  // namespace
