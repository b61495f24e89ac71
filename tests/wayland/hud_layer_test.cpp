// The HUD panel on a Wayland compositor (headless sway): a layer-shell overlay at the bottom
// centre of the output, seen on the output's pixels.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "live/hud_model.h"
#include "platform/hud_window.h"
#include "support/main_context.h"
#include "support/process.h"
#include "wayland/shared_session.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr int OUTPUT_W = 1280, OUTPUT_H = 720;  // the harness's headless output

// The -1 defaults mean that no pixel was read. Against the panel's blue (107, 184, 255) they
// differ by 108 in red alone, so a failed screenshot never passes for the panel.
struct Rgb {
    int r = -1, g = -1, b = -1;
    // Each channel may be off by up to 4: a red of 103 to 111 matches 107, 112 does not.
    bool near(const Rgb& o) const { return std::abs(r - o.r) <= 4 && std::abs(g - o.g) <= 4 && std::abs(b - o.b) <= 4; }
};

std::ostream& operator<<(std::ostream& os, const Rgb& c) { return os << "(" << c.r << "," << c.g << "," << c.b << ")"; }

// The output's pixels, from grim's binary PPM.
class Shot {
public:
    // Each early return leaves ok_ false, and at() then answers with the -1 colour.
    explicit Shot(const fs::path& ppm) {
        // grim draws from the compositor while our panel is served from this thread's main loop.
        auto taken = testing_support::run_pumping({"/usr/bin/grim", "-t", "ppm", ppm.string()}, 30s);
        if (taken.exit_code != 0) return;
        std::ifstream in(ppm, std::ios::binary);
        std::string magic;
        int maxval = 0;
        in >> magic >> width_ >> height_ >> maxval;
        // The extraction of maxval stops before the single whitespace byte that ends the header.
        // Left in the stream, it would shift every channel by one byte.
        in.get();
        // With a maxval of 255 each channel is one byte, which the size below and the index in
        // at() rely on.
        if (magic != "P6" || maxval != 255) return;
        pixels_.resize(static_cast<std::size_t>(width_) * height_ * 3);
        in.read(reinterpret_cast<char*>(pixels_.data()), static_cast<std::streamsize>(pixels_.size()));
        // A file shorter than its header promises makes the read fail, so a partial image is not
        // ok.
        ok_ = static_cast<bool>(in);
    }
    bool ok() const { return ok_; }
    Rgb at(int x, int y) const {
        if (!ok_ || x < 0 || y < 0 || x >= width_ || y >= height_) return {};
        // Rows run from the top without padding: in a 1280 wide image, x 10 and y 2 start at byte
        // (2 * 1280 + 10) * 3 = 7710.
        const auto i = (static_cast<std::size_t>(y) * width_ + x) * 3;
        return {pixels_[i], pixels_[i + 1], pixels_[i + 2]};
    }

private:
    bool ok_ = false;
    int width_ = 0, height_ = 0;
    std::vector<unsigned char> pixels_;
};

TEST(WaylandHud, AnOverlayAtTheBottomCentreOfTheOutput) {
    std::string why;
    // sway is part of the machine's setup (scripts/setup): a missing one fails, never skips.
    auto* session = wayland_test::shared_session(why);
    ASSERT_NE(session, nullptr) << why;
    const fs::path ppm = session->dir() / "hud.ppm";

    // Taken before the panel opens, as the background that the outside probes and the check after
    // hiding compare with.
    const Shot before(ppm);
    ASSERT_TRUE(before.ok()) << "grim took no screenshot";

    auto hud = platform::open_hud_window(voice_live::HUD_STYLE);
    ASSERT_TRUE(hud) << hud.error().chain();
    // Every bar covers the whole panel: the panel is one colour wherever it is.
    platform::HudPicture picture{voice_live::HUD_LISTENING_COLOUR, {}};
    picture.bars.fill({0, 0, double(voice_live::HUD_STYLE.width), double(voice_live::HUD_STYLE.height)});
    (*hud)->draw(picture);
    (*hud)->bring_to_front();

    const Rgb blue{107, 184, 255};
    const int centre_x = OUTPUT_W / 2;
    // Counted up from the bottom edge: a margin of 40 and a height of 60 would give 720 - 40 - 30
    // = 650.
    const int centre_y = OUTPUT_H - voice_live::HUD_STYLE.bottom_margin - voice_live::HUD_STYLE.height / 2;
    Rgb seen;
    // Every round takes a new screenshot, and the last colour stays in `seen` for the failure
    // message.
    ASSERT_TRUE(testing_support::pump_until(30s, [&] {
        seen = Shot(ppm).at(centre_x, centre_y);
        return seen.near(blue);
    })) << "the panel's centre shows " << seen;

    // One screenshot serves all the probes, so they judge the same frame.
    const Shot shown(ppm);
    const int half = voice_live::HUD_STYLE.width / 2;
    struct Probe {
        const char* name;
        int x, y;
        bool panel;
    };
    // The vertical probes lie half a height beyond the panel's edges; the lower one is on the
    // output only while bottom_margin exceeds half the height.
    const Probe probes[] = {
        {"inside, near the left edge", centre_x - half + 4, centre_y, true},
        {"inside, near the right edge", centre_x + half - 4, centre_y, true},
        {"left of the panel", centre_x - half - 8, centre_y, false},
        {"right of the panel", centre_x + half + 8, centre_y, false},
        {"above the panel", centre_x, centre_y - voice_live::HUD_STYLE.height, false},
        {"below the panel, inside the margin", centre_x, centre_y + voice_live::HUD_STYLE.height, false},
    };
    for (const auto& p : probes) {
        SCOPED_TRACE(p.name);
        if (p.panel) {
            EXPECT_TRUE(shown.at(p.x, p.y).near(blue)) << shown.at(p.x, p.y);
        } else {
            EXPECT_TRUE(shown.at(p.x, p.y).near(before.at(p.x, p.y))) << shown.at(p.x, p.y);
        }
    }

    (*hud)->order_out();
    ASSERT_TRUE(testing_support::pump_until(30s, [&] { return Shot(ppm).at(centre_x, centre_y).near(before.at(centre_x, centre_y)); }))
        << "the panel stayed on the output after it was hidden";
}

}  // namespace
