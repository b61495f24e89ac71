// The settings window's table and behaviour, against the in-memory form window: what it shows,
// what each change writes, and what each button does.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>

#include "app/settings/portal_status.h"
#include "app/settings/settings_form.h"
#include "platform/fake/fake_form_window.h"
#include "support/temp_dir.h"

namespace settings {
namespace {

namespace fs = std::filesystem;
using platform::FakeFormWindow;
using platform::FormControl;
using Kind = platform::FormControl::Kind;
using testing_support::read_file;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::write_file;

// The exact text expected at the top of a settings file that the window had to create. A file that
// already exists keeps its own first lines and gets no such header, as the test with the user's
// notes shows.
const std::string HEADER =
    "# quillet-voice settings -- edit directly or use the Settings window.\n"
    "# Changes here take effect the next time `dictate` starts.\n"
    "\n";

// Every file the window reads or writes, in a private folder.
struct Files {
    // Has to stay the first member. Members are built in the order they are declared, so the
    // folder exists before the paths made from it, and the variables that name those paths are
    // gone before the folder is.
    TempDir dir;
    fs::path settings = dir / "settings.txt";
    fs::path diagnostics = dir / "diagnostics.txt";
    // The space in the folder's name is needed by the reveal test, which expects it to come out as
    // %20 in the file URL.
    fs::path dictionary = dir / "dict folder" / "dictionary.txt";
    fs::path autostart = dir / "autostart" / "quillet-voice.desktop";
    // These variables belong to the whole process, so a Files must be alive before run_window is
    // called and until the last file check. Tests that need two of them put each in its own block,
    // so that one set is gone before the next is made.
    ScopedEnv s{"QUILLET_VOICE_SETTINGS_PATH", settings.string()};
    ScopedEnv d{"QUILLET_VOICE_DIAGNOSTICS_SETTING_PATH", diagnostics.string()};
    ScopedEnv t{"QUILLET_VOICE_DICTIONARY_PATH", dictionary.string()};
    ScopedEnv a{"QUILLET_VOICE_AUTOSTART_PATH", autostart.string()};
};

// Services that record what the buttons asked for.
struct Recorder {
    // The defaults describe a desktop where everything is granted and programs start, so a test
    // sets only the answers it is about.
    platform::MicPermission mic = platform::MicPermission::Authorized;
    platform::DesktopAccess access{true, ""};
    std::optional<std::string> help;  // unset: the window's own X11 text
    std::vector<ProgramCommand> launched;
    std::vector<fs::path> installed_programs;
    // The answer that launch gives, not whether the call is recorded: a command that fails to
    // start is still added to launched.
    bool launch_ok = true;
    std::string desktop;
    std::vector<bool> launch_at_login;
    std::optional<std::string> launch_at_login_failure;
    std::optional<platform::PortalState> portals;  // none: the portals do not serve the program
    int asked_again = 0;

