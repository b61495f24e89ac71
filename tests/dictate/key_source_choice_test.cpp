/*
 * Checks how the source of the hold key is settled: an explicit choice is kept, while Auto is
 * resolved from the Wayland display and the session type.
 */
#include "app/dictate/key_source_choice.h"

#include <gtest/gtest.h>

namespace {

using common::HoldKeySource;

// For Auto, either sign of Wayland is enough to give Ptt, and with neither the answer is X11.
TEST(KeySourceChoice, AutoFollowsTheSessionAndAChoiceStaysAsChosen) {
    struct Case {
        const char* name;
        HoldKeySource chosen;
        const char* wayland_display;
        const char* session_type;
        HoldKeySource want;
    };
    const Case cases[] = {
        {"X11 session", HoldKeySource::Auto, "", "x11", HoldKeySource::X11},
        {"nothing known", HoldKeySource::Auto, "", "", HoldKeySource::X11},
        {"Wayland display", HoldKeySource::Auto, "wayland-0", "", HoldKeySource::Ptt},
        {"Wayland session type alone", HoldKeySource::Auto, "", "wayland", HoldKeySource::Ptt},
        {"ptt chosen on X11", HoldKeySource::Ptt, "", "x11", HoldKeySource::Ptt},
        {"X11 chosen under Wayland (Xwayland)", HoldKeySource::X11, "wayland-0", "wayland", HoldKeySource::X11},
        {"the desktop's shortcut chosen under Wayland", HoldKeySource::Portal, "wayland-0", "wayland",
         HoldKeySource::Portal},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both session values are passed in as arguments, so the desktop the tests run on does not
        // matter.
        EXPECT_EQ(dictate::resolve_key_source(c.chosen, c.wayland_display, c.session_type), c.want);
    }
}

}  // namespace
