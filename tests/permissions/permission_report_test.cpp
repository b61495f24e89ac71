/*
 * Checks the text of the permission report against complete expected strings, and that printing it
 * writes that same text to standard output. The reports are built directly from their fields, so
 * these cases need neither a display nor a microphone. The last test covers the names of the
 * microphone states and asks the real system for its status.
 */
#include <gtest/gtest.h>

#include "app/permissions/permission_report.h"
#include "platform/permissions.h"

using permissions::PermissionReport;
using platform::MicPermission;

namespace {
// The first 11 characters are the indent and arrow, eight spaces and "-> ". A case with a reason
// writes those itself, puts the reason and ". " after them, and appends substr(11), which starts
// at "Start quillet-voice".
const std::string ACCESS_HINT =
    "        -> Start quillet-voice from an X11 session whose X server offers XInput2 2.2 or later and XTEST (the "
    "session of the terminal/app you launched quillet-voice from), then relaunch. Under Wayland, choose an X11 "
    "(\"on Xorg\") session at login.\n";
}  // namespace

// Accessibility gets a hint whenever it is missing, but the microphone gets one only for Denied
// and NotDetermined: Unknown is marked missing with no advice.
TEST(PermissionReport, PrintsMarksStatusesAndHints) {
    struct Case {
        const char* name;
        PermissionReport report;
        std::string want;
    };
    // Fields are given in the order accessibility, microphone, reason, facilities, while the text
    // prints the microphone first. Without the fourth field no facility lines appear. In the
    // Wayland case the missing paste keystroke has no hint of its own, so the report adds no arrow
    // line under it.
    const Case cases[] = {
        {"everything granted: two OK lines", {true, MicPermission::Authorized, ""},
         "  [OK] Microphone            : Authorized\n"
         "  [OK] Accessibility         : granted\n"},
        {"no input device: MISSING without a hint", {true, MicPermission::Unknown, ""},
         "  [MISSING] Microphone            : Unknown\n"
         "  [OK] Accessibility         : granted\n"},
        {"denied microphone", {true, MicPermission::Denied, ""},
         "  [MISSING] Microphone            : Denied\n"
         "        -> Microphone access is denied for this app. Open your desktop's Settings > Sound > Input (or your "
         "sandbox's permission settings), enable access for this terminal/app, then relaunch.\n"
         "  [OK] Accessibility         : granted\n"},
        {"undetermined microphone", {true, MicPermission::NotDetermined, ""},
         "  [MISSING] Microphone            : NotDetermined\n"
         "        -> Microphone access has not been granted yet. Your desktop should prompt on first use; if no "
         "prompt appears, open your desktop's Settings > Sound > Input and enable access for this terminal/app.\n"
         "  [OK] Accessibility         : granted\n"},
        {"no X11 session: reason leads the hint", {false, MicPermission::Authorized, "DISPLAY is not set"},
         "  [OK] Microphone            : Authorized\n"
         "  [MISSING] Accessibility         : not granted\n"
         "        -> DISPLAY is not set. " + ACCESS_HINT.substr(11)},
        {"not trusted without a reason", {false, MicPermission::Unknown, ""},
         "  [MISSING] Microphone            : Unknown\n"
         "  [MISSING] Accessibility         : not granted\n" + ACCESS_HINT},
        {"Wayland: one line per insertion facility after the two",
         {true,
          MicPermission::Authorized,
          "",
          {{"Clipboard", true, "Wayland wlr-data-control"},
           {"Paste keystroke", false, "the compositor offers no virtual keyboard"}}},
         "  [OK] Microphone            : Authorized\n"
         "  [OK] Accessibility         : granted\n"
         "  [OK] Clipboard             : Wayland wlr-data-control\n"
         "  [MISSING] Paste keystroke       : the compositor offers no virtual keyboard\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.report.text(), c.want);
    }
}

TEST(PermissionReport, PrintWritesTheTextToStandardOutput) {
    PermissionReport r{true, MicPermission::Authorized, ""};
    // Capture must begin before print() runs; GetCapturedStdout ends it and returns what was
    // written. Comparing with text() leaves the wording to the test above.
    testing::internal::CaptureStdout();
    r.print();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), r.text());
}

TEST(MicPermissionTest, NamesAndLinuxStatus) {
    // STREQ compares the characters; EXPECT_EQ on C strings would compare the pointers.
    EXPECT_STREQ(platform::mic_permission_name(MicPermission::Authorized), "Authorized");
    EXPECT_STREQ(platform::mic_permission_name(MicPermission::Denied), "Denied");
    EXPECT_STREQ(platform::mic_permission_name(MicPermission::NotDetermined), "NotDetermined");
    EXPECT_STREQ(platform::mic_permission_name(MicPermission::Unknown), "Unknown");
    // Linux has no per-application refusal: the answer is a device that opens, or none.
    auto status = platform::microphone_permission_status();
    EXPECT_TRUE(status == MicPermission::Authorized || status == MicPermission::Unknown)
        << platform::mic_permission_name(status);
}
