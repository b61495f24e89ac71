/*
 * Turns a hold-key source and a session kind into a permission report in two stages:
 * current_desktop_facts asks the desktop, and assess_desktop makes lines from the answers without
 * asking anything more. Both go through x11_needs, so the X server is probed in just the cases
 * where the report shows its line. The source must be resolved beforehand: Auto has no branch of
 * its own and would be reported as a key binding.
 */
#include "app/permissions/desktop_needs.h"

#include <algorithm>

#include "platform/evdev/evdev_key_source.h"
#include "platform/portal_offer.h"

namespace permissions {
namespace {

constexpr const char* HOLD_KEY = "Hold key";
constexpr const char* PTT_BACKEND = "`quillet-voice ptt press` / `ptt release` over the session bus";
constexpr const char* EVDEV_BACKEND = "the keyboards under /dev/input (read only)";
constexpr const char* SHORTCUT_BACKEND = "the desktop's \"Push to talk\" shortcut (global shortcuts portal)";
constexpr const char* NO_SHORTCUT_ACTION =
    "this desktop's portal has no global shortcuts (GNOME before 48): choose \"A key binding of the desktop running "
    "`quillet-voice ptt`\" as where the hold key comes from, and bind a key to `quillet-voice ptt toggle`";
constexpr const char* NO_CLIPBOARD_ACTION =
    "use a compositor that offers wlr-data-control (sway and the other wlroots compositors, KWin), or choose an "
    "X11 (\"on Xorg\") session at login";
constexpr const char* NO_KEYS_ACTION = "each transcript stays on the clipboard: paste it yourself with Control+V";

// The keysym a desktop's key binding names for each hold key.
const char* binding_keysym(voice_live::HoldKey key) {
    using voice_live::HoldKey;
    switch (key) {
        case HoldKey::LeftOption: return "Alt_L";
        case HoldKey::RightOption: return "Alt_R";
        // A binding names one keysym, so the either-side choice is offered as the left key.
        case HoldKey::EitherOption: return "Alt_L";
        case HoldKey::RightCommand: return "Super_R";
        case HoldKey::LeftControl: return "Control_L";
        case HoldKey::RightControl: return "Control_R";
        // A null keysym becomes an empty sway_binding, which hold_key_status turns into an
        // unavailable row.
        case HoldKey::Fn: return nullptr;
    }
    return nullptr;
}

platform::FacilityStatus hold_key_status(const DesktopFacts& facts) {
    if (facts.key_source == common::HoldKeySource::Evdev) {
        // On failure the reason stands where the backend's name would, and there is no action, so
        // no hint line follows it.
        return {HOLD_KEY, facts.evdev.trusted, facts.evdev.trusted ? EVDEV_BACKEND : facts.evdev.reason, true};
    }
    if (facts.key_source == common::HoldKeySource::Portal) {
        if (facts.shortcuts.trusted) return {HOLD_KEY, true, SHORTCUT_BACKEND, true};
        return {HOLD_KEY, false, facts.shortcuts.reason, true, NO_SHORTCUT_ACTION};
    }
    // Nothing is probed for a key binding: the row counts as available once the key has a keysym,
    // whether or not the user has added the binding. That is why the action is filled in for an
    // available row too.
    const std::string binding = sway_binding(facts.hold_key);
    std::string action = binding.empty()
                             ? std::string("the fn key is not one a desktop can bind: choose another hold key")
                             : "bind the key in your desktop to these commands; for sway: " + binding;
    return {HOLD_KEY, !binding.empty(), PTT_BACKEND, true, std::move(action)};
}

// Keeps an action the probe supplied and fills in one only for an unavailable facility: session
// advice when it is required, the manual paste when dictation can do without it.
platform::FacilityStatus with_action(platform::FacilityStatus f) {
    if (!f.available && f.action.empty()) f.action = f.required ? NO_CLIPBOARD_ACTION : NO_KEYS_ACTION;
    return f;
}

}  // namespace

platform::X11Needs x11_needs(common::HoldKeySource key_source, platform::SessionKind session) {
    // The two needs are independent: evdev in an X11 session gives {false, true}, because the
    // paste still goes through the X server.
    return {key_source == common::HoldKeySource::X11, session == platform::SessionKind::X11};
}

std::string sway_binding(voice_live::HoldKey hold_key) {
    const char* keysym = binding_keysym(hold_key);
    if (keysym == nullptr) return {};
    const std::string k = keysym;
    // Holding the key must send one press, hence --no-repeat; the release needs its own binding,
    // since a plain bindsym acts on the press.
    return "`bindsym --no-repeat " + k + " exec quillet-voice ptt press` and `bindsym --release " + k +
           " exec quillet-voice ptt release`";
}

PermissionReport assess_desktop(const DesktopFacts& facts, platform::MicPermission microphone) {
    const auto needs = x11_needs(facts.key_source, facts.session);
    PermissionReport report{facts.x11.trusted, microphone, facts.x11.reason};
    // Set explicitly because the field defaults to true: with a key binding on Wayland both needs
    // are false, and the unasked accessibility must not count as missing.
    report.x11_line = needs.key_events || needs.synthetic_keys;
    if (facts.key_source != common::HoldKeySource::X11) report.facilities.push_back(hold_key_status(facts));
    if (facts.session == platform::SessionKind::Wayland) {
        for (const auto& f : facts.insertion) report.facilities.push_back(with_action(f));
    }
    return report;
}

DesktopFacts current_desktop_facts(common::HoldKeySource key_source, voice_live::HoldKey hold_key) {
    DesktopFacts facts;
    facts.key_source = key_source;
    facts.hold_key = hold_key;
    auto session = platform::choose_session(platform::SessionHints::from_environment());
    // A session that cannot be determined is treated as X11, so the X server gets asked and its
    // answer appears in the accessibility line.
    facts.session = session ? *session : platform::SessionKind::X11;
    const auto needs = x11_needs(key_source, facts.session);
    if (needs.key_events || needs.synthetic_keys) facts.x11 = platform::check_desktop_access(needs);
    if (key_source == common::HoldKeySource::Evdev) facts.evdev = platform::probe_evdev_keyboards();
    if (key_source == common::HoldKeySource::Portal) facts.shortcuts = platform::probe_portal_shortcuts();
    if (facts.session == platform::SessionKind::Wayland) facts.insertion = platform::probe_wayland_facilities();
    return facts;
}

}  // namespace permissions
