/*
 * Gathers a permission report and renders it as terminal text or as a summary for a window. Both
 * ways of gathering resolve the hold-key source first, because the assessment needs a concrete
 * one, and then hand fresh facts to assess_desktop. Readiness and rendering work on the stored
 * fields alone, so they describe the moment of gathering.
 */
#include "app/permissions/permission_report.h"

#include <algorithm>
#include <iostream>

#include "app/dictate/key_source_choice.h"
#include "app/permissions/desktop_needs.h"
#include "app/settings/settings.h"

namespace permissions {
namespace {

constexpr const char* HINT_INDENT = "        -> ";
// The labels' column, as "Microphone            : " lines them up.
constexpr std::size_t FACILITY_LABEL_WIDTH = 22;

// Linux desktops grant the microphone per device, not per application, so the hints point at
// the desktop's sound settings (and a sandbox's permission settings, the one place a per-app
// refusal exists) rather than at a privacy pane.
constexpr const char* MIC_DENIED_HINT =
    "Microphone access is denied for this app. Open your desktop's Settings > Sound > Input (or your sandbox's "
    "permission settings), enable access for this terminal/app, then relaunch.";
constexpr const char* MIC_NOT_DETERMINED_HINT =
    "Microphone access has not been granted yet. Your desktop should prompt on first use; if no prompt appears, "
    "open your desktop's Settings > Sound > Input and enable access for this terminal/app.";

}  // namespace

PermissionReport PermissionReport::current(common::HoldKeySource key_source, voice_live::HoldKey hold_key) {
    const auto resolved = dictate::resolve_key_source(key_source);
    return assess_desktop(current_desktop_facts(resolved, hold_key), platform::microphone_permission_status());
}

PermissionReport PermissionReport::current() {
    return current(common::HoldKeySource::Auto, voice_live::DEFAULT_HOLD_KEY);
}

// The X server's answer counts only when something goes through it. With no facilities all_of is
// true, so that answer alone decides; a missing facility blocks only when it is required.
bool PermissionReport::desktop_ready() const {
    if (x11_line && !accessibility) return false;
    return std::all_of(facilities.begin(), facilities.end(),
                       [](const platform::FacilityStatus& f) { return f.available || !f.required; });
}

std::string PermissionReport::text() const {
    using platform::MicPermission;
    std::string t;
    // Every status but Authorized shows as MISSING, Unknown included, but only Denied and
    // NotDetermined have a hint below.
    t += std::string("  [") + (microphone == MicPermission::Authorized ? "OK" : "MISSING") +
         "] Microphone            : " + platform::mic_permission_name(microphone) + "\n";
    if (microphone == MicPermission::Denied) t += std::string(HINT_INDENT) + MIC_DENIED_HINT + "\n";
    if (microphone == MicPermission::NotDetermined) t += std::string(HINT_INDENT) + MIC_NOT_DETERMINED_HINT + "\n";
    if (x11_line) {
        t += std::string("  [") + (accessibility ? "OK" : "MISSING") +
             "] Accessibility         : " + (accessibility ? "granted" : "not granted") + "\n";
    }
    if (x11_line && !accessibility) {
        t += HINT_INDENT;
        // The reason is joined on as a sentence, so it must come without its own full stop.
        if (!accessibility_reason.empty()) t += accessibility_reason + ". ";
        t += "Start quillet-voice from an X11 session whose X server offers XInput2 2.2 or later and XTEST (the "
             "session of the terminal/app you launched quillet-voice from), then relaunch. Under Wayland, choose an "
             "X11 (\"on Xorg\") session at login.\n";
    }
    for (const auto& f : facilities) {
        std::string label = f.facility;
        // Pads but never cuts: "Hold key" gets 14 spaces to reach 22, while a longer label keeps
        // its full length and pushes its colon to the right.
        label.resize(std::max<std::size_t>(label.size(), FACILITY_LABEL_WIDTH), ' ');
        t += std::string("  [") + (f.available ? "OK" : "MISSING") + "] " + label + ": " + f.backend + "\n";
        // Depends on the action, not on availability, so an OK row can carry a hint, such as the
        // key binding the user has to add.
        if (!f.action.empty()) t += HINT_INDENT + f.action + "\n";
    }
    return t;
}

std::string PermissionReport::facilities_summary() const {
    std::string t;
    // The line break goes before each line but the first, so the result has no trailing one. There
    // is no OK or MISSING mark here; a missing facility shows only through its wording.
    for (const auto& f : facilities) {
        if (!t.empty()) t += "\n";
        t += f.facility + ": " + f.backend;
        if (!f.action.empty()) t += " -- " + f.action;
    }
    return t;
}

void PermissionReport::print() const { std::cout << text() << std::flush; }

PermissionReport desktop_report_for_saved_settings() {
    const auto loaded = settings::load();
    const settings::Settings s = loaded ? loaded->settings : settings::Settings{};
    const auto resolved = dictate::resolve_key_source(s.hold_key_source);
    // Neither desktop_ready nor facilities_summary reads the microphone, so Unknown does no harm
    // there; text() would print it as MISSING.
    return assess_desktop(current_desktop_facts(resolved, s.hold_key), platform::MicPermission::Unknown);
}

bool desktop_ready_for_saved_settings() { return desktop_report_for_saved_settings().desktop_ready(); }

bool prompt_for_accessibility() { return platform::prompt_for_accessibility(); }

}  // namespace permissions
