/*
 * Checks which missing platform abilities PlatformCaps::gaps() reports to the user, and in what
 * order.
 */
#include <gtest/gtest.h>

#include "app/compat/platform_caps.h"

TEST(PlatformCaps, FullPlatformsHaveNoGaps) {
    EXPECT_TRUE(compat::PlatformCaps::macos().gaps().empty());
    EXPECT_TRUE(compat::PlatformCaps::linux_x11().gaps().empty());
}

TEST(PlatformCaps, EverythingMissingGivesSixNotesInsertionOnce) {
    // A default PlatformCaps has no abilities. paste_keystroke and ax_text_write are two ways to
    // insert text and share one note, so six notes come out.
    auto gaps = compat::PlatformCaps{}.gaps();
    ASSERT_EQ(gaps.size(), 6u);
    EXPECT_EQ(gaps[0], "hold-to-talk is unavailable on this platform -- using tap-to-toggle instead");
    EXPECT_EQ(gaps[1], "text cannot be inserted automatically -- it will be copied to the clipboard for you to paste");
    EXPECT_EQ(gaps[5], "no menu-bar status item on this platform -- watch the terminal instead");
}

TEST(PlatformCaps, InsertionNoteOnlyWhenBothWaysMissing) {
    // macos() starts with no gaps, so a note seen below comes from the flag just cleared.
    compat::PlatformCaps c = compat::PlatformCaps::macos();
    c.paste_keystroke = false;
    c.ax_text_write = true;
    EXPECT_TRUE(c.gaps().empty());  // not while AX text write could still insert
    c.paste_keystroke = true;
    c.secure_field_detection = false;
    ASSERT_EQ(c.gaps().size(), 1u);
    EXPECT_EQ(c.gaps()[0], "secure fields cannot be detected -- do NOT dictate into a password field");
}
