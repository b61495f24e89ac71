// What the desktop must serve for each choice of hold-key source and session, and what the
// report tells the user for each missing piece.
#include <gtest/gtest.h>

#include "app/permissions/desktop_needs.h"

using common::HoldKeySource;
using permissions::DesktopFacts;
using platform::MicPermission;
using platform::SessionKind;

namespace {

// The fourth field marks a facility the desktop cannot be ready without. Here it is set for the
// clipboard and left at its default for the two kinds of keys.
const std::vector<platform::FacilityStatus> SWAY = {{"Clipboard", true, "Wayland wlr-data-control", true},
                                                    {"Paste keystroke", true, "Wayland virtual keyboard"},
                                                    {"Typing", true, "Wayland virtual keyboard"}};
// All three facilities are missing, but the clipboard's fourth field alone decides readiness: true
// here gives a desktop that is not ready, while GNOME below has the same missing clipboard with
// false and counts as ready.
const std::vector<platform::FacilityStatus> NO_PROTOCOLS = {
    {"Clipboard", false, "the compositor offers no wlr-data-control (clipboard without focus)", true},
    {"Paste keystroke", false, "the compositor offers no virtual keyboard"},
    {"Typing", false, "the compositor offers no virtual keyboard"}};
// What the Wayland backends report on GNOME: keys through the portal, no clipboard within reach.
const std::vector<platform::FacilityStatus> GNOME = {
    {"Clipboard", false, "the compositor offers no wlr-data-control (clipboard without focus)", false,
     "transcripts are typed through the remote-desktop portal"},
    {"Paste keystroke", true, "the desktop's remote-desktop portal"},
    {"Typing", true, "the desktop's remote-desktop portal"}};
// The binding names Alt_L, so this text fits cases whose hold key is LeftOption. Cases with
// another key spell out their own lines.
const std::string PTT_LINES =
    "  [OK] Hold key              : `quillet-voice ptt press` / `ptt release` over the session bus\n"
    "        -> bind the key in your desktop to these commands; for sway: `bindsym --no-repeat Alt_L exec "
    "quillet-voice ptt press` and `bindsym --release Alt_L exec quillet-voice ptt release`\n";
// The lines follow the order of the SWAY vector, and each label is padded to 22 columns before the
// colon.
const std::string SWAY_LINES =
    "  [OK] Clipboard             : Wayland wlr-data-control\n"
    "  [OK] Paste keystroke       : Wayland virtual keyboard\n"
    "  [OK] Typing                : Wayland virtual keyboard\n";

// The two answers are independent. Key events are needed exactly when the hold key comes from the
// X11 keyboard, and synthetic keys exactly when the session is X11. An X11 keyboard in a Wayland
// session therefore gives true and false, and ptt in an X11 session gives the reverse.
TEST(DesktopNeeds, TheXServerIsAskedOnlyForWhatItServes) {
    struct Case {
        const char* name;
        HoldKeySource source;
        SessionKind session;
        bool key_events, synthetic_keys;
    };
    const Case cases[] = {
        {"X11 desktop, X11 keyboard: both extensions", HoldKeySource::X11, SessionKind::X11, true, true},
        {"X11 desktop, ptt: XTEST for the paste only", HoldKeySource::Ptt, SessionKind::X11, false, true},
        {"Wayland, ptt: nothing", HoldKeySource::Ptt, SessionKind::Wayland, false, false},
        {"Wayland, evdev: nothing", HoldKeySource::Evdev, SessionKind::Wayland, false, false},
        {"Wayland, X11 keyboard (Xwayland): XInput2 only", HoldKeySource::X11, SessionKind::Wayland, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto needs = permissions::x11_needs(c.source, c.session);
        EXPECT_EQ(needs.key_events, c.key_events);
        EXPECT_EQ(needs.synthetic_keys, c.synthetic_keys);
    }
}

// assess_desktop turns the facts into a report, and each case checks both its full text and its
// readiness. The two can differ: a report may hold a [MISSING] line and still be ready, as the
// GNOME 48 case shows.
TEST(DesktopNeeds, ReportAndReadinessFollowTheChosenBackends) {
    struct Case {
        const char* name;
        // Filled by position: hold-key source, session, hold key, X server access, access to the
        // input devices, insertion facilities, portal shortcuts. Cases leave out trailing members
        // they do not need, so a new member belongs at the end or every case must change.
        DesktopFacts facts;
        bool ready;
        std::string want;
    };
    // Shared by the Wayland cases. Since some of them are ready and none prints an accessibility
    // line, they show that a missing X server does not count there.
    const platform::DesktopAccess no_display{false, "DISPLAY is not set"};
    // The access that matters depends on the source: evdev takes the fifth member, the portal the
    // seventh, and an X11 session the fourth. For example, evdev with {false, "cannot read the
    // keyboards ..."} prints that reason on the hold-key line and is not ready, though all of SWAY
    // is available. Ptt has no access to check, so its line is missing only for a key that a
    // desktop cannot bind, such as fn. A facility's own fifth field, as in GNOME, is printed as
    // its hint in place of the general advice.
    const Case cases[] = {
        {"X11 desktop: the accessibility line alone, as ever",
         {HoldKeySource::X11, SessionKind::X11, voice_live::HoldKey::LeftOption, {true, ""}}, true,
         "  [OK] Microphone            : Authorized\n"
         "  [OK] Accessibility         : granted\n"},
        {"sway with ptt: no X server needed, a hold-key line with the binding",
         {HoldKeySource::Ptt, SessionKind::Wayland, voice_live::HoldKey::LeftOption, no_display, {}, SWAY}, true,
         "  [OK] Microphone            : Authorized\n" + PTT_LINES + SWAY_LINES},
        {"ptt with the right Control key binds Control_R",
         {HoldKeySource::Ptt, SessionKind::Wayland, voice_live::HoldKey::RightControl, no_display, {}, {}}, true,
         "  [OK] Microphone            : Authorized\n"
         "  [OK] Hold key              : `quillet-voice ptt press` / `ptt release` over the session bus\n"
         "        -> bind the key in your desktop to these commands; for sway: `bindsym --no-repeat Control_R exec "
         "quillet-voice ptt press` and `bindsym --release Control_R exec quillet-voice ptt release`\n"},
        {"ptt with fn: no desktop can bind it",
         {HoldKeySource::Ptt, SessionKind::Wayland, voice_live::HoldKey::Fn, no_display, {}, {}}, false,
         "  [OK] Microphone            : Authorized\n"
         "  [MISSING] Hold key              : `quillet-voice ptt press` / `ptt release` over the session bus\n"
         "        -> the fn key is not one a desktop can bind: choose another hold key\n"},
        {"evdev without the input group: the device's reason, not ready",
         {HoldKeySource::Evdev, SessionKind::Wayland, voice_live::HoldKey::LeftOption, no_display,
          {false, "cannot read the keyboards under /dev/input: permission denied"}, SWAY},
         false,
         "  [OK] Microphone            : Authorized\n"
         "  [MISSING] Hold key              : cannot read the keyboards under /dev/input: permission denied\n" +
             SWAY_LINES},
        {"evdev readable", {HoldKeySource::Evdev, SessionKind::Wayland, voice_live::HoldKey::LeftOption, no_display,
          {true, ""}, SWAY}, true,
         "  [OK] Microphone            : Authorized\n"
         "  [OK] Hold key              : the keyboards under /dev/input (read only)\n" + SWAY_LINES},
        {"a compositor without the protocols: no clipboard refuses, missing keys only advise",
         {HoldKeySource::Ptt, SessionKind::Wayland, voice_live::HoldKey::LeftOption, no_display, {}, NO_PROTOCOLS},
         false,
         "  [OK] Microphone            : Authorized\n" + PTT_LINES +
             "  [MISSING] Clipboard             : the compositor offers no wlr-data-control (clipboard without "
             "focus)\n"
             "        -> use a compositor that offers wlr-data-control (sway and the other wlroots compositors, "
             "KWin), or choose an X11 (\"on Xorg\") session at login\n"
             "  [MISSING] Paste keystroke       : the compositor offers no virtual keyboard\n"
             "        -> each transcript stays on the clipboard: paste it yourself with Control+V\n"
             "  [MISSING] Typing                : the compositor offers no virtual keyboard\n"
             "        -> each transcript stays on the clipboard: paste it yourself with Control+V\n"},
        {"GNOME 48 with the portal: the desktop's shortcut, keys through the portal, no clipboard needed",
         {HoldKeySource::Portal, SessionKind::Wayland, voice_live::HoldKey::LeftOption, no_display, {}, GNOME,
          {true, ""}},
         true,
         "  [OK] Microphone            : Authorized\n"
         "  [OK] Hold key              : the desktop's \"Push to talk\" shortcut (global shortcuts portal)\n"
         "  [MISSING] Clipboard             : the compositor offers no wlr-data-control (clipboard without focus)\n"
         "        -> transcripts are typed through the remote-desktop portal\n"
         "  [OK] Paste keystroke       : the desktop's remote-desktop portal\n"
         "  [OK] Typing                : the desktop's remote-desktop portal\n"},
        {"GNOME 47 with the portal: no global shortcuts, and what to use instead",
         {HoldKeySource::Portal, SessionKind::Wayland, voice_live::HoldKey::LeftOption, no_display, {}, {},
          {false, "No such interface \"org.freedesktop.portal.GlobalShortcuts\""}},
         false,
         "  [OK] Microphone            : Authorized\n"
         "  [MISSING] Hold key              : No such interface \"org.freedesktop.portal.GlobalShortcuts\"\n"
         "        -> this desktop's portal has no global shortcuts (GNOME before 48): choose \"A key binding of the "
         "desktop running `quillet-voice ptt`\" as where the hold key comes from, and bind a key to `quillet-voice "
         "ptt toggle`\n"},
        {"X11 desktop with ptt and no XTEST: the accessibility line decides",
         {HoldKeySource::Ptt, SessionKind::X11, voice_live::HoldKey::LeftOption,
          {false, "the X server lacks the XTEST extension"}, {}, {}},
         false,
         "  [OK] Microphone            : Authorized\n"
         "  [MISSING] Accessibility         : not granted\n"
         "        -> the X server lacks the XTEST extension. Start quillet-voice from an X11 session whose X "
         "server offers XInput2 2.2 or later and XTEST (the session of the terminal/app you launched quillet-voice "
         "from), then relaunch. Under Wayland, choose an X11 (\"on Xorg\") session at login.\n" + PTT_LINES},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The microphone is held at Authorized, so differences between the cases come from the
        // desktop facts alone.
        const auto report = permissions::assess_desktop(c.facts, MicPermission::Authorized);
        // Comparing the whole text also fixes the order of the lines: microphone, then
        // accessibility in an X11 session, then hold key, then facilities. An extra or repeated
        // line fails the case.
        EXPECT_EQ(report.text(), c.want);
        EXPECT_EQ(report.desktop_ready(), c.ready);
    }
}

// The summary holds the same facilities as the report but in another form: no marks or padding,
// the hint joined to its line by " -- ", and no newline after the last line.
TEST(DesktopNeeds, TheWizardsSummaryListsEachFacilityWithWhatToDo) {
    const DesktopFacts x11{HoldKeySource::X11, SessionKind::X11, voice_live::HoldKey::LeftOption, {true, ""}};
    // With an X11 keyboard in an X11 session there is neither a hold-key line nor a facility, so
    // the summary is empty. The accessibility line belongs to text() and does not appear here.
    EXPECT_EQ(permissions::assess_desktop(x11, MicPermission::Authorized).facilities_summary(), "");
    // RightOption becomes Alt_R in both sway commands, the press and the release. The access
    // members are left at their defaults because ptt under Wayland consults neither.
    const DesktopFacts sway{HoldKeySource::Ptt, SessionKind::Wayland, voice_live::HoldKey::RightOption, {}, {}, SWAY};
    EXPECT_EQ(permissions::assess_desktop(sway, MicPermission::Authorized).facilities_summary(),
              "Hold key: `quillet-voice ptt press` / `ptt release` over the session bus -- bind the key in your "
              "desktop to these commands; for sway: `bindsym --no-repeat Alt_R exec quillet-voice ptt press` and "
              "`bindsym --release Alt_R exec quillet-voice ptt release`\n"
              "Clipboard: Wayland wlr-data-control\n"
              "Paste keystroke: Wayland virtual keyboard\n"
              "Typing: Wayland virtual keyboard");
}

}  // namespace
