// The sample store the transcribe command sizes to its file, and the warning when an hour is not
// enough (the end-to-end suite cannot afford an hour of audio).
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/transcribe/sample_store_plan.h"

namespace {

struct Case {
    double duration;
    std::uint32_t store;
    std::optional<std::string> excess;  // the "~Ns" of the warning, when there is one
};

TEST(SampleStorePlan, StoreIsTheRoundedUpLengthPlusHeadroomCappedAtAnHour) {
    const Case cases[] = {
        {0.5, 11, std::nullopt},
        {11.0, 21, std::nullopt},
        {11.0001, 22, std::nullopt},
        {3590.0, 3600, std::nullopt},
        {3590.002, 3600, "1"},  // 32 samples past 3590 s, as an 8 kHz file resampled comes out
        {3595.0, 3600, "5"},
        {7200.0, 3600, "3610"},
    };
    for (const Case& c : cases) {
        const auto plan = transcribe::plan_sample_store(c.duration);
        EXPECT_EQ(plan.max_utterance_secs, c.store) << c.duration;
        ASSERT_EQ(plan.cap_warning.has_value(), c.excess.has_value()) << c.duration;
        if (c.excess) {
            EXPECT_NE(plan.cap_warning->find("the FIRST ~" + *c.excess + "s of"), std::string::npos);
        }
    }
}

TEST(SampleStorePlan, CapWarningText) {
    EXPECT_EQ(transcribe::plan_sample_store(3595.0).cap_warning,
              "WARNING: 3595s input exceeds the 3600s ASR ring-buffer cap -- the FIRST ~5s of this recording will be "
              "silently dropped (sliding-window truncation) before transcription even starts, independent of the "
              "long-form content-drop warning above.");
}

}  // namespace
