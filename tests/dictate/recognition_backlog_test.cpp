/*
 * Pins the limits at which a backlog of recorded audio counts as full, and the wording of the
 * refusal shown then. Each case adds equal utterances, checks the totals, then removes them all
 * and expects zero samples again.
 */
#include "app/dictate/recognition_backlog.h"

#include <gtest/gtest.h>

namespace {

using dictate::RecognitionBacklog;

TEST(RecognitionBacklog, FullAtEightUtterancesOrFourMinutesOfAudio) {
    struct Case {
        const char* name;
        std::size_t utterances;
        std::size_t samples_each;
        bool full;
    };
    // At 16000 samples per second, 1'920'000 samples are 120 s. Two make 3'840'000, exactly the
    // limit, so reaching it already counts as full; two of 1'918'400 stay 3200 samples below.
    const Case cases[] = {
        {"nothing waiting", 0, 0, false},
        {"seven short ones", 7, 16000, false},
        {"eight short ones", 8, 16000, true},
        {"two of 119.9 s", 2, 1'918'400, false},
        {"two of 120 s", 2, 1'920'000, true},
        {"one of 240 s (a recording is capped at 120 s, but the bound holds anyway)", 1, 3'840'000, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecognitionBacklog backlog;
        for (std::size_t i = 0; i < c.utterances; ++i) backlog.add(c.samples_each);
        EXPECT_EQ(backlog.full(), c.full);
        EXPECT_EQ(backlog.utterances(), c.utterances);
        EXPECT_EQ(backlog.samples(), c.utterances * c.samples_each);
        for (std::size_t i = 0; i < c.utterances; ++i) backlog.remove(c.samples_each);
        EXPECT_FALSE(backlog.full());
        EXPECT_EQ(backlog.samples(), 0u);
    }
}

TEST(RecognitionBacklog, RefusalLineNamesWhatWaits) {
    EXPECT_EQ(dictate::backlog_full_line(8, 16000 * 61 + 8000),
              "[not recording: 8 utterance(s) with 61.5 s of audio are still waiting for recognition -- wait for "
              "their text, then press again]");
}

}  // namespace
