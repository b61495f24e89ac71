// The bar arithmetic of the HUD: levels, ticks, modes and the frames they give.
#include "live/hud_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using voice_live::HudMode;
using voice_live::HudModel;
using voice_live::hud_bar_frame;
using voice_live::hud_bar_height;

// Expected heights follow sqrt(level) * 26 + 2.5, capped at 26: 0.25 gives 0.5 * 26 + 2.5 = 15.5,
// while 1.0 would give 28.5 and is cut to 26. The cap is met near level 0.817, so 0.81 (25.9)
// still tests the curve.
TEST(HudModel, BarHeightFromLevel) {
    struct Case {
        const char* name;
        float level;
        double height;
    };
    const Case cases[] = {
        {"silence is the minimum", 0.0f, 2.5},
        {"a quarter level", 0.25f, 15.5},
        {"full level is the maximum", 1.0f, 26.0},
        {"the maximum is reached before full level", 0.95f, 26.0},
        {"just under the maximum", 0.81f, std::sqrt(static_cast<double>(0.81f)) * 26 + 2.5},
        {"negative counts as zero", -0.5f, 2.5},
        {"above one is capped", 3.0f, 26.0},
        {"not a number counts as zero", std::numeric_limits<float>::quiet_NaN(), 2.5},
        {"infinity is capped", std::numeric_limits<float>::infinity(), 26.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The comparison allows four units in the last place, so the 0.81 row has to widen the
        // float 0.81f; the double 0.81 differs from it by far more than that.
        EXPECT_DOUBLE_EQ(hud_bar_height(c.level), c.height);
    }
}

// A bar starts at 6 * bar + 12 and is centred in the panel's height of 38, so y is (38 - height) /
// 2: bar 1 at level 0.25 has x = 18 and y = (38 - 15.5) / 2 = 11.25.
TEST(HudModel, BarFramesAreCentredAtTheirColumns) {
    struct Case {
        int bar;
        float level;
        platform::HudRect frame;
    };
    const Case cases[] = {
        {0, 0.0f, {12, 17.75, 3, 2.5}},
        {1, 0.25f, {18, 11.25, 3, 15.5}},
        {19, 1.0f, {126, 6, 3, 26}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bar);
        EXPECT_EQ(hud_bar_frame(c.bar, c.level), c.frame);
    }
    // The last bar ends 12 short of the panel's right edge, mirroring the first.
    EXPECT_EQ(141 - (19 * 6 + 12 + 3), 12);
}

TEST(HudModel, CreationAndShowListeningState) {
    HudModel m;
    EXPECT_EQ(m.mode(), HudMode::Hidden);
    EXPECT_EQ(m.ticks(), 0u);
    EXPECT_EQ(m.colour(), voice_live::HUD_LISTENING_COLOUR);
    for (const auto& bar : m.picture().bars) {
        EXPECT_EQ(bar.y, 17.75);
        EXPECT_EQ(bar.height, 2.5);
    }
    m.show_listening();
    EXPECT_EQ(m.mode(), HudMode::Listening);
    // These ticks make the levels and the count non-zero, and show_transcribing() changes the
    // colour, so the checks below fail if show_listening() keeps any of the three.
    for (int i = 0; i < 5; ++i) m.tick(0.5f);
    m.show_transcribing();
    m.show_listening();  // a new utterance starts from nothing
    EXPECT_EQ(m.ticks(), 0u);
    EXPECT_EQ(m.colour(), voice_live::HUD_LISTENING_COLOUR);
    for (const auto& bar : m.picture().bars) EXPECT_EQ(bar.height, 2.5);
}

// Covers a fresh model and one hidden after two ticks: hide() keeps the levels and the count, and
// a hidden tick() returns false without touching them.
TEST(HudModel, TickWhileHiddenChangesNothing) {
    HudModel m;
    EXPECT_FALSE(m.tick(1.0f));
    EXPECT_EQ(m.ticks(), 0u);
    m.show_listening();
    m.tick(0.25f);
    m.tick(0.5f);
    m.hide();
    const auto levels = m.levels();
    EXPECT_FALSE(m.tick(1.0f));
    EXPECT_EQ(m.ticks(), 2u);
    EXPECT_EQ(m.levels(), levels);
    EXPECT_EQ(m.mode(), HudMode::Hidden);
}

TEST(HudModel, ConstantFullLevelFillsFromTheRight) {
    HudModel m;
    m.show_listening();
    for (int t = 1; t <= 22; ++t) {
        SCOPED_TRACE(t);
        EXPECT_TRUE(m.tick(1.0f));
        const auto p = m.picture();
        for (int i = 0; i < voice_live::HUD_BAR_COUNT; ++i) {
            // After t ticks the newest t bars are full: at t = 3, bars 17 to 19. Ticks 21 and 22
            // check that shifting an already full row leaves it full.
            EXPECT_EQ(p.bars[i].height, i >= voice_live::HUD_BAR_COUNT - t ? 26.0 : 2.5) << "bar " << i;
        }
    }
}

TEST(HudModel, ListeningLevelsAreClampedAndShiftedLeft) {
    HudModel m;
    m.show_listening();
    const float inputs[] = {3.0f, -0.5f, 0.25f, std::numeric_limits<float>::quiet_NaN(), 0.5f};
    for (float l : inputs) m.tick(l);
    const auto& lv = m.levels();
    const float want[] = {1.0f, 0.0f, 0.25f, 0.0f, 0.5f};
    for (int i = 0; i < 15; ++i) EXPECT_EQ(lv[i], 0.0f) << i;
    for (int i = 0; i < 5; ++i) EXPECT_EQ(lv[15 + i], want[i]) << i;
    const auto p = m.picture();
    EXPECT_EQ(p.bars[15].height, 26.0);  // 3.0 draws like 1.0
    EXPECT_EQ(p.bars[16].height, 2.5);   // -0.5 draws like 0
    EXPECT_EQ(p.bars[17].height, 15.5);
}

TEST(HudModel, TranscribingWaveIgnoresTheInputAndStaysInItsBand) {
    HudModel m;
    m.show_listening();
    for (int i = 0; i < 7; ++i) m.tick(0.9f);
    const auto before = m.levels();
    m.show_transcribing();
    EXPECT_EQ(m.mode(), HudMode::Transcribing);
    EXPECT_EQ(m.colour(), voice_live::HUD_TRANSCRIBING_COLOUR);
    EXPECT_EQ(m.ticks(), 7u);  // levels and ticks stay until the next tick
    EXPECT_EQ(m.levels(), before);

    double lowest = 100, highest = 0;
    for (int n = 0; n < 400; ++n) {
        m.tick(n % 2 ? 1.0f : 0.0f);  // the input must not matter
        // Read after tick(), which counts first and then computes the wave, so the first wave
        // frame uses t = 8.
        const double t = static_cast<double>(m.ticks());
        for (int k = 0; k < voice_live::HUD_BAR_COUNT; ++k) {
            const auto want = static_cast<float>(std::sin(t * 0.18 - k * 0.45) * 0.16 + 0.2);
            // Compared exactly: the formula is evaluated in double and narrowed to float once, so
            // a model that rounds earlier can fail here.
            ASSERT_EQ(m.levels()[k], want) << "tick " << t << " bar " << k;
            ASSERT_GE(m.levels()[k], 0.04f - 1e-7f);
            ASSERT_LE(m.levels()[k], 0.36f + 1e-7f);
            const double h = m.picture().bars[k].height;
            lowest = std::min(lowest, h);
            highest = std::max(highest, h);
        }
    }
    EXPECT_EQ(m.ticks(), 407u);
    // The level band 0.04 to 0.36 gives heights 0.2 * 26 + 2.5 = 7.7 and 0.6 * 26 + 2.5 = 18.1;
    // the slack covers the float rounding of the levels.
    EXPECT_GE(lowest, 7.7 - 1e-5);
    EXPECT_LE(highest, 18.1 + 1e-5);
    // 400 ticks sweep the whole band.
    EXPECT_LT(lowest, 7.75);
    EXPECT_GT(highest, 18.05);
}

TEST(HudModel, CancelGoesFromListeningStraightToHidden) {
    HudModel m;
    m.show_listening();
    m.tick(0.3f);
    m.hide();
    EXPECT_EQ(m.mode(), HudMode::Hidden);
    m.show_transcribing();  // a later utterance's release still shows the wave
    EXPECT_TRUE(m.tick(0.0f));
}

}  // namespace