    // The callbacks hold a pointer to this Recorder and read its fields when called, so a script
    // can change mic, access or portals while the window is open and the next query sees the new
    // value. The Recorder must therefore outlive the window and stay where it is.
    FormServices services() {
        FormServices s;
        s.microphone = [this] { return mic; };
        s.desktop_access = [this] { return access; };
        // Whether help is set is looked at once, here, and not when the button is pressed. A test
        // must set it before services() is called, or the window keeps its own text. Its wording
        // can still change later.
        if (help) s.desktop_help = [this] { return *help; };
        s.launch = [this](const ProgramCommand& c) {
            launched.push_back(c);
            return launch_ok;
        };
        s.installed = [this](const fs::path& p) {
            return std::find(installed_programs.begin(), installed_programs.end(), p) != installed_programs.end();
        };
        s.current_desktop = [this] { return desktop; };
        // The request is recorded before the failure is returned, so a test can count attempts as
        // well as successes.
        s.set_launch_at_login = [this](bool on) -> quillet::Result<void> {
            launch_at_login.push_back(on);
            if (launch_at_login_failure) return quillet::fail(*launch_at_login_failure);
            return {};
        };
        s.portal_state = [this] { return portals; };
        s.ask_portal_again = [this] { ++asked_again; };
        return s;
    }
};

// The controller's window: forwards to a fake that the test keeps after the run.
struct Forward : platform::FormWindow {
    // A reference, because the controller owns and destroys the Forward while the fake belongs to
    // WindowRun. That split lets a test read controls and messages after the controller has
    // finished. The fake must outlive the Forward.
    FakeFormWindow& w;
    explicit Forward(FakeFormWindow& f) : w(f) {}
    std::size_t selected(std::size_t c) const override { return w.selected(c); }
    bool checked(std::size_t c) const override { return w.checked(c); }
    void set_checked(std::size_t c, bool v) override { w.set_checked(c, v); }
    void set_text(std::size_t c, const std::string& t) override { w.set_text(c, t); }
    void show_message(const std::string& t) override { w.show_message(t); }
    void close() override { w.close(); }
    void run(const std::function<void(std::size_t)>& e) override { w.run(e); }
    // Both callbacks are moved on, so the fake becomes their holder and this object keeps nothing
    // of its own.
    void show(std::function<void(std::size_t)> e, std::function<void()> c) override { w.show(std::move(e), std::move(c)); }
    void present() override { w.present(); }
};

// Runs the whole window with `script` as the user.
struct WindowRun {
    // Filled when the controller calls the maker, so it stays null if no window is ever asked for.
    // Tests that read it after the run depend on the window having been made.
    std::unique_ptr<FakeFormWindow> window;
    quillet::Result<void> result;
};
// Holds the fake in the result and gives the controller only a Forward to it. The script is stored
// before the controller receives the window, so it is in place when run is called. The maker
// captures locals by reference and must not be used after this function returns.
WindowRun run_window(Recorder& rec, std::function<void(FakeFormWindow&)> script) {
    WindowRun r;
    FormWindowMaker maker = [&](const platform::FormLayout& layout) -> quillet::Result<std::unique_ptr<platform::FormWindow>> {
        r.window = std::make_unique<FakeFormWindow>(layout);
        r.window->script = script;
        return std::unique_ptr<platform::FormWindow>(std::make_unique<Forward>(*r.window));
    };
    r.result = run_settings_form(maker, rec.services());
    return r;
}

// A control is addressed by its position in the layout, both in layout.controls and in the fake's
// calls; this turns the enumerator into that number.
std::size_t at(Control c) { return index(c); }

TEST(SettingsForm, ControlTableInOrderWithTexts) {
    // No controller is involved, so nothing has asked the services yet and the status labels still
    // read "checking...".
    platform::FormLayout layout = form_layout(FormInputs{});
    EXPECT_EQ(layout.title, "Quillet Voice Settings");
    struct Want {
        Kind kind;
        const char* text;
    };
    // The order is part of the contract, since a row's position here is the index by which the
    // control is addressed. "Hold key:" is 0 and its drop-down 1, and Done is 27. A drop-down has
    // no text of its own; its wording is in items, checked further down.
    const Want want[] = {
        {Kind::Label, "Hold key:"},
        {Kind::Choice, ""},
        {Kind::Label, "Hold key from:"},
        {Kind::Choice, ""},
        {Kind::Label, "Mode:"},
        {Kind::Choice, ""},
        {Kind::Label, "Model:"},
        {Kind::Choice, ""},
        {Kind::Check, "Automatically paste after transcription"},
        {Kind::Check, "Type the text instead of pasting (the clipboard is left alone)"},
        {Kind::Check, "Transcribe while speaking (from the next start)"},
        {Kind::Check, "Show the listening waveform (HUD)"},
        {Kind::Check, "Play press/release sounds"},
        {Kind::Check, "Automatically check for updates"},
        {Kind::Check, "Launch at login"},
        {Kind::Check, "Automatically send crash reports (not yet connected to a server)"},
        {Kind::Label, "Dictionary:"},
        {Kind::Label, "dictionary.txt"},
        {Kind::Button, "Reveal in File Manager"},
        {Kind::Label, "Microphone: checking..."},
        {Kind::Button, "Open Settings"},
        {Kind::Label, "Accessibility: checking..."},
        {Kind::Button, "Open Settings"},
        {Kind::Button, "Recheck Permissions"},
        {Kind::Label, "Desktop shortcut: checking..."},
        {Kind::Label, "Remote interaction: checking..."},
        {Kind::Button, "Ask again"},
        {Kind::Button, "Done"},
    };
    // These two stop the test instead of only noting a failure, because the loop indexes both
    // tables with the same i and a shorter layout would be read past its end.
    ASSERT_EQ(layout.controls.size(), std::size(want));
    ASSERT_EQ(layout.controls.size(), CONTROL_COUNT);
    for (std::size_t i = 0; i < std::size(want); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(layout.controls[i].kind, want[i].kind);
        EXPECT_EQ(layout.controls[i].text, want[i].text);
        // The first control has none before it to compare with. Equal rows are accepted because a
        // label shares its row with the control it names.
        if (i > 0) {
            EXPECT_GE(layout.controls[i].row, layout.controls[i - 1].row) << "rows run top to bottom";
        }
    }
    // The position in this list is what selected returns, so reordering it changes what is saved.
    // Position 0 is written as left-option and position 4, right Super, as right-command.
    EXPECT_EQ(layout.controls[at(Control::HoldKey)].items,
              (std::vector<std::string>{"left Alt", "right Alt (AltGr)", "either Alt", "Fn", "right Super",
                                        "left Control", "right Control"}));
    // Position 3, the keyboard devices, is the one that the test of the record reads back as
    // Evdev.
    EXPECT_EQ(layout.controls[at(Control::KeySource)].items,
              (std::vector<std::string>{
                  "Automatic (the keyboard on X11, a key binding on Wayland)", "The keyboard, through X11",
                  "A key binding of the desktop running `quillet-voice ptt`",
                  "The keyboard devices (needs the `input` group, which lets your programs read every key you "
                  "type)",
                  "A shortcut registered with the desktop (KDE Plasma, GNOME 48 and later)"}));
    EXPECT_EQ(layout.controls[at(Control::Mode)].items, (std::vector<std::string>{"Push to talk", "Toggle"}));
    // The default is not the first item: base.en is position 1, so an untouched window must have 1
    // selected here.
    EXPECT_EQ(layout.controls[at(Control::Model)].items,
              (std::vector<std::string>{"tiny.en (fastest)", "base.en (default)"}));
    // Each drop-down and "Open Settings" is named by the label before it, on its row.
    for (Control c : {Control::HoldKey, Control::KeySource, Control::Mode, Control::Model, Control::OpenMicSettings,
                      Control::OpenAccessibilitySettings, Control::AskPortalAgain}) {
        // Subtracting one works because none of the listed controls comes first in the layout. The
        // label stores the index of the control it names: for the hold key, control 0 has names
        // equal to 1.
        EXPECT_EQ(layout.controls[at(c) - 1].names, at(c));
        EXPECT_EQ(layout.controls[at(c) - 1].row, layout.controls[at(c)].row);
    }
    EXPECT_TRUE(layout.controls[at(Control::Done)].at_end);
}

TEST(SettingsForm, InitialValuesFollowTheRecord) {
    // The member typing stands last and has a default, so only the row about typing needs to give
    // it.
    struct Case {
        const char* name;
        FormInputs in;
        std::size_t hold_key, mode, model;
        bool paste, hud, sounds, updates, launch, crash;
        bool typing = false;
    };
    Settings other;
    other.hold_key = voice_live::HoldKey::RightControl;
    other.mode = common::DictateMode::Toggle;
    other.model = common::ModelArg::TinyEn;
    other.insertion = InsertionMode::ClipboardOnly;
    other.hud_enabled = false;
    other.sound_enabled = false;
    other.update_check_enabled = false;
    other.transcribe_while_speaking = true;
    Settings fn;
    fn.hold_key = voice_live::HoldKey::Fn;
    Settings typing;
    typing.insertion = InsertionMode::Type;
    // One insertion setting is shown by two boxes. Type gives paste off and typing on,
    // ClipboardOnly gives both off, and the default gives paste on and typing off. The numbers are
    // positions in the drop-downs: right Control is 6, Toggle is 1 and tiny.en is 0.
    const Case cases[] = {
        {"typing", FormInputs{typing, false, false, std::nullopt}, 0, 0, 1, false, true, true, true, false, false, true},
        {"defaults", FormInputs{}, 0, 0, 1, true, true, true, true, false, false},
        {"every field changed", FormInputs{other, true, true, std::nullopt}, 6, 1, 0, false, false, false, false, true,
         true},
        {"fn key", FormInputs{fn, false, false, std::nullopt}, 3, 0, 1, true, true, true, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fake is built straight from the layout, without a controller, so this checks
        // form_layout and settings_from against each other and touches no file.
        FakeFormWindow w(form_layout(c.in));
        EXPECT_EQ(w.selected(at(Control::HoldKey)), c.hold_key);
        EXPECT_EQ(w.selected(at(Control::Mode)), c.mode);
        EXPECT_EQ(w.selected(at(Control::Model)), c.model);
        EXPECT_EQ(w.checked(at(Control::Paste)), c.paste);
        EXPECT_EQ(w.checked(at(Control::TypeText)), c.typing);
        EXPECT_EQ(w.checked(at(Control::WhileSpeaking)), c.in.settings.transcribe_while_speaking);
        EXPECT_EQ(w.checked(at(Control::Hud)), c.hud);
        EXPECT_EQ(w.checked(at(Control::Sounds)), c.sounds);
        EXPECT_EQ(w.checked(at(Control::UpdateCheck)), c.updates);
        EXPECT_EQ(w.checked(at(Control::LaunchAtLogin)), c.launch);
        EXPECT_EQ(w.checked(at(Control::CrashReports)), c.crash);
        // What the window shows reads back as the record it was built from.
        EXPECT_EQ(settings_from(w), c.in.settings);
    }
}

TEST(SettingsForm, RecordFromControls) {
    // Every hold key by its position, in HoldKey order.
    auto keys = voice_live::hold_key_table();
    for (std::size_t i = 0; i < keys.size(); ++i) {
        // A new window for each key, so that a choice made for one key cannot hide a wrong answer
        // for the next.
        FakeFormWindow w(form_layout(FormInputs{}));
        w.choose(at(Control::HoldKey), i);
        EXPECT_EQ(settings_from(w).hold_key, keys[i].key) << i;
    }
    FakeFormWindow w(form_layout(FormInputs{}));
    w.choose(at(Control::KeySource), 3);
    w.choose(at(Control::Mode), 1);
    w.choose(at(Control::Model), 0);
    // Without a controller a toggle only flips its own box. Paste goes off while typing was
    // already off, and that pair reads back as ClipboardOnly.
    w.toggle(at(Control::Paste));
    w.toggle(at(Control::Hud));
    w.toggle(at(Control::Sounds));
    w.toggle(at(Control::UpdateCheck));
    w.toggle(at(Control::WhileSpeaking));
    Settings s = settings_from(w);
    EXPECT_EQ(s.hold_key_source, common::HoldKeySource::Evdev);
    EXPECT_EQ(s.mode, common::DictateMode::Toggle);
    EXPECT_EQ(s.model, common::ModelArg::TinyEn);
    EXPECT_EQ(s.insertion, InsertionMode::ClipboardOnly);
    EXPECT_FALSE(s.hud_enabled);
    EXPECT_FALSE(s.sound_enabled);
    EXPECT_FALSE(s.update_check_enabled);
    EXPECT_TRUE(s.transcribe_while_speaking);
}

TEST(SettingsForm, PastingAndTypingExcludeEachOther) {
    Files f;
    Recorder rec;
    // Reads the file anew on each call, so each check shows that the last toggle was saved at
    // once. The result runs from the key to the end of its line, without the line break. If the
    // key is missing, substr throws std::out_of_range and the test fails there.
    auto insertion_line = [&] {
        auto text = read_file(f.settings);
        auto at_key = text.find("insertion = ");
        return text.substr(at_key, text.find('\n', at_key) - at_key);
    };
    run_window(rec, [&](FakeFormWindow& w) {
        // The window starts with paste on and typing off. As pairs of paste and typing, the four
        // toggles give off/on, on/off, off/on and off/off, so turning one box on clears the other,
        // but turning one off does not bring the other back.
        w.toggle(at(Control::TypeText));  // on: pasting goes off
        EXPECT_FALSE(w.checked(at(Control::Paste)));
        EXPECT_EQ(insertion_line(), "insertion = type");
        w.toggle(at(Control::Paste));  // on again: typing goes off
        EXPECT_FALSE(w.checked(at(Control::TypeText)));
        EXPECT_EQ(insertion_line(), "insertion = paste");
        w.toggle(at(Control::TypeText));
        w.toggle(at(Control::TypeText));  // typing off again leaves neither: the clipboard alone
        EXPECT_EQ(insertion_line(), "insertion = clipboard-only");
    });
}

TEST(SettingsForm, NoFileShowsDefaultsAndClosingWritesNothing) {
    Files f;
    Recorder rec;
    WindowRun r = run_window(rec, [](FakeFormWindow&) {});
    ASSERT_TRUE(r.result.has_value());
    // The fake is still there after the run, so its controls can be read although the controller
    // has returned.
    EXPECT_EQ(settings_from(*r.window), Settings{});
    EXPECT_FALSE(r.window->checked(at(Control::CrashReports)));
    EXPECT_FALSE(r.window->checked(at(Control::LaunchAtLogin)));
    EXPECT_EQ(r.window->runs(), 1);
    // Checking that the files do not exist is stricter than checking their contents: it would also
    // catch a save that wrote nothing but defaults.
    EXPECT_FALSE(fs::exists(f.settings));
    EXPECT_FALSE(fs::exists(f.diagnostics));
    EXPECT_FALSE(fs::exists(f.autostart));
    EXPECT_TRUE(rec.launch_at_login.empty());
}

TEST(SettingsForm, CrashReportBoxShowsTheDiagnosticsSetting) {
    Files f;
    write_file(f.diagnostics, "upload_enabled = true\n");
    Recorder rec;
    WindowRun r = run_window(rec, [](FakeFormWindow&) {});
    EXPECT_TRUE(r.window->checked(at(Control::CrashReports)));
}

TEST(SettingsForm, ChangingOnlyTheModeWritesEveryKeyAndTheDiagnosticsSetting) {
    Files f;
    // The user's comment is there to be lost. This file is replaced as a whole on a save, unlike
    // the settings file, whose lines are kept. The value true must survive, although only the mode
    // is changed.
    write_file(f.diagnostics, "# mine\nupload_enabled = true\n");
    Recorder rec;
    run_window(rec, [&](FakeFormWindow& w) {
        // One change saves the whole record, so keys the user never touched appear with their
        // defaults. The key source is still at its default here and has no line in the expected
        // text.
        w.choose(at(Control::Mode), 1);
        // Written at once, before the window closes.
        EXPECT_EQ(read_file(f.settings), HEADER +
                                             "hold_key = left-option\n"
                                             "mode = toggle\n"
                                             "model = base.en\n"
                                             "insertion = paste\n"
                                             "hud_enabled = true\n"
                                             "sound_enabled = true\n"
                                             "update_check_enabled = true\n"
                                             "transcribe_while_speaking = false\n");
        EXPECT_EQ(read_file(f.diagnostics), "upload_enabled = true\n");
    });
    // Launch at login goes through its own service, so a change of mode must leave the autostart
    // entry alone.
    EXPECT_FALSE(fs::exists(f.autostart));
}

TEST(SettingsForm, EachChangeIsWrittenInPlaceKeepingTheUsersLines) {
    Files f;
    // Each line tests a different rule: a comment, a valid setting with odd spacing, an unknown
    // key, a line without an equals sign, and a known key with a bad value.
    write_file(f.settings,
               "# my notes\n"
               "  mode=toggle\n"
               "colour = blue\n"
               "not a setting line\n"
               "hud_enabled = maybe\n");
    Recorder rec;
    WindowRun r = run_window(rec, [&](FakeFormWindow& w) {
        // The bad lines are skipped silently: the window shows the valid ones over the defaults.
        EXPECT_EQ(w.selected(at(Control::Mode)), 1u);
        // "maybe" is no valid value, so the default, on, is shown. The next save then writes that
        // default over the bad line.
        EXPECT_TRUE(w.checked(at(Control::Hud)));
        w.toggle(at(Control::Paste));
        // Known keys are rewritten where they stand, so "  mode=toggle" becomes "mode = toggle" on
        // the same line and "hud_enabled = maybe" becomes true. The comment, the unknown key and
        // the odd line stay as they were. Keys that had no line are added at the end, and no
        // header is put in front.
        EXPECT_EQ(read_file(f.settings),
                  "# my notes\n"
                  "mode = toggle\n"
                  "colour = blue\n"
                  "not a setting line\n"
                  "hud_enabled = true\n"
                  "hold_key = left-option\n"
                  "model = base.en\n"
                  "insertion = clipboard-only\n"
                  "sound_enabled = true\n"
                  "update_check_enabled = true\n"
                  "transcribe_while_speaking = false\n");
        // There was no diagnostics file before. Changing the paste box creates it with the crash
        // report box's current value, because a change writes both files.
        EXPECT_EQ(read_file(f.diagnostics), "upload_enabled = false\n");
        w.toggle(at(Control::CrashReports));
        EXPECT_EQ(read_file(f.diagnostics), "upload_enabled = true\n");
        w.choose(at(Control::HoldKey), 4);
        EXPECT_NE(read_file(f.settings).find("hold_key = right-command\n"), std::string::npos);
        w.press(at(Control::Done));
        // Nothing reaches the controller once Done has been pressed.
        w.toggle(at(Control::Sounds));
    });
    // The fake counts the toggle that came after Done as one late event. Together with the next
    // check this shows that the event was made but never led to a save.
    EXPECT_EQ(r.window->late_events(), 1);
    EXPECT_EQ(read_file(f.settings).find("sound_enabled = false"), std::string::npos);
}

TEST(SettingsForm, SaveFailuresAreSilentAndTheControlsKeepTheChoice) {
    Files f;
    // A folder where the file should be: neither file can be written.
    fs::create_directories(f.settings);
    fs::create_directories(f.diagnostics);
    Recorder rec;
    WindowRun r = run_window(rec, [&](FakeFormWindow& w) { w.choose(at(Control::Model), 0); });
    // A failed save does not end the run or turn it into an error. The window still closes
    // normally.
    ASSERT_TRUE(r.result.has_value());
    EXPECT_EQ(r.window->selected(at(Control::Model)), 0u);
    EXPECT_TRUE(r.window->messages().empty());
}

TEST(SettingsForm, PermissionLabels) {
    using platform::MicPermission;
    const std::pair<MicPermission, const char*> mic[] = {
        {MicPermission::Authorized, "Microphone: granted"},
        {MicPermission::Denied, "Microphone: not granted"},
        {MicPermission::NotDetermined, "Microphone: not granted"},
        {MicPermission::Unknown, "Microphone: not granted"},
    };
    // Only Authorized counts as granted. A state that is undecided or cannot be determined gets
    // the same words as a refusal.
    for (const auto& [p, text] : mic) EXPECT_EQ(microphone_label(p), text);
    EXPECT_EQ(accessibility_label(true), "Accessibility: granted");
    EXPECT_EQ(accessibility_label(false), "Accessibility: not granted");
}

TEST(SettingsForm, PermissionLabelsAreSetBeforeShowingAndChangeOnlyOnRecheck) {
    Files f;
    Recorder rec;
    // Set before the run, because the controller queries the services before the script begins.
    // The first two checks in the script already find the real state in place of "checking...".
    rec.mic = platform::MicPermission::Unknown;
    rec.access = {false, "DISPLAY is not set"};
    run_window(rec, [&](FakeFormWindow& w) {
        EXPECT_EQ(w.text(at(Control::MicStatus)), "Microphone: not granted");
        EXPECT_EQ(w.text(at(Control::AccessibilityStatus)), "Accessibility: not granted");
        // The services give the new answers from here on, but the labels keep the old ones until
        // something makes the window ask again. The checks around the two button presses show
        // which button does that.
        rec.mic = platform::MicPermission::Authorized;
        rec.access = {true, ""};
        w.press(at(Control::OpenMicSettings));  // no sound settings program: a message, no refresh
        EXPECT_EQ(w.text(at(Control::MicStatus)), "Microphone: not granted");
        w.press(at(Control::RecheckPermissions));
        EXPECT_EQ(w.text(at(Control::MicStatus)), "Microphone: granted");
        EXPECT_EQ(w.text(at(Control::AccessibilityStatus)), "Accessibility: granted");
    });
}

// What the desktop's portals granted, in the window's words, for every state they can be in.
TEST(SettingsForm, PortalLinesTellTheShortcutAndTheConsent) {
    using platform::PortalState;
    using Keys = PortalState::Keys;
    using Shortcut = PortalState::Shortcut;
    struct Row {
        const char* name;
        std::optional<PortalState> state;
        const char* shortcut;
        const char* keys;
    };
    // No state at all reads "not in use", while a state with an unavailable part reads "not
    // offered by this desktop". A bound shortcut shows the portal's own wording unchanged. The
    // last value of the state adds "(remembered until you log out)" when the keys were given: true
    // in the GNOME 48 row, false in the Plasma one.
    const Row rows[] = {
        {"not in use (X11 with the keyboard)", std::nullopt, "Desktop shortcut: not in use",
         "Remote interaction: not in use"},
        {"GNOME 48, both granted for the session", PortalState{Shortcut::Bound, "Press <Ctrl><Alt>space", Keys::Given, true},
         "Desktop shortcut: Press <Ctrl><Alt>space", "Remote interaction: allowed (remembered until you log out)"},
        {"Plasma 5.27, allowed for this run", PortalState{Shortcut::Bound, "Ctrl+Alt+Space", Keys::Given, false},
         "Desktop shortcut: Ctrl+Alt+Space", "Remote interaction: allowed"},
        {"refused", PortalState{Shortcut::NotBound, "", Keys::Refused, false}, "Desktop shortcut: not bound yet",
         "Remote interaction: refused (press \"Ask again\" to be asked again)"},
        {"the dialog is up", PortalState{Shortcut::NotBound, "", Keys::Asking, false},
         "Desktop shortcut: not bound yet", "Remote interaction: waiting for your answer in the desktop's dialog"},
        {"GNOME 47 before the first start", PortalState{Shortcut::Unavailable, "", Keys::NotAsked, false},
         "Desktop shortcut: not offered by this desktop", "Remote interaction: not yet asked"},
        {"no remote desktop", PortalState{Shortcut::Unavailable, "", Keys::Unavailable, false},
         "Desktop shortcut: not offered by this desktop", "Remote interaction: not offered by this desktop"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(shortcut_status(row.state), row.shortcut);
        EXPECT_EQ(keys_status(row.state), row.keys);
    }
    // The source Portal is enough by itself. Auto follows the second argument, so it gives true
    // with true and false with false.
    EXPECT_TRUE(portals_in_use(common::HoldKeySource::Portal, false));
    EXPECT_TRUE(portals_in_use(common::HoldKeySource::Auto, true));
    EXPECT_FALSE(portals_in_use(common::HoldKeySource::Auto, false));
    EXPECT_FALSE(portals_in_use(common::HoldKeySource::Ptt, false));
}

// "Ask again" reaches the portals only where they serve the program, and the lines show the
// answer the next time they are read.
TEST(SettingsForm, AskAgainOpensNewPortalSessionsAndTheLinesFollowTheAnswer) {
    using platform::PortalState;
    {
        Files f;
        Recorder rec;
        rec.portals = PortalState{PortalState::Shortcut::Bound, "Ctrl+Alt+Space", PortalState::Keys::Refused, false};
        run_window(rec, [&](FakeFormWindow& w) {
            EXPECT_EQ(w.text(at(Control::PortalKeysStatus)),
                      "Remote interaction: refused (press \"Ask again\" to be asked again)");
            // Changed before the press, to stand for what the portal reports once it has been
            // asked. The label then changes without a recheck, so "Ask again" has to refresh the
            // lines itself.
            rec.portals->keys = PortalState::Keys::Asking;
            w.press(at(Control::AskPortalAgain));
            EXPECT_EQ(rec.asked_again, 1);
            EXPECT_EQ(w.text(at(Control::PortalKeysStatus)),
                      "Remote interaction: waiting for your answer in the desktop's dialog");
            // The user's answer arrives later and nothing announces it to the window. The recheck
            // button also reads the portal lines again, and that brings "allowed" into view.
            rec.portals->keys = PortalState::Keys::Given;
            w.press(at(Control::RecheckPermissions));
            EXPECT_EQ(w.text(at(Control::PortalKeysStatus)), "Remote interaction: allowed");
            EXPECT_EQ(w.text(at(Control::PortalShortcutStatus)), "Desktop shortcut: Ctrl+Alt+Space");
        });
    }
    {
        Files f;
        Recorder rec;
        run_window(rec, [&](FakeFormWindow& w) {
            // Here rec.portals is left unset. The button can still be pressed, but the press must
            // not reach ask_portal_again.
            w.press(at(Control::AskPortalAgain));
            EXPECT_EQ(rec.asked_again, 0) << "nothing is asked of portals that do not serve the program";
            EXPECT_EQ(w.text(at(Control::PortalKeysStatus)), "Remote interaction: not in use");
        });
    }
}

TEST(SettingsForm, DictionaryLabelAndReveal) {
    {
        Files f;
        Recorder rec;
        WindowRun r = run_window(rec, [](FakeFormWindow& w) { w.press(at(Control::RevealDictionary)); });
        EXPECT_EQ(r.window->text(at(Control::DictionaryPath)), f.dictionary.string());
        // Stops the test if nothing was launched, because the first element is read below.
        ASSERT_EQ(rec.launched.size(), 1u);
        // The folder, absolute and percent-encoded, even when it does not exist yet.
        std::string folder = f.dictionary.parent_path().string();
        std::string encoded;
        // Encodes spaces only. That is enough for "dict folder" as long as the temporary folder's
        // own path has no other character that needs encoding.
        for (char c : folder) encoded += c == ' ' ? std::string("%20") : std::string(1, c);
        EXPECT_EQ(rec.launched[0], (ProgramCommand{"/usr/bin/xdg-open", {"file://" + encoded}}));
    }
    {
        // No location at all: the bare file name, and nothing to reveal.
        TempDir dir;
        // Set one by one instead of through Files, because Files would give the dictionary a
        // location, and this case needs it to have none.
        ScopedEnv s{"QUILLET_VOICE_SETTINGS_PATH", (dir / "settings.txt").string()};
        ScopedEnv d{"QUILLET_VOICE_DIAGNOSTICS_SETTING_PATH", (dir / "diagnostics.txt").string()};
        ScopedEnv a{"QUILLET_VOICE_AUTOSTART_PATH", (dir / "a.desktop").string()};
        ScopedEnv t{"QUILLET_VOICE_DICTIONARY_PATH", nullptr};
        // Removing the dictionary's own variable is not enough. The home folder and
        // XDG_CONFIG_HOME have to go as well before no location is left.
        testing_support::ScopedNoHome h;
        ScopedEnv x{"XDG_CONFIG_HOME", nullptr};
        Recorder rec;
        WindowRun r = run_window(rec, [](FakeFormWindow& w) { w.press(at(Control::RevealDictionary)); });
        EXPECT_EQ(r.window->text(at(Control::DictionaryPath)), "dictionary.txt");
        EXPECT_TRUE(rec.launched.empty());
    }
}

TEST(SettingsForm, FolderUrl) {
    // The file name is dropped and the folder it lies in is what gets opened. Slashes are kept as
    // they are.
    EXPECT_EQ(folder_url("/home/a b/.config/quillet/dictionary.txt"), "file:///home/a%20b/.config/quillet");
    // Encoding works on UTF-8 bytes, so é becomes the two bytes %C3%A9. A percent sign becomes
    // %25, or it would read as the start of an escape. A bare # or ? would end the path and begin
    // a fragment or a query.
    EXPECT_EQ(folder_url("/tmp/50%/é#?/d.txt"), "file:///tmp/50%25/%C3%A9%23%3F");
    // A relative path is resolved against the working directory. The expected text is joined
    // without encoding, so it relies on that directory having a plain name.
    EXPECT_EQ(folder_url("rel/d.txt"), "file://" + (fs::current_path() / "rel").string());
}

TEST(SettingsForm, OpenSettingsButtons) {
    Files f;
    {
        // A sound settings program is started, and nothing is said.
        Recorder rec;
        // The program is chosen from the desktop's name and from what is installed, so both have
        // to be set for this case.
        rec.desktop = "GNOME";
        rec.installed_programs = {"/usr/bin/gnome-control-center"};
        WindowRun r = run_window(rec, [](FakeFormWindow& w) { w.press(at(Control::OpenMicSettings)); });
        ASSERT_EQ(rec.launched.size(), 1u);
        EXPECT_EQ(rec.launched[0], (ProgramCommand{"/usr/bin/gnome-control-center", {"sound"}}));
        EXPECT_TRUE(r.window->messages().empty());
    }
    {
        // None installed, or it would not start: the window says what to do instead.
        for (bool installed : {false, true}) {
            // A new Recorder for each round. In the first round no program is found, in the second
            // pavucontrol is found but launch returns false, and both must end in the same single
            // message.
            Recorder rec;
            if (installed) rec.installed_programs = {"/usr/bin/pavucontrol"};
            rec.launch_ok = false;
            WindowRun r = run_window(rec, [](FakeFormWindow& w) { w.press(at(Control::OpenMicSettings)); });
            EXPECT_EQ(r.window->messages(), std::vector<std::string>{MICROPHONE_HELP});
        }
    }
    {
        Recorder rec;
        rec.access = {false, "DISPLAY is not set"};
        WindowRun r = run_window(rec, [](FakeFormWindow& w) { w.press(at(Control::OpenAccessibilitySettings)); });
        ASSERT_EQ(r.window->messages().size(), 1u);
        EXPECT_EQ(r.window->messages()[0], accessibility_help("DISPLAY is not set"));
        // rfind with position 0 can match only at the very start, so a result of 0 means that the
        // message begins with this text. The reason comes first and the explanation follows it.
        EXPECT_EQ(r.window->messages()[0].rfind("DISPLAY is not set. Linux has no accessibility permission", 0), 0u);
        EXPECT_TRUE(rec.launched.empty());
    }
}

TEST(SettingsForm, TheAccessibilityButtonExplainsTheBackendsInUse) {
    const std::string wayland = "Hold key: quillet-voice ptt -- bind it\nClipboard: wlr-data-control";
    struct Case {
        const char* name;
        // Has three meanings: no value when nothing goes through the X server, an empty string
        // when X11 is usable, and otherwise the reason why it is not.
        std::optional<std::string> x11_reason;
        std::string facilities;
        std::string expected;
    };
    // The X11 text and the list of facilities are independent parts. Either can stand alone, and
    // when both are present a blank line separates them, as in the last row.
    const Case cases[] = {
        {"X11 desktop, usable", "", "", accessibility_help("")},
        {"X11 desktop, unusable", "DISPLAY is not set", "", accessibility_help("DISPLAY is not set")},
        {"Wayland: nothing through the X server", std::nullopt, wayland,
         "What serves each part of dictation on this desktop:\n" + wayland},
        {"X11 keyboard and a key binding", "", "Hold key: evdev",
         accessibility_help("") + "\n\nWhat serves each part of dictation on this desktop:\nHold key: evdev"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(desktop_help(c.x11_reason, c.facilities), c.expected);
        // Only the X11 text speaks of choosing an X11 session.
        EXPECT_EQ(desktop_help(c.x11_reason, c.facilities).find("X11") != std::string::npos, c.x11_reason.has_value());
    }
    // The window shows what the services say, instead of the X11 text.
    Recorder rec;
    // X11 is left unusable on purpose, so the window has a text of its own that it could show. The
    // message must still be the one from the services.
    rec.access = {false, "DISPLAY is not set"};
    rec.help = "What serves each part of dictation on this desktop:\n" + wayland;
    WindowRun r = run_window(rec, [](FakeFormWindow& w) { w.press(at(Control::OpenAccessibilitySettings)); });
    EXPECT_EQ(r.window->messages(), std::vector<std::string>{*rec.help});
}

TEST(SettingsForm, LaunchAtLoginBoxTurnsTheEntryOnAndOff) {
    Files f;
    Recorder rec;
    WindowRun r = run_window(rec, [](FakeFormWindow& w) {
        w.toggle(at(Control::LaunchAtLogin));
        w.toggle(at(Control::LaunchAtLogin));
    });
    // Each click makes one request, with the state the box has just taken: first on, then off.
    EXPECT_EQ(rec.launch_at_login, (std::vector<bool>{true, false}));
    EXPECT_TRUE(r.window->messages().empty());
    // The box is no setting of either file.
    EXPECT_FALSE(fs::exists(f.settings));
    EXPECT_FALSE(fs::exists(f.diagnostics));

    Recorder failing;
    failing.launch_at_login_failure = "no autostart folder";
    WindowRun r2 = run_window(failing, [](FakeFormWindow& w) { w.toggle(at(Control::LaunchAtLogin)); });
    EXPECT_EQ(r2.window->messages(), std::vector<std::string>{"Could not turn on launch at login: no autostart folder"});
    // The failed request puts the box back to off. That is done by the program and not by the
    // user, so it must not count as a click. Otherwise the list checked next would hold a second
    // entry, false.
    EXPECT_FALSE(r2.window->checked(at(Control::LaunchAtLogin))) << "the box shows what is true";
    EXPECT_EQ(failing.launch_at_login, std::vector<bool>{true}) << "putting the box back is no new change";
}

TEST(SettingsForm, AWindowThatCannotOpenIsTheError) {
    Files f;
    FormWindowMaker none = [](const platform::FormLayout&) -> quillet::Result<std::unique_ptr<platform::FormWindow>> {
        return quillet::fail("cannot open the X display (is DISPLAY set?)");
    };
    Recorder rec;
    auto r = run_settings_form(none, rec.services());
    ASSERT_FALSE(r.has_value());
    // The maker's error comes back unchanged, with nothing put in front of it.
    EXPECT_EQ(r.error().chain(), "cannot open the X display (is DISPLAY set?)");
    EXPECT_FALSE(fs::exists(f.settings));
}

// Opened for a caller whose loop goes on: the window is shown and the call returns at once; the
// user's changes are written while it stays open, Done reports the closing once, and a second
// opening of the same window only brings it to the front.
TEST(SettingsForm, AnOpenFormReturnsAtOnceAndReportsItsClosingOnce) {
    Files f;
    Recorder rec;
    // Unlike run_window, this test hands the fake itself to the controller and keeps a plain
    // pointer. The pointer is good only while form holds the window, so form must live until the
    // last check.
    FakeFormWindow* fake = nullptr;
    FormWindowMaker maker = [&](const platform::FormLayout& layout) -> quillet::Result<std::unique_ptr<platform::FormWindow>> {
        auto window = std::make_unique<FakeFormWindow>(layout);
        fake = window.get();
        return std::unique_ptr<platform::FormWindow>(std::move(window));
    };
    int closings = 0;
    // The closing callback adds to a local variable by reference, so closings has to be declared
    // before form and outlive it.
    auto form = open_settings_form(maker, rec.services(), [&] { ++closings; });
    ASSERT_TRUE(form.has_value()) << form.error().chain();
    ASSERT_NE(fake, nullptr);
    EXPECT_TRUE(fake->shown());
    EXPECT_EQ(fake->runs(), 0) << "no loop of its own";
    EXPECT_EQ(fake->text(at(Control::MicStatus)), "Microphone: granted");

    // There is no script here. The test acts as the user by calling the fake between other
    // statements, as a loop that is still running would deliver events.
    fake->choose(at(Control::Mode), 1);
    EXPECT_NE(read_file(f.settings).find("mode = toggle\n"), std::string::npos);
    (*form)->present();
    EXPECT_EQ(fake->presents(), 1);
    EXPECT_EQ(closings, 0);

    // Done closes the window and reports it before press returns, so the count can be checked on
    // the next line without waiting.
    fake->press(at(Control::Done));
    EXPECT_EQ(closings, 1);
    EXPECT_TRUE(fake->closed());
    fake->choose(at(Control::Mode), 0);
    EXPECT_EQ(fake->late_events(), 1) << "a closed window reports nothing";
    // Closing a window that is already closed must not call the callback again, so the count stays
    // at 1.
    fake->close();
    EXPECT_EQ(closings, 1);
}

}  // namespace
}  // namespace settings
