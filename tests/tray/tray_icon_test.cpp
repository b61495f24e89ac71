// The drawn tray icons, read back pixel by pixel: each state's shape where it should be, with the
// origin at the top left (the warning triangle points up).
#include <gtest/gtest.h>

#include "app/dictate/menu_table.h"
#include "platform/tray.h"

namespace dictate {
namespace {

struct Pixel {
    int x, y;
    bool inked;
};

TEST(TrayIcon, DrawnShapesCoverTheirOutlines) {
    struct Case { StatusState state; std::vector<Pixel> pixels; };
    const Case cases[] = {
        // A ring: its line at the left edge of (3, 3, 12, 12), hollow in the middle.
        {StatusState::Idle, {{3, 9, true}, {14, 9, true}, {9, 9, false}, {0, 0, false}, {17, 17, false}}},
        {StatusState::Listening, {{9, 9, true}, {3, 9, true}, {0, 9, false}, {2, 2, false}}},
        {StatusState::Transcribing, {{3, 3, true}, {14, 14, true}, {2, 9, false}, {15, 9, false}}},
        // Apex at the top, wide base at the bottom.
        {StatusState::Error, {{9, 5, true}, {3, 14, true}, {15, 14, true}, {3, 5, false}, {9, 16, false}}},
        // The ring crossed from bottom left to top right: the centre is inked, unlike the plain ring.
        {StatusState::PermissionsNeeded, {{9, 9, true}, {4, 13, true}, {13, 4, true}, {7, 7, false}, {10, 10, false}}},
    };
    const auto icons = status_icons();
    for (const auto& c : cases) {
        SCOPED_TRACE(debug_name(c.state));
        const auto alpha = platform::draw_tray_icon(icons.at(icon_index(c.state)).drawing);
        ASSERT_EQ(alpha.size(), std::size_t(platform::TRAY_ICON_SIZE * platform::TRAY_ICON_SIZE));
        for (const auto& p : c.pixels) {
            SCOPED_TRACE(testing::Message() << "(" << p.x << ", " << p.y << ")");
            const int a = alpha[p.y * platform::TRAY_ICON_SIZE + p.x];
            if (p.inked) {
                EXPECT_GE(a, 128);
            } else {
                EXPECT_EQ(a, 0);
            }
        }
    }
}

}  // namespace
}  // namespace dictate
