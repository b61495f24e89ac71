// The ptt key source on a private session bus, driven by the built lean program exactly as a
// desktop's key binding runs it, while this thread keeps the main loop the source answers on.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "live/hold_key_tap.h"
#include "platform/ptt_bus.h"
#include "support/main_context.h"
#include "support/process.h"
#include "support/session_bus.h"

namespace {

using namespace voice_live;
using namespace std::chrono_literals;

const std::string PRESSED = "Pressed", RELEASED = "Released",
                  REQUESTED = "Cancelled(\"the hold was cancelled by `quillet-voice ptt cancel`\")";

class PttKeySource : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        bus_ = testing_support::SessionBus::start(why);
        ASSERT_TRUE(bus_) << why;
    }

    // `quillet-voice ptt WORD`, answered by this thread's main loop.
    testing_support::ProcessResult ptt(const std::string& word) {
        return testing_support::run_pumping({testing_support::quillet_binary(), "ptt", word}, 30s);
    }

    std::unique_ptr<testing_support::SessionBus> bus_;
};

std::vector<std::string> debug_forms(const std::vector<HoldEvent>& events) {
    std::vector<std::string> out;
    for (const auto& e : events) out.push_back(debug_string(e));
    return out;
}

TEST_F(PttKeySource, EachCommandBecomesTheHoldKeysOwnEventsInOrder) {
    auto tap = HoldKeyTap::install(HoldKey::RightControl, platform::make_ptt_key_source());
    ASSERT_TRUE(tap) << tap.error().chain();
    struct Case {
        std::vector<std::string> words;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {{"press", "release"}, {PRESSED, RELEASED}},
        {{"press", "press", "release", "release"}, {PRESSED, RELEASED}},
        {{"toggle"}, {PRESSED, RELEASED}},
        {{"press", "cancel", "release"}, {PRESSED, REQUESTED}},
        {{"cancel"}, {}},
    };
    for (const auto& c : cases) {
        std::vector<HoldEvent> got;
        for (const auto& word : c.words) {
            SCOPED_TRACE(word);
            auto r = ptt(word);
            EXPECT_EQ(r.exit_code, 0) << r.err;
            EXPECT_EQ(r.err, "");
            // The answer comes after the events were queued, so they are there already.
            for (auto& e : tap->drain()) got.push_back(std::move(e));
        }
        EXPECT_EQ(debug_forms(got), c.want) << ::testing::PrintToString(c.words);
    }
}

TEST_F(PttKeySource, ASecondInstanceIsToldTheFirstReceivesTheCommands) {
    {
        auto first = HoldKeyTap::install(HoldKey::LeftOption, platform::make_ptt_key_source());
        ASSERT_TRUE(first) << first.error().chain();
        auto second = HoldKeyTap::install(HoldKey::LeftOption, platform::make_ptt_key_source());
        ASSERT_FALSE(second);
        EXPECT_EQ(second.error().chain(),
                  "another quillet-voice dictation (dictate or the app) is already running in this session and "
                  "receives the ptt commands (it owns invalid.quillet_voice.QuilletVoice.HoldKey on the session "
                  "bus); quit it first, or use that one");
    }
    // Once the first one is gone the name is free again (the bus frees it as the connection closes).
    std::optional<HoldKeyTap> next;
    EXPECT_TRUE(testing_support::pump_until(30s, [&] {
        auto r = HoldKeyTap::install(HoldKey::LeftOption, platform::make_ptt_key_source());
        if (r) next.emplace(std::move(*r));
        return next.has_value();
    }));
    ASSERT_TRUE(next);
    EXPECT_EQ(ptt("press").exit_code, 0);
    EXPECT_EQ(debug_forms(next->drain()), std::vector<std::string>{PRESSED});
}

}  // namespace
