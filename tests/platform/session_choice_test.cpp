/*
 * Checks how the session kind is chosen from plain hint values, with no environment or display
 * server involved. The choice either yields a kind or an error that names the rejected override.
 */
#include "platform/session_choice.h"

#include <gtest/gtest.h>

namespace {

using platform::SessionHints;
using platform::SessionKind;

TEST(SessionChoice, TheOverrideWinsElseAWaylandCompositorThatTheSessionDoesNotDenyElseX11) {
    struct Case {
        const char* name;
        SessionHints hints;
        SessionKind want;
    };
    // The hints are, in order, the override, the Wayland display name, the session type and the X
    // display. "wayland-0" with type "x11" gives X11, but with an empty type a compositor's name
    // is enough for Wayland.
    const Case cases[] = {
        {"nothing set", {"", "", "", ""}, SessionKind::X11},
        {"X server only", {"", "", "x11", ":0"}, SessionKind::X11},
        {"Wayland desktop with Xwayland", {"", "wayland-0", "wayland", ":0"}, SessionKind::Wayland},
        {"compositor named, session type unset", {"", "wayland-1", "", ""}, SessionKind::Wayland},
        {"X11 session that inherited a compositor's name", {"", "wayland-0", "x11", ":1"}, SessionKind::X11},
        {"override to Xwayland on a Wayland desktop", {"x11", "wayland-0", "wayland", ":0"}, SessionKind::X11},
        {"override to Wayland", {"wayland", "wayland-0", "x11", ":0"}, SessionKind::Wayland},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = platform::choose_session(c.hints);
        ASSERT_TRUE(got) << got.error().chain();
        EXPECT_EQ(*got, c.want);
    }
}

TEST(SessionChoice, AnUnknownOverrideIsAnError) {
    // A usable Wayland desktop is described here, yet the bad override is reported rather than
    // ignored.
    auto got = platform::choose_session({"mir", "wayland-0", "wayland", ""});
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().chain(), "QUILLET_SESSION is \"mir\"; expected x11 or wayland");
}

}  // namespace
