/*
 * Follows captured audio through the sink, which turns each block into a level and appends its
 * samples to a bounded store. The level arithmetic is tested alone, then together with the store,
 * and the store's limit last.
 */
#include "app/dictate/capture_sink.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The level is the rms over 32768, times 4, capped at 1. For {1000, -3000} the mean square is
// 5000000, the rms about 2236 and the level about 0.273.
TEST(CaptureSink, BlockLevel) {
    struct Case {
        const char* name;
        std::vector<std::int16_t> block;
        float want;
    };
    const Case cases[] = {
        {"empty block", {}, 0.0f},
        {"silence", {0, 0, 0, 0}, 0.0f},
        // rms 1/8 of full scale, times 4
        {"constant 4096", {4096, -4096, 4096, -4096}, 0.5f},
        {"quarter scale reaches the top", {8192, -8192}, 1.0f},
        {"full scale clamps to 1", {32767, -32768}, 1.0f},
        {"one sample of 1", {1}, static_cast<float>(4.0 / 32768.0)},
        {"mixed", {1000, -3000}, static_cast<float>(std::sqrt((1000.0 * 1000 + 3000.0 * 3000) / 2) / 32768.0 * 4.0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dictate::block_level(c.block), c.want);
    }
}

TEST(CaptureSink, StoresTheLevelThenAppends) {
    auto level = dictate::make_level();
    auto store = std::make_shared<dictate::SampleStore>(8);
    auto sink = dictate::make_capture_sink(level, store);
    const std::vector<std::int16_t> a = {4096, -4096};
    sink(a);
    EXPECT_EQ(level->load(), 0.5f);
    // An empty block puts the level back to zero and leaves the stored samples alone.
    sink(std::vector<std::int16_t>{});
    EXPECT_EQ(level->load(), 0.0f);
    EXPECT_EQ(store->copy(), a);
}

TEST(CaptureSink, StoreKeepsTheMostRecentSamples) {
    dictate::SampleStore store(4);
    store.append(std::vector<std::int16_t>{1, 2, 3});
    // Six samples into room for four: 1 and 2 drop out, and the rest stay oldest first.
    store.append(std::vector<std::int16_t>{4, 5, 6});
    EXPECT_EQ(store.copy(), (std::vector<std::int16_t>{3, 4, 5, 6}));
    EXPECT_EQ(store.size(), 4u);
    EXPECT_EQ(store.copy(), (std::vector<std::int16_t>{3, 4, 5, 6}));  // copying keeps them
    store.clear();
    EXPECT_TRUE(store.copy().empty());
    EXPECT_EQ(store.size(), 0u);
}

}  // namespace
