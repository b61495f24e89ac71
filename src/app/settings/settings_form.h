// The settings window's decisions, apart from any desktop: the table of its controls with their
// texts, order and initial values, the record built back from the controls, what each button
// does, and the window's whole run. The desktop's window comes in through platform::FormWindow.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings/settings.h"
#include "app/settings/sound_settings.h"
#include "base/error.h"
#include "platform/form_window.h"
#include "platform/permissions.h"
#include "platform/portal_access.h"

namespace settings {

// The window's controls, in the order they appear; each value is its index in the form.
enum class Control : std::size_t {
    HoldKeyLabel, HoldKey, KeySourceLabel, KeySource, ModeLabel, Mode, ModelLabel, Model,
    Paste, TypeText, WhileSpeaking, Hud, Sounds, UpdateCheck, LaunchAtLogin, CrashReports,
    DictionaryLabel, DictionaryPath, RevealDictionary,
    MicStatus, OpenMicSettings, AccessibilityStatus, OpenAccessibilitySettings, RecheckPermissions,
    PortalShortcutStatus, PortalKeysStatus, AskPortalAgain,
    Done,
};
inline constexpr std::size_t CONTROL_COUNT = static_cast<std::size_t>(Control::Done) + 1;
inline constexpr std::size_t index(Control c) { return static_cast<std::size_t>(c); }

inline constexpr const char* WINDOW_TITLE = "Quillet Voice Settings";

// What the window shows when it opens.
struct FormInputs {
    Settings settings;
    bool upload_enabled = false;
    bool launch_at_login = false;
    std::optional<std::filesystem::path> dictionary_path;
};

// Reads them: the settings file (its defaults when it cannot be loaded; bad lines are skipped
// without a word), the diagnostics opt-in, the dictionary's location and the autostart entry.
FormInputs gather_inputs();

platform::FormLayout form_layout(const FormInputs& in);

// The complete record the controls show.
Settings settings_from(const platform::FormWindow& window);

std::string microphone_label(platform::MicPermission p);  // "Microphone: granted" / "... not granted"
std::string accessibility_label(bool trusted);           // "Accessibility: granted" / "... not granted"
// The path as text (invalid UTF-8 replaced), or "dictionary.txt" when there is no location.
std::string dictionary_display(const std::optional<std::filesystem::path>& path);
// A file:// URL of the folder holding `file`, made absolute and percent-encoded.
std::string folder_url(const std::filesystem::path& file);

// Shows a folder given as a file:// URL in the desktop's file manager.
inline constexpr const char* FOLDER_OPENER = "/usr/bin/xdg-open";

// What the window shows instead when it cannot open a settings program.
inline constexpr const char* MICROPHONE_HELP =
    "The sound settings could not be opened here. Open your desktop's Settings > Sound > Input, choose the "
    "microphone that quillet-voice should use, then press \"Recheck Permissions\".";
// `reason` is why the desktop is not usable today, empty when it is.
std::string accessibility_help(const std::string& reason);
// The Accessibility button's text for the backends in use: the X11 text where the X server serves
// something (`x11_reason` set: empty when it is usable), then `facilities`, the lines of what
// serves each other part of dictation and what to do.
std::string desktop_help(const std::optional<std::string>& x11_reason, const std::string& facilities);

// Everything the window reaches beyond its controls and the two setting files.
struct FormServices {
    std::function<platform::MicPermission()> microphone;
    std::function<platform::DesktopAccess()> desktop_access;
    // What the Accessibility button explains; unset: accessibility_help(desktop_access().reason).
    std::function<std::string()> desktop_help;
    std::function<bool(const ProgramCommand&)> launch;  // started, not waited for
    std::function<bool(const std::filesystem::path&)> installed;
    std::function<std::string()> current_desktop;
    std::function<quillet::Result<void>(bool on)> set_launch_at_login;
    // What the desktop's portals granted; nullopt where they do not serve the program.
    std::function<std::optional<platform::PortalState>()> portal_state;
    // Opens new portal sessions, so that the desktop asks again.
    std::function<void()> ask_portal_again;

    static FormServices system();
};

// The target of every control while the window runs. The controls hold the only copy of the
// values; every change is written at once, failures silently (the controls keep the choice).
class SettingsController {
public:
    SettingsController(platform::FormWindow& window, std::optional<std::filesystem::path> dictionary_path,
                       FormServices services);

    // A change or press of the control with this index.
    void handle(std::size_t control);

    void control_changed();
    // Pasting and typing exclude each other: turning one on turns the other off.
    void insertion_changed(Control turned);
    void launch_at_login_changed();
    void refresh_permission_labels();
    void reveal_dictionary();
    void open_mic_settings();
    void open_accessibility_settings();
    void ask_portal_again();

private:
    platform::FormWindow& window_;
    std::optional<std::filesystem::path> dictionary_path_;
    FormServices services_;
};

using FormWindowMaker = std::function<quillet::Result<std::unique_ptr<platform::FormWindow>>(const platform::FormLayout&)>;

// The whole window: read the inputs, make the window, set the permission labels, run it until
// Done or its close button.
quillet::Result<void> run_settings_form(const FormWindowMaker& make_window, FormServices services);

// The window left open while the caller's own main loop goes on (the agent keeps dictating while
// the user changes settings). Its controls act as in run_settings_form; the window lives as long
// as this object.
class OpenSettingsForm {
public:
    OpenSettingsForm(std::unique_ptr<platform::FormWindow> window, std::optional<std::filesystem::path> dictionary_path,
                     FormServices services);
    // Brings the window to the front again (a second "Settings…" while it is open).
    void present() { window_->present(); }

private:
    friend quillet::Result<std::unique_ptr<OpenSettingsForm>> open_settings_form(const FormWindowMaker&, FormServices,
                                                                                std::function<void()>);
    std::unique_ptr<platform::FormWindow> window_;
    SettingsController controller_;
};

// Reads the inputs, makes and shows the window, and returns at once. `closed` is called once, from
// the main loop, when the user closes the window (Done or its close button); it must not destroy
// the returned object, which the caller lets go of afterwards.
quillet::Result<std::unique_ptr<OpenSettingsForm>> open_settings_form(const FormWindowMaker& make_window,
                                                                     FormServices services,
                                                                     std::function<void()> closed);

}  // namespace settings
