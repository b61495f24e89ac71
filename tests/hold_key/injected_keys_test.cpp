// The ledger of keys we inject: the key source drops exactly the expected sequence, in order and
// in time, and keeps everything else.
#include "platform/injected_keys.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using platform::InjectedKey;
using platform::InjectedKeyLedger;
using namespace std::chrono_literals;

// Checks a ledger of injected keys with made-up time points, so no test sleeps or reads the real
// clock. Each test queues keys with expect under a deadline, then offers keys to consume, which
// returns true just when the key equals the oldest entry still waiting. A hit uses that entry up
// and a miss leaves the queue as it was. pending counts what is left at a given time.
constexpr int CONTROL = 37, V = 55, A = 38;
InjectedKey down(int k) { return {k, true}; }
InjectedKey up(int k) { return {k, false}; }

// The paste chord with left Control held: released, the chord, pressed again.
const std::vector<InjectedKey> PASTE_WHILE_HELD = {up(CONTROL), down(CONTROL), down(V), up(V), up(CONTROL),
                                                   down(CONTROL)};

TEST(InjectedKeyLedger, DropsExactlyTheExpectedSequenceInOrder) {
    const auto t0 = InjectedKeyLedger::Clock::time_point{} + 100s;
    struct Step {
        InjectedKey key;
        int after_ms;
        bool ours;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        // Six entries are queued per case, so the out-of-order case, with two hits and two misses,
        // leaves 4.
        std::size_t left;  // entries still waiting at the end (before the deadline)
    };
    const Case cases[] = {
        {"the whole sequence, as injected",
         {{up(CONTROL), 0, true}, {down(CONTROL), 0, true}, {down(V), 1, true}, {up(V), 1, true},
          {up(CONTROL), 2, true}, {down(CONTROL), 2, true}},
         0},
        {"a key of the user in between is kept, the sequence goes on",
         {{up(CONTROL), 0, true}, {down(CONTROL), 0, true}, {down(A), 1, false}, {up(A), 1, false},
          {down(V), 1, true}, {up(V), 1, true}, {up(CONTROL), 2, true}, {down(CONTROL), 2, true}},
         0},
        {"out of order: only the head matches",
         {{down(V), 0, false}, {up(CONTROL), 0, true}, {up(V), 0, false}, {down(CONTROL), 0, true}},
         4},
        {"one more than expected is the user's",
         {{up(CONTROL), 0, true}, {down(CONTROL), 0, true}, {down(V), 0, true}, {up(V), 0, true},
          {up(CONTROL), 0, true}, {down(CONTROL), 0, true}, {up(CONTROL), 0, false}},
         0},
        {"press and release are told apart",
         {{down(CONTROL), 0, false}, {up(CONTROL), 0, true}},
         5},
        {"after the deadline nothing is ours any more",
         {{up(CONTROL), 0, true}, {down(CONTROL), 1999, true}, {down(V), 2000, false}, {up(V), 2000, false}},
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new ledger per case keeps one case's leftovers from matching the next one's keys.
        InjectedKeyLedger ledger;
        ledger.expect(PASTE_WHILE_HELD, t0 + 2s);
        for (const auto& s : c.steps) {
            EXPECT_EQ(ledger.consume(s.key, t0 + std::chrono::milliseconds(s.after_ms)), s.ours)
                << s.key.keycode << (s.key.press ? " down" : " up") << " at " << s.after_ms << " ms";
        }
        // In the deadline case this asks about an earlier time than the last consume, at 2000 ms.
        // It still expects 0, since entries dropped as expired do not come back.
        EXPECT_EQ(ledger.pending(t0 + 1999ms), c.left);
        // The deadline itself is already too late: an entry matches at 1999 ms but not at 2000 ms.
        EXPECT_EQ(ledger.pending(t0 + 2s), 0u);
    }
}

TEST(InjectedKeyLedger, BatchesFollowOneAnotherEachWithItsDeadline) {
    const auto t0 = InjectedKeyLedger::Clock::time_point{} + 100s;
    InjectedKeyLedger ledger;
    const std::vector<InjectedKey> first = {down(CONTROL), up(CONTROL)}, second = {down(V), up(V)};
    ledger.expect(first, t0 + 1s);
    ledger.expect(second, t0 + 3s);
    EXPECT_FALSE(ledger.consume(down(V), t0));  // the first batch comes first
    // Uses up one of the first batch's two entries; up(CONTROL) stays at the head until its
    // deadline at t0 + 1s.
    EXPECT_TRUE(ledger.consume(down(CONTROL), t0));
    // The rest of the first batch expired: the second is next.
    EXPECT_TRUE(ledger.consume(down(V), t0 + 2s));
    EXPECT_TRUE(ledger.consume(up(V), t0 + 2s));
    EXPECT_EQ(ledger.pending(t0 + 2s), 0u);
}

TEST(InjectedKeyLedger, WhatWaitsIsBounded) {
    const auto t0 = InjectedKeyLedger::Clock::time_point{} + 100s;
    InjectedKeyLedger ledger;
    std::vector<InjectedKey> many(InjectedKeyLedger::MAX_PENDING, down(A));
    many.push_back(up(V));
    ledger.expect(many, t0 + 1s);
    // With this key, MAX_PENDING + 2 have been queued, so the two oldest down(A) give way.
    // MAX_PENDING - 2 of them remain, followed by up(V) and down(V).
    ledger.expect(std::vector<InjectedKey>{down(V)}, t0 + 1s);
    EXPECT_EQ(ledger.pending(t0), InjectedKeyLedger::MAX_PENDING);
    // The oldest went first: the tail is still in order.
    for (std::size_t i = 0; i + 2 < InjectedKeyLedger::MAX_PENDING; ++i) ASSERT_TRUE(ledger.consume(down(A), t0));
    EXPECT_TRUE(ledger.consume(up(V), t0));
    EXPECT_TRUE(ledger.consume(down(V), t0));
}

}  // namespace
