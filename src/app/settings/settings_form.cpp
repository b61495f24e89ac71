/*
 * Builds the settings form, reads it back into Settings and carries out what its controls ask for.
 * gather_inputs collects the stored state, form_layout turns it into a list of controls, and a
 * SettingsController then receives the position of each control the user operates. Changes are
 * saved at once from the whole form, so Done only closes the window. Contact with the system
 * outside the stored files goes through FormServices, whose functions a caller can replace.
 * run_settings_form and open_settings_form share these steps but differ in who keeps the
 * controller alive.
 */
#include "app/settings/settings_form.h"

#include <array>
#include <cstdlib>
#include <system_error>

#include "app/diagnostics/upload_setting.h"
#include "app/dictionary/dictionary.h"
#include "app/settings/autostart.h"
#include "app/settings/portal_status.h"
#include "base/utf8.h"
#include "live/hold_key.h"
#include "platform/process.h"
#include "platform/session_choice.h"

namespace settings {
namespace fs = std::filesystem;
using platform::FormControl;

namespace {

// The texts and the values after them are parallel arrays: the position selected in the form is
// the index into KEY_SOURCE_VALUES, so both must change together. The same holds for the mode and
// model pairs.
constexpr std::array<const char*, 5> KEY_SOURCE_ITEMS = {
    "Automatic (the keyboard on X11, a key binding on Wayland)",
    "The keyboard, through X11",
    "A key binding of the desktop running `quillet-voice ptt`",
    "The keyboard devices (needs the `input` group, which lets your programs read every key you type)",
    "A shortcut registered with the desktop (KDE Plasma, GNOME 48 and later)",
};
constexpr std::array<common::HoldKeySource, 5> KEY_SOURCE_VALUES = {
    common::HoldKeySource::Auto, common::HoldKeySource::X11, common::HoldKeySource::Ptt, common::HoldKeySource::Evdev,
    common::HoldKeySource::Portal};
constexpr std::array<const char*, 2> MODE_ITEMS = {"Push to talk", "Toggle"};
constexpr std::array<common::DictateMode, 2> MODE_VALUES = {common::DictateMode::Ptt, common::DictateMode::Toggle};
constexpr std::array<const char*, 2> MODEL_ITEMS = {"tiny.en (fastest)", "base.en (default)"};
constexpr std::array<common::ModelArg, 2> MODEL_VALUES = {common::ModelArg::TinyEn, common::ModelArg::BaseEn};

template <class E, std::size_t N>
std::size_t position(const std::array<E, N>& values, E v) {
    for (std::size_t i = 0; i < N; ++i) {
        if (values[i] == v) return i;
    }
    // A value without an item shows as the first one, since a choice needs some selection.
    return 0;
}

// The reverse of position. A position past the end, as a form with no selection might report,
// gives the first value instead of reading outside the array.
template <class E, std::size_t N>
E value_at(const std::array<E, N>& values, std::size_t i) {
    return i < N ? values[i] : values[0];
}

// The choice lists the hold keys in table order, so the table index serves as the position here
// and in settings_from.
std::size_t hold_key_position(voice_live::HoldKey k) {
    auto table = voice_live::hold_key_table();
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (table[i].key == k) return i;
    }
    return 0;
}

// names is the position of the control that this label describes; without it the label is plain
// text tied to nothing.
FormControl label(std::string text, std::size_t row, std::optional<std::size_t> names = std::nullopt) {
    FormControl c;
    c.kind = FormControl::Kind::Label;
    c.text = std::move(text);
    c.row = row;
    c.names = names;
    return c;
}

FormControl choice(std::vector<std::string> items, std::size_t selected, std::size_t row) {
    FormControl c;
    c.kind = FormControl::Kind::Choice;
    c.items = std::move(items);
    c.selected = selected;
    c.row = row;
    return c;
}

FormControl check(std::string text, bool checked, std::size_t row) {
    FormControl c;
    c.kind = FormControl::Kind::Check;
    c.text = std::move(text);
    c.checked = checked;
    c.row = row;
    return c;
}

FormControl button(std::string text, std::size_t row, bool at_end = false) {
    FormControl c;
    c.kind = FormControl::Kind::Button;
    c.text = std::move(text);
    c.row = row;
    c.at_end = at_end;
    return c;
}

// The characters that may stand unescaped in a URL. The ranges are spelled out because
// std::isalnum depends on the locale.
bool is_unreserved(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

}  // namespace

FormInputs gather_inputs() {
    FormInputs in;
    // If the settings cannot be loaded, the form opens with the defaults; lines that parse refused
    // are not reported here.
    if (auto loaded = load()) in.settings = loaded->settings;
    in.upload_enabled = diagnostics::is_upload_enabled();
    in.launch_at_login = autostart::is_enabled();
    in.dictionary_path = dictionary::default_path();
    return in;
}

// The controller and settings_from address controls as index(Control::...), so the order of the
// push_back calls has to agree with Control. A control added in the middle without its enumerator
// would shift the meaning of those after it. The last number of each call is the row, and controls
// with the same number share one.
platform::FormLayout form_layout(const FormInputs& in) {
    const Settings& s = in.settings;
    std::vector<std::string> hold_keys;
    for (const auto& e : voice_live::hold_key_table()) hold_keys.emplace_back(e.label);

    std::vector<FormControl> c;
    // The label names a control that is only added by the next call, so its position has to come
    // from Control and not from the size of the list.
    c.push_back(label("Hold key:", 0, index(Control::HoldKey)));
    c.push_back(choice(hold_keys, hold_key_position(s.hold_key), 0));
    c.push_back(label("Hold key from:", 1, index(Control::KeySource)));
    c.push_back(choice({KEY_SOURCE_ITEMS.begin(), KEY_SOURCE_ITEMS.end()},
                       position(KEY_SOURCE_VALUES, s.hold_key_source), 1));
    c.push_back(label("Mode:", 2, index(Control::Mode)));
    c.push_back(choice({MODE_ITEMS.begin(), MODE_ITEMS.end()}, position(MODE_VALUES, s.mode), 2));
    c.push_back(label("Model:", 3, index(Control::Model)));
    c.push_back(choice({MODEL_ITEMS.begin(), MODEL_ITEMS.end()}, position(MODEL_VALUES, s.model), 3));
    // Two boxes show the three insertion modes: ClipboardOnly leaves this one and the next
    // unticked.
    c.push_back(check("Automatically paste after transcription", s.insertion == InsertionMode::Paste, 4));
    c.push_back(check("Type the text instead of pasting (the clipboard is left alone)",
                      s.insertion == InsertionMode::Type, 5));
    // Finished sentences are recognised before the key is released; the worker is built with it.
    c.push_back(check("Transcribe while speaking (from the next start)", s.transcribe_while_speaking, 6));
    c.push_back(check("Show the listening waveform (HUD)", s.hud_enabled, 7));
    c.push_back(check("Play press/release sounds", s.sound_enabled, 8));
    c.push_back(check("Automatically check for updates", s.update_check_enabled, 9));
    c.push_back(check("Launch at login", in.launch_at_login, 10));
    c.push_back(check("Automatically send crash reports (not yet connected to a server)", in.upload_enabled, 11));
    c.push_back(label("Dictionary:", 12, index(Control::DictionaryPath)));
    c.push_back(label(dictionary_display(in.dictionary_path), 12));
    c.push_back(button("Reveal in File Manager", 12));
    // Each status names the button beside it, so that the two "Open Settings" differ to a screen reader.
    c.push_back(label("Microphone: checking...", 13, index(Control::OpenMicSettings)));
    c.push_back(button("Open Settings", 13));
    c.push_back(label("Accessibility: checking...", 14, index(Control::OpenAccessibilitySettings)));
    c.push_back(button("Open Settings", 14));
    c.push_back(button("Recheck Permissions", 15));
    // The "checking..." texts are placeholders that refresh_permission_labels replaces before the
    // form is run or shown.
    c.push_back(label("Desktop shortcut: checking...", 16));
    c.push_back(label("Remote interaction: checking...", 17, index(Control::AskPortalAgain)));
    c.push_back(button(ASK_PORTAL_AGAIN, 17));
    c.push_back(button("Done", 18, true));
    return {WINDOW_TITLE, std::move(c)};
}

// Takes each field from the window and none from the file. A field added to Settings without being
// read here would go back to its default in the file at the next change.
Settings settings_from(const platform::FormWindow& w) {
    Settings s;
    auto keys = voice_live::hold_key_table();
    std::size_t k = w.selected(index(Control::HoldKey));
    // Falls back to the named default and not to the first row, as the table need not begin with
    // the default key.
    s.hold_key = k < keys.size() ? keys[k].key : voice_live::DEFAULT_HOLD_KEY;
    s.hold_key_source = value_at(KEY_SOURCE_VALUES, w.selected(index(Control::KeySource)));
    s.mode = value_at(MODE_VALUES, w.selected(index(Control::Mode)));
    s.model = value_at(MODEL_VALUES, w.selected(index(Control::Model)));
    // Type is tested first, so it wins should both boxes be ticked; with neither, the text only
    // goes to the clipboard.
    s.insertion = w.checked(index(Control::TypeText)) ? InsertionMode::Type
                  : w.checked(index(Control::Paste))  ? InsertionMode::Paste
                                                      : InsertionMode::ClipboardOnly;
    s.transcribe_while_speaking = w.checked(index(Control::WhileSpeaking));
    s.hud_enabled = w.checked(index(Control::Hud));
    s.sound_enabled = w.checked(index(Control::Sounds));
    s.update_check_enabled = w.checked(index(Control::UpdateCheck));
    return s;
}

std::string microphone_label(platform::MicPermission p) {
    // Anything other than Authorized, an undecided state included, reads as not granted.
    return p == platform::MicPermission::Authorized ? "Microphone: granted" : "Microphone: not granted";
}

std::string accessibility_label(bool trusted) {
    return trusted ? "Accessibility: granted" : "Accessibility: not granted";
}

std::string dictionary_display(const std::optional<fs::path>& path) {
    // Without a location the bare file name is shown, and reveal_dictionary then does nothing.
    if (!path) return "dictionary.txt";
    return quillet::utf8::encode(quillet::utf8::decode(path->native()));
}

std::string folder_url(const fs::path& file) {
    std::error_code ec;
    fs::path abs = fs::absolute(file, ec);
    // If the absolute path cannot be found, the path is used as given.
    if (ec) abs = file;
    // Normalised before the last part is dropped, so that "." and ".." are resolved first.
    std::string folder = abs.lexically_normal().parent_path().native();
    std::string url = "file://";
    static constexpr char HEX[] = "0123456789ABCDEF";
    // The bytes must be unsigned: with a signed char, a byte above 127 would be negative and index
    // outside HEX. Each byte of a UTF-8 character is escaped by itself, so "é" becomes "%C3%A9".
    for (unsigned char c : folder) {
        if (is_unreserved(c) || c == '/') {
            url += static_cast<char>(c);
        } else {
            url += '%';
            // The high four bits give the first digit and the low four the second: a space, 0x20,
            // gives "2" and "0".
            url += HEX[c >> 4];
            url += HEX[c & 15];
        }
    }
    return url;
}

std::string accessibility_help(const std::string& reason) {
    std::string t;
    // The reason comes without a full stop, which is added here; an empty one leaves only the
    // general text.
    if (!reason.empty()) t += reason + ". ";
    t += "Linux has no accessibility permission to grant: quillet-voice needs an X11 session whose X server offers "
         "XInput2 2.2 or later and XTEST (the session you started quillet-voice from). Under Wayland, choose an X11 "
         "(\"on Xorg\") session at login.";
    return t;
}

// Joins up to two parts, with a blank line between them only when both are there. A present but
// empty x11_reason still brings the general X11 text, while no reason and no facilities give an
// empty string.
std::string desktop_help(const std::optional<std::string>& x11_reason, const std::string& facilities) {
    std::string t = x11_reason ? accessibility_help(*x11_reason) : "";
    if (facilities.empty()) return t;
    if (!t.empty()) t += "\n\n";
    return t + "What serves each part of dictation on this desktop:\n" + facilities;
}

// Fills in the services that act on the real desktop. desktop_help stays unset, so
// open_accessibility_settings uses its own text with the reason from desktop_access.
FormServices FormServices::system() {
    FormServices s;
    s.microphone = [] { return platform::microphone_permission_status(); };
    s.desktop_access = [] { return platform::check_desktop_access(); };
    s.launch = [](const ProgramCommand& c) { return platform::launch_detached(c.program, c.args).has_value(); };
    // Follows symbolic links and accepts only a regular file that users outside its owner and
    // group may execute. A missing file or a failed query counts as not installed.
    s.installed = [](const fs::path& p) {
        std::error_code ec;
        auto st = fs::status(p, ec);
        return !ec && fs::is_regular_file(st) && (st.permissions() & fs::perms::others_exec) != fs::perms::none;
    };
    s.current_desktop = [] {
        // getenv gives a null pointer for an unset variable, which std::string must not be built
        // from.
        const char* v = std::getenv("XDG_CURRENT_DESKTOP");
        return std::string(v ? v : "");
    };
    // Asked only where the portals serve the program, and one access for the window's life, so that
    // the sessions it opens to ask again last while the user answers.
    auto portals = std::make_shared<std::shared_ptr<platform::PortalAccess>>();
    // Loads the settings anew on each call, so a source that control_changed has just saved counts
    // at the next refresh. If loading fails, the default source decides together with the session.
    s.portal_state = [portals]() -> std::optional<platform::PortalState> {
        const auto loaded = load();
        const auto source = loaded ? loaded->settings.hold_key_source : Settings{}.hold_key_source;
        auto session = platform::choose_session(platform::SessionHints::from_environment());
        // Leaves before the access is opened, so a session the portals do not serve never contacts
        // them from here.
        if (!portals_in_use(source, session && *session == platform::SessionKind::Wayland)) return std::nullopt;
        // The slot is shared with ask_portal_again and with copies of these functions, so
        // whichever runs first opens the one access they all use.
        if (!*portals) *portals = platform::open_portal_access();
        return (*portals)->state();
    };
    // Does not test whether the portals are in use; SettingsController::ask_portal_again does so
    // before calling.
    s.ask_portal_again = [portals] {
        if (!*portals) *portals = platform::open_portal_access();
        (*portals)->ask_again();
    };
    // Only turning on needs the program's own path, so the entry can be removed even when that
    // path cannot be found.
    s.set_launch_at_login = [](bool on) -> quillet::Result<void> {
        if (!on) return autostart::disable();
        auto exe = platform::current_exe();
        if (!exe) return quillet::fail(exe.error().context("cannot find this program's own path"));
        return autostart::enable(*exe);
    };
    return s;
}

// Works on the caller's window without owning it, so the window must outlive the controller.
SettingsController::SettingsController(platform::FormWindow& window, std::optional<fs::path> dictionary_path,
                                       FormServices services)
    : window_(window), dictionary_path_(std::move(dictionary_path)), services_(std::move(services)) {}

void SettingsController::handle(std::size_t control) {
    // Rejects positions outside the form before the cast, so that the switch sees only positions
    // the form has.
    if (control >= CONTROL_COUNT) return;
    switch (static_cast<Control>(control)) {
        case Control::HoldKey:
        case Control::KeySource:
        case Control::Mode:
        case Control::Model:
        case Control::Paste:
        case Control::TypeText: insertion_changed(static_cast<Control>(control)); break;
        case Control::WhileSpeaking:
        case Control::Hud:
        case Control::Sounds:
        case Control::UpdateCheck:
        case Control::CrashReports: control_changed(); break;
        case Control::LaunchAtLogin: launch_at_login_changed(); break;
        case Control::RevealDictionary: reveal_dictionary(); break;
        case Control::OpenMicSettings: open_mic_settings(); break;
        case Control::OpenAccessibilitySettings: open_accessibility_settings(); break;
        case Control::RecheckPermissions: refresh_permission_labels(); break;
        case Control::AskPortalAgain: ask_portal_again(); break;
        case Control::Done: window_.close(); break;
        default: break;  // labels report nothing
    }
}

// Reads the whole form, so one function serves whichever control changed. The crash report choice
// is stored apart from Settings and therefore needs its own save.
void SettingsController::control_changed() {
    // Both files are rewritten on every change; a failure leaves the controls showing the choice,
    // and the next change tries again.
    (void)save(settings_from(window_));
    (void)diagnostics::save_setting(window_.checked(index(Control::CrashReports)));
}

void SettingsController::insertion_changed(Control turned) {
    Control other = turned == Control::Paste ? Control::TypeText : Control::Paste;
    // Ticking Paste or Type clears the other before the form is saved, so the file gets the new
    // mode at once. Unticking leaves the other alone; with both off, settings_from gives
    // ClipboardOnly.
    if (window_.checked(index(turned))) window_.set_checked(index(other), false);
    control_changed();
}

// The autostart entry is the only record of this choice, so nothing is written to the settings
// file.
void SettingsController::launch_at_login_changed() {
    bool on = window_.checked(index(Control::LaunchAtLogin));
    auto done = services_.set_launch_at_login(on);
    if (!done) {
        // The box goes back to what is true, and the user learns why.
        window_.set_checked(index(Control::LaunchAtLogin), !on);
        std::string what = on ? "Could not turn on launch at login: " : "Could not turn off launch at login: ";
        window_.show_message(what + done.error().chain());
    }
}

// Asks each service again and replaces the four status texts. It runs before the form appears, on
// Recheck Permissions and after the portal was asked again.
void SettingsController::refresh_permission_labels() {
    window_.set_text(index(Control::MicStatus), microphone_label(services_.microphone()));
    window_.set_text(index(Control::AccessibilityStatus), accessibility_label(services_.desktop_access().trusted));
    // A missing service and a service that returns no state look the same here: both portal lines
    // read "not in use".
    const auto portals = services_.portal_state ? services_.portal_state() : std::nullopt;
    window_.set_text(index(Control::PortalShortcutStatus), shortcut_status(portals));
    window_.set_text(index(Control::PortalKeysStatus), keys_status(portals));
}

void SettingsController::ask_portal_again() {
    // No state means that the portals do not serve the program, so the button then does nothing
    // and opens no dialog.
    if (!services_.portal_state || !services_.portal_state()) return;
    if (services_.ask_portal_again) services_.ask_portal_again();
    // The desktop answers later, perhaps after its dialog: "Recheck Permissions" shows the answer.
    refresh_permission_labels();
}

void SettingsController::reveal_dictionary() {
    // Without a location there is no folder to show. The opener is not waited for (some desktops'
    // file managers stay in the foreground), and whether it showed the folder is not ours to judge.
    if (!dictionary_path_) return;
    (void)services_.launch(ProgramCommand{FOLDER_OPENER, {folder_url(*dictionary_path_)}});
}

void SettingsController::open_mic_settings() {
    auto command = sound_settings_command(services_.current_desktop(), services_.installed);
    // The help text covers both remaining cases: no known sound settings command for this desktop,
    // or one that failed to launch.
    if (command && services_.launch(*command)) return;
    window_.show_message(MICROPHONE_HELP);
}

void SettingsController::open_accessibility_settings() {
    window_.show_message(services_.desktop_help ? services_.desktop_help()
                                                : accessibility_help(services_.desktop_access().reason));
}

// The controller is a local that the handler captures by reference, so this form is for a window
// whose run returns only when the user is done with it. The labels are refreshed first because
// they would otherwise open with their placeholders.
quillet::Result<void> run_settings_form(const FormWindowMaker& make_window, FormServices services) {
    FormInputs in = gather_inputs();
    auto window = make_window(form_layout(in));
    if (!window) return quillet::fail(window.error());
    SettingsController controller(**window, in.dictionary_path, std::move(services));
    controller.refresh_permission_labels();
    (*window)->run([&](std::size_t control) { controller.handle(control); });
    return {};
}

// controller_ is built from *window_, so window_ has to be declared before it in the class;
// members are initialised in the order of declaration.
OpenSettingsForm::OpenSettingsForm(std::unique_ptr<platform::FormWindow> window,
                                   std::optional<fs::path> dictionary_path, FormServices services)
    : window_(std::move(window)), controller_(*window_, std::move(dictionary_path), std::move(services)) {}

// Shows the form and returns while it is open. The caller must keep the returned object for as
// long as the window may report, because the handler points at the controller inside it. closed is
// passed on to the window.
quillet::Result<std::unique_ptr<OpenSettingsForm>> open_settings_form(const FormWindowMaker& make_window,
                                                                     FormServices services,
                                                                     std::function<void()> closed) {
    FormInputs in = gather_inputs();
    auto window = make_window(form_layout(in));
    if (!window) return quillet::fail(window.error());
    // On the heap, so that handing the pointer to the caller does not move the controller.
    auto form = std::make_unique<OpenSettingsForm>(std::move(*window), in.dictionary_path, std::move(services));
    form->controller_.refresh_permission_labels();
    // The controller stays where the object is, so the callback may keep pointing at it.
    SettingsController* controller = &form->controller_;
    form->window_->show([controller](std::size_t control) { controller->handle(control); }, std::move(closed));
    return form;
}

}  // namespace settings
