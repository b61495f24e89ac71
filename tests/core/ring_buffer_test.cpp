/*
 * Checks the sample store through what a caller can see: the replayed samples, the capacity, the
 * write position and the running total. A table of pushes is compared with fixed results, then
 * replay is shown to be repeatable and reset to forget earlier samples. The last test has no fixed
 * results: it gives two stores the same samples, one in a single call and one sample by sample,
 * and compares them.
 */
#include "core/ring_buffer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using voice_core::PcmRingBuffer;
using Samples = std::vector<std::int16_t>;

TEST(RingBuffer, ReplayAfterPushes) {
    struct Case {
        const char* name;
        std::size_t capacity;
        std::vector<Samples> pushes;
        Samples want;
        std::size_t want_capacity;
        std::size_t want_write_pos;
        std::uint64_t want_total;
    };
    // In each row the write position is the total modulo the final capacity. The wrapped row
    // pushes 6 samples into 4 places, so it ends at 6 % 4 = 2.
    const Case cases[] = {
        {"nothing pushed replays empty", 4, {}, {}, 4, 0, 0},
        {"capacity 0 becomes 1 and keeps the newest", 0, {{5, 6, 7}}, {7}, 1, 0, 3},
        {"partly filled replays what was pushed", 4, {{1, 2, 3}}, {1, 2, 3}, 4, 3, 3},
        {"wrapped replays the newest oldest first", 4, {{1, 2, 3}, {4, 5, 6}}, {3, 4, 5, 6}, 4, 2, 6},
        {"exactly full replays in push order", 4, {{1, 2, 3, 4}}, {1, 2, 3, 4}, 4, 0, 4},
        {"one slice longer than the store", 3, {{1}, {2, 3, 4, 5, 6, 7, 8}}, {6, 7, 8}, 3, 2, 8},
        {"empty slices change nothing", 4, {{}, {9}, {}}, {9}, 4, 1, 1},
        {"many small pushes wrap several times", 2, {{1}, {2}, {3}, {4}, {5}}, {4, 5}, 2, 1, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PcmRingBuffer buffer(c.capacity);
        for (const auto& p : c.pushes) buffer.push(p);
        EXPECT_EQ(buffer.replay(), c.want);
        EXPECT_EQ(buffer.capacity(), c.want_capacity);
        EXPECT_EQ(buffer.write_pos(), c.want_write_pos);
        EXPECT_EQ(buffer.total_written(), c.want_total);
    }
}

TEST(RingBuffer, ReplayLeavesTheStoreUnchanged) {
    PcmRingBuffer buffer(4);
    buffer.push(Samples{1, 2, 3, 4, 5});
    EXPECT_EQ(buffer.replay(), (Samples{2, 3, 4, 5}));
    EXPECT_EQ(buffer.replay(), (Samples{2, 3, 4, 5}));
}

TEST(RingBuffer, ResetForgetsEarlierSamples) {
    PcmRingBuffer buffer(4);
    buffer.push(Samples{1, 2, 3, 4, 5, 6});
    buffer.reset();
    EXPECT_EQ(buffer.replay(), Samples{});
    EXPECT_EQ(buffer.total_written(), 0u);
    // Two samples do not fill the four places, so a leftover from the first six would show up in
    // this replay.
    buffer.push(Samples{7, 8});
    EXPECT_EQ(buffer.replay(), (Samples{7, 8}));
}

TEST(RingBuffer, LongSliceMatchesSampleBySamplePushing) {
    // Pushing a long slice in one call skips samples that would be overwritten anyway; the
    // result must be exactly what pushing one sample at a time gives.
    for (std::size_t capacity : {1u, 3u, 7u}) {
        for (std::size_t length : {0u, 2u, 7u, 8u, 23u}) {
            SCOPED_TRACE(testing::Message() << "capacity " << capacity << " length " << length);
            Samples slice(length);
            // The values run from -10 to at most 56 in steps of 3 and never hit 42 or 43, so a
            // misplaced or stale sample changes the comparison.
            for (std::size_t i = 0; i < length; ++i) slice[i] = static_cast<std::int16_t>(i * 3 - 10);
            PcmRingBuffer whole(capacity), single(capacity);
            // Two earlier samples move the write position to 2 for capacities 3 and 7, so the long
            // slice does not start at index 0.
            whole.push(Samples{42, 43});
            single.push(Samples{42, 43});
            whole.push(slice);
            for (const auto s : slice) single.push(Samples{s});
            EXPECT_EQ(whole.replay(), single.replay());
            EXPECT_EQ(whole.write_pos(), single.write_pos());
            EXPECT_EQ(whole.total_written(), single.total_written());
        }
    }
}

}  // namespace
