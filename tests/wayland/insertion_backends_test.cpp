// The choice of insertion backends in a Wayland session: the session is recognised from its
// variables, and each facility is served by what the compositor offers (sway: all of them).
#include <gtest/gtest.h>

#include "platform/insertion_backends.h"
#include "platform/session_choice.h"
#include "wayland/shared_session.h"

namespace {

TEST(WaylandInsertionBackends, SwayServesEveryFacilityThroughItsOwnProtocols) {
    std::string why;
    // sway is part of the machine's setup (scripts/setup): a missing one fails, never skips.
    ASSERT_NE(wayland_test::shared_session(why), nullptr) << why;

    auto session = platform::choose_session(platform::SessionHints::from_environment());
    ASSERT_TRUE(session) << session.error().chain();
    EXPECT_EQ(*session, platform::SessionKind::Wayland);

    auto as_text = [](const std::vector<platform::FacilityStatus>& facilities) {
        std::vector<std::string> lines;
        for (const auto& f : facilities) lines.push_back(f.facility + (f.available ? " ok: " : " missing: ") + f.backend);
        return lines;
    };
    const std::vector<std::string> want = {"Clipboard ok: Wayland wlr-data-control",
                                           "Paste keystroke ok: Wayland virtual keyboard",
                                           "Typing ok: Wayland virtual keyboard"};
    EXPECT_EQ(as_text(platform::probe_wayland_facilities()), want);
    auto backends = platform::open_insertion_backends(*session);
    ASSERT_TRUE(backends) << backends.error().chain();
    EXPECT_EQ(as_text(backends->facilities), want);
    EXPECT_TRUE(backends->pasteboard && backends->keystroke && backends->typer);
}

}  // namespace
