/*
 * Checks how the sound cues and the on-screen indicator are built. A feature that is enabled and
 * has a working maker gets the maker's object; otherwise the caller gets one that does nothing,
 * never a null pointer in these cases. A maker that fails also leaves one line on the error
 * stream.
 */
#include "app/dictate/feedback.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using namespace dictate;

// Empty methods are enough, since the tests only look at the object's type through dynamic_cast.
struct CountingCues : Cues {
    void press() override {}
    void release() override {}
    void refused() override {}
};
struct CountingIndicator : Indicator {
    void show_listening() override {}
    void show_transcribing() override {}
    void hide() override {}
    void tick(float) override {}
};

TEST(Feedback, BuildCues) {
    std::ostringstream err;
    const CuesMaker works = [] { return quillet::Result<std::unique_ptr<Cues>>(std::make_unique<CountingCues>()); };
    const CuesMaker fails = [] {
        return quillet::Result<std::unique_ptr<Cues>>(quillet::fail(quillet::Error("opening the output device").caused_by("Device unavailable")));
    };
    // The returned owner is a temporary that lives until the end of this statement, so the raw
    // pointer must not be kept beyond it.
    EXPECT_NE(dynamic_cast<CountingCues*>(build_cues(true, works, err).get()), nullptr);
    EXPECT_NE(dynamic_cast<NullCues*>(build_cues(false, works, err).get()), nullptr);
    EXPECT_NE(dynamic_cast<NullCues*>(build_cues(true, {}, err).get()), nullptr);
    // Neither switching cues off nor having no maker counts as a failure, so nothing has been
    // printed so far.
    EXPECT_EQ(err.str(), "");
    EXPECT_NE(dynamic_cast<NullCues*>(build_cues(true, fails, err).get()), nullptr);
    EXPECT_EQ(err.str(), "[audio cues unavailable: opening the output device: Device unavailable -- continuing silently]\n");
    // This build has real tones (tried for real in tests/hud).
    EXPECT_TRUE(static_cast<bool>(tones_maker()));
}

TEST(Feedback, BuildHud) {
    std::ostringstream err;
    const IndicatorMaker works = [] {
        return quillet::Result<std::unique_ptr<Indicator>>(std::make_unique<CountingIndicator>());
    };
    const IndicatorMaker fails = [] { return quillet::Result<std::unique_ptr<Indicator>>(quillet::fail("no display")); };
    EXPECT_NE(dynamic_cast<CountingIndicator*>(build_hud(true, works, err).get()), nullptr);
    EXPECT_NE(dynamic_cast<NullIndicator*>(build_hud(false, works, err).get()), nullptr);
    EXPECT_EQ(err.str(), "");
    EXPECT_NE(dynamic_cast<NullIndicator*>(build_hud(true, fails, err).get()), nullptr);
    EXPECT_EQ(err.str(), "[indicator unavailable: no display -- continuing without it]\n");
    EXPECT_TRUE(static_cast<bool>(hud_maker()));
}

}  // namespace
