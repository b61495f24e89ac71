// The hand-over between the thread that asks for cues and the audio thread that plays them.
#include "platform/tone_cursor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <numeric>
#include <thread>

#include "base/thread.h"

namespace {

using platform::ToneCursor;

std::vector<std::int16_t> ramp(int from, int n) {
    std::vector<std::int16_t> v(n);
    std::iota(v.begin(), v.end(), static_cast<std::int16_t>(from));
    return v;
}

std::vector<std::int16_t> fill(ToneCursor& c, std::size_t frames, bool& done) {
    std::vector<std::int16_t> out(frames, -1);
    done = c.fill(out.data(), frames);
    return out;
}

TEST(ToneCursor, PlaysRestartsAndFinishes) {
    ToneCursor c({ramp(1, 5), ramp(100, 3)});
    bool done = false;
    // Nothing runs yet: the stream has to be started.
    EXPECT_FALSE(c.request(0));
    c.rewind(0);
    EXPECT_EQ(fill(c, 3, done), (std::vector<std::int16_t>{1, 2, 3}));
    EXPECT_FALSE(done);
    // A second press mid-sound restarts it in the running stream.
    EXPECT_TRUE(c.request(0));
    EXPECT_EQ(fill(c, 3, done), (std::vector<std::int16_t>{1, 2, 3}));
    EXPECT_FALSE(done);
    // The end: the rest of the buffer is silence and the stream may complete.
    EXPECT_EQ(fill(c, 4, done), (std::vector<std::int16_t>{4, 5, 0, 0}));
    EXPECT_TRUE(done);
    // Once it said so, a request is not taken: the stream must be started again.
    EXPECT_FALSE(c.request(1));
    c.rewind(1);
    EXPECT_EQ(fill(c, 3, done), (std::vector<std::int16_t>{100, 101, 102}));
    EXPECT_TRUE(done);  // ending exactly with the buffer needs no buffer of silence after it
}

TEST(ToneCursor, RequestRacingTheEndIsNotLost) {
    ToneCursor c({ramp(1, 2), ramp(100, 2)});
    bool done = false;
    c.rewind(0);
    EXPECT_EQ(fill(c, 1, done), (std::vector<std::int16_t>{1}));
    // The request lands before the audio side reaches the end: it keeps the stream going.
    EXPECT_TRUE(c.request(1));
    EXPECT_EQ(fill(c, 3, done), (std::vector<std::int16_t>{100, 101, 0}));
    EXPECT_TRUE(done);
}

TEST(ToneCursor, OutOfRangeSoundIsSilence) {
    ToneCursor c({ramp(1, 2)});
    bool done = false;
    c.rewind(7);
    EXPECT_EQ(fill(c, 2, done), (std::vector<std::int16_t>{0, 0}));
    EXPECT_TRUE(done);
}

// Many requests against a busy audio thread: every request is either taken by the running
// stream or answered "start again", never silently dropped while the stream says it is done.
TEST(ToneCursor, ConcurrentRequestsAreNeverLost) {
    ToneCursor c({ramp(1, 64), ramp(1000, 64)});
    std::atomic<bool> running{true};
    std::atomic<bool> finished{false};
    std::atomic<int> restarts{0};
    c.rewind(0);
    auto audio = quillet::spawn_thread([&] {
        std::vector<std::int16_t> buf(16);
        while (running.load()) {
            // A completed stream gets no more callbacks.
            if (finished.load() || !c.fill(buf.data(), buf.size())) {
                std::this_thread::yield();
                continue;
            }
            finished.store(true);
        }
    });
    auto wait_finished = [&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!finished.load() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
        return finished.load();
    };
    bool lost = false;
    int taken = 0;
    for (int i = 0; i < 4000 && !lost; ++i) {
        // Every fourth request waits for the sound to end first, so both paths are taken.
        const bool ended = i % 4 == 0;
        if (ended && !wait_finished()) lost = true;
        if (c.request(i % 2)) {
            // A stream that has completed would never play it.
            if (ended) lost = true;
            ++taken;
            continue;
        }
        // Refused: the stream said it is done, so it must be finished (or finishing) now.
        if (!wait_finished()) lost = true;
        c.rewind(i % 2);
        finished.store(false);
        ++restarts;
    }
    running.store(false);
    audio.join();
    EXPECT_FALSE(lost) << "a request was refused but the stream never finished";
    EXPECT_GE(restarts.load(), 1000);
    EXPECT_GT(taken, 0);
}

}  // namespace
