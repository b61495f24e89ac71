// The HUD and the cues against the in-memory window and sound output.
#include "live/hud.h"

#include <gtest/gtest.h>

#include <thread>

#include "live/cue_sweep.h"
#include "live/tones.h"
#include "platform/fake/fake_hud_window.h"
#include "platform/fake/fake_tone_output.h"
#include "support/temp_dir.h"

namespace {

using platform::FakeHudWindow;
using platform::FakeToneOutput;
using platform::HudStyle;
using voice_live::Hud;
using voice_live::HudMode;
using voice_live::Tones;

// The lambda holds its own shared_ptr to the record and hands another to the window, so a test can
// go on reading the record whatever happens to the window. It fills in the style on each call,
// which makes an empty style proof that no window was asked for.
Hud::WindowOpener fake_opener(const std::shared_ptr<FakeHudWindow::Record>& record) {
    return [record](const HudStyle& style) -> quillet::Result<std::unique_ptr<platform::HudWindow>> {
        record->style = style;
        return std::unique_ptr<platform::HudWindow>(std::make_unique<FakeHudWindow>(record));
    };
}

// The origin is x = left + (width - 141) / 2 with halves rounded up, and y = top + height - 96 -
// 38. For the monitor at 1920 that is 1920 + 1209.5, so 3130, and 1440 - 134 = 1306. The last
// row's y of 766 implies a fallback height of 900.
TEST(HudOrigin, CentredAboveTheBottomEdge) {
    struct Case {
        const char* name;
        std::optional<platform::ScreenRect> monitor;
        platform::ScreenPoint want;
    };
    const Case cases[] = {
        {"1280 x 800 (the half pixel rounds right)", platform::ScreenRect{0, 0, 1280, 800}, {570, 666}},
        {"1920 x 1080", platform::ScreenRect{0, 0, 1920, 1080}, {890, 946}},
        {"odd width centres exactly", platform::ScreenRect{0, 0, 1281, 800}, {570, 666}},
        {"primary monitor right of another", platform::ScreenRect{1920, 0, 2560, 1440}, {3130, 1306}},
        {"primary monitor below another", platform::ScreenRect{0, 1080, 1280, 1024}, {570, 1970}},
        {"no monitor: 1440 wide from the origin", std::nullopt, {650, 766}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::hud_origin(c.monitor, voice_live::HUD_STYLE), c.want);
    }
}

TEST(Hud, DrivesItsWindow) {
    auto record = std::make_shared<FakeHudWindow::Record>();
    auto hud = Hud::create(fake_opener(record));
    ASSERT_TRUE(hud) << hud.error().chain();
    Hud& h = **hud;
    ASSERT_TRUE(record->style);
    EXPECT_EQ(record->style->width, 141);
    EXPECT_EQ(record->style->height, 38);
    EXPECT_EQ(record->style->bottom_margin, 96);
    EXPECT_EQ(record->style->background, (platform::HudColour{0.07, 0.07, 0.09, 0.86}));
    EXPECT_EQ(record->style->corner_radius, 10.0);
    EXPECT_EQ(record->style->bar_corner_radius, 1.5);
    EXPECT_FALSE(record->visible);  // starts hidden
    // Creation already draws one picture, the resting bars, so the counts below start from 1.
    ASSERT_EQ(record->pictures.size(), 1u);
    EXPECT_EQ(record->pictures[0].bars[7], (platform::HudRect{54, 17.75, 3, 2.5}));

    h.tick(1.0f);  // hidden: no frame at all
    EXPECT_EQ(record->pictures.size(), 1u);

    h.show_listening();
    EXPECT_TRUE(record->visible);
    EXPECT_EQ(record->brought_to_front, 1);
    h.tick(0.25f);
    // Three pictures: one from creation, one from show_listening() and one from this tick; the
    // hidden tick added none.
    ASSERT_EQ(record->pictures.size(), 3u);
    EXPECT_EQ(record->pictures.back().bar_colour, voice_live::HUD_LISTENING_COLOUR);
    EXPECT_EQ(record->pictures.back().bars[19], (platform::HudRect{126, 11.25, 3, 15.5}));

    h.show_transcribing();
    EXPECT_EQ(record->brought_to_front, 2);
    // No tick has run since the mode changed, so show_transcribing() must itself draw a picture
    // for the new colour to appear here.
    EXPECT_EQ(record->pictures.back().bar_colour, voice_live::HUD_TRANSCRIBING_COLOUR);
    EXPECT_EQ(record->pictures.back().bars[19].height, 15.5);  // levels stay until the next tick
    h.tick(0.0f);
    // One listening tick and one transcribing tick: the count carries over from one mode to the
    // next.
    EXPECT_EQ(h.model().ticks(), 2u);

    h.hide();
    EXPECT_FALSE(record->visible);
    EXPECT_EQ(record->ordered_out, 1);
    EXPECT_EQ(h.model().mode(), HudMode::Hidden);
    // Counted after hide(), so the check does not depend on whether hiding draws a picture of its
    // own.
    const auto frames = record->pictures.size();
    h.tick(0.5f);
    EXPECT_EQ(record->pictures.size(), frames);
}

TEST(Hud, CreationFailures) {
    const Hud::WindowOpener no_display = [](const HudStyle&) -> quillet::Result<std::unique_ptr<platform::HudWindow>> {
        return quillet::fail("cannot open the X display (is DISPLAY set?)");
    };
    auto failed = Hud::create(no_display);
    ASSERT_FALSE(failed);
    // The whole chain equals the opener's message, so create() must pass the error on without
    // adding context.
    EXPECT_EQ(failed.error().chain(), "cannot open the X display (is DISPLAY set?)");

    auto record = std::make_shared<FakeHudWindow::Record>();
    std::string off_main;
    std::thread other([&] {
        auto hud = Hud::create(fake_opener(record));
        off_main = hud ? "created" : hud.error().chain();
    });
    // The join must come before off_main and the record are read: it orders the other thread's
    // writes before these reads, which would otherwise be a data race.
    other.join();
    EXPECT_EQ(off_main, "the HUD must be created on the main thread");
    // The opener would have filled in the style, so this pins the order inside create(): the
    // thread check comes before the opener is called.
    EXPECT_FALSE(record->style);  // no window was even tried
}

// The real panel without any X display: a plain error, no crash and no window.
TEST(Hud, NoDisplayFailsCleanly) {
    testing_support::ScopedEnv no_display("DISPLAY", nullptr);
    testing_support::ScopedEnv no_wayland("WAYLAND_DISPLAY", nullptr);
    // With no opener passed, create() uses its default one, where the tests above supply their
    // own.
    auto hud = Hud::create();
    ASSERT_FALSE(hud);
    EXPECT_EQ(hud.error().chain(), "cannot open the X display (is DISPLAY set?)");
}

// Tones hands its three sounds to the output together when it is created, and later plays them by
// index: 0 for press, 1 for release, 2 for refused. The order of the list is therefore part of the
// contract, and the two must change together.
TEST(Tones, ChirpsForPressReleaseAndARefusedPress) {
    auto record = std::make_shared<FakeToneOutput::Record>();
    const Tones::OutputOpener open = [record](std::vector<std::vector<std::int16_t>> sounds, std::uint32_t rate)
        -> quillet::Result<std::unique_ptr<platform::ToneOutput>> {
        record->sounds = std::move(sounds);
        record->sample_rate = rate;
        return std::unique_ptr<platform::ToneOutput>(std::make_unique<FakeToneOutput>(record));
    };
    auto tones = Tones::create(open);
    ASSERT_TRUE(tones) << tones.error().chain();
    EXPECT_EQ(record->sample_rate, 44100u);
    ASSERT_EQ(record->sounds.size(), 3u);
    EXPECT_EQ(record->sounds[0], voice_live::sweep(95.0f, 540.0f, 830.0f));
    EXPECT_EQ(record->sounds[1], voice_live::sweep(115.0f, 760.0f, 480.0f));
    EXPECT_EQ(record->sounds[2], voice_live::sweep(180.0f, 420.0f, 260.0f));
    (*tones)->press();
    (*tones)->press();
    (*tones)->release();
    (*tones)->refused();
    // Pressing twice in a row plays sound 0 twice; a repeated cue is not merged or dropped.
    EXPECT_EQ(record->played, (std::vector<std::size_t>{0, 0, 1, 2}));

    const Tones::OutputOpener none = [](std::vector<std::vector<std::int16_t>>, std::uint32_t)
        -> quillet::Result<std::unique_ptr<platform::ToneOutput>> { return quillet::fail("no sound output device"); };
    auto failed = Tones::create(none);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().chain(), "no sound output device");
}

}  // namespace
