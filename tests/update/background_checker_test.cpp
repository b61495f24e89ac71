// The update threads: the stop flag is honoured within about a second, and with update checks
// switched off nothing starts.
#include <gtest/gtest.h>

#include <chrono>

#include "app/update/background_checker.h"
#include "support/temp_dir.h"
#include "update/update_fixtures.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(UpdateBackgroundChecker, StopsWithinAboutASecondOfTheFlag) {
    auto stop = std::make_shared<std::atomic<bool>>(false);
    auto states = std::make_shared<update::UpdateChannel>();
    std::thread t = update::spawn_background_checker("https://127.0.0.1:1/appcast.json", std::chrono::hours(6), stop,
                                                     [states](update::UpdateState s) { states->send(std::move(s)); });
    stop->store(true);
    const auto set_at = Clock::now();
    t.join();
    EXPECT_LT(Clock::now() - set_at, 1500ms);
    EXPECT_TRUE(states->drain().empty()) << "no check before the first interval has passed";
}

TEST(UpdateBackgroundChecker, ChecksOncePerIntervalAndReportsEachState) {
    auto stop = std::make_shared<std::atomic<bool>>(false);
    auto states = std::make_shared<update::UpdateChannel>();
    // Taken before the thread exists: the checker's interval starts on its own thread, which may
    // run before spawn_background_checker returns here.
    const auto started = Clock::now();
    // A refused address fails at once without any network, which makes each check instant.
    std::thread t = update::spawn_background_checker("http://127.0.0.1:1/appcast.json", 200ms, stop,
                                                     [states](update::UpdateState s) { states->send(std::move(s)); });
    auto first = states->receive_for(10s);
    ASSERT_TRUE(first.has_value());
    EXPECT_GE(Clock::now() - started, 200ms) << "the first periodic check comes one interval after start";
    EXPECT_EQ(update::display(*first),
              "update check failed: refusing a non-https URL: http://127.0.0.1:1/appcast.json");
    ASSERT_TRUE(states->receive_for(10s).has_value());
    stop->store(true);
    t.join();
}

TEST(UpdateBackgroundChecker, AFlagSetBeforeStartEndsAtOnce) {
    auto stop = std::make_shared<std::atomic<bool>>(true);
    std::thread t = update::spawn_background_checker("https://x/a.json", 1ms, stop, [](update::UpdateState) {
        ADD_FAILURE() << "no check may run";
    });
    t.join();
}

TEST(UpdateCheckerSpawn, SwitchedOffOrUnconfiguredStartsNothing) {
    auto channel = std::make_shared<update::UpdateChannel>();
    {
        testing_support::ScopedEnv url("QUILLET_UPDATE_APPCAST_URL", std::string("http://127.0.0.1:1/appcast.json"));
        EXPECT_FALSE(update::spawn_update_checker_if_configured(false, channel).has_value());
    }
    {
        testing_support::ScopedEnv url("QUILLET_UPDATE_APPCAST_URL", nullptr);
        // This build has no built-in address (the default build setting is empty).
        EXPECT_FALSE(update::spawn_update_checker_if_configured(true, channel).has_value());
    }
    EXPECT_FALSE(channel->receive_for(300ms).has_value()) << "nothing may have been checked";
}

TEST(UpdateCheckerSpawn, SwitchedOnChecksAtOnceAndRunsTheBackgroundChecker) {
    auto channel = std::make_shared<update::UpdateChannel>();
    testing_support::ScopedEnv url("QUILLET_UPDATE_APPCAST_URL", std::string("http://127.0.0.1:1/appcast.json"));
    auto checker = update::spawn_update_checker_if_configured(true, channel);
    ASSERT_TRUE(checker.has_value());
    auto first = channel->receive_for(10s);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(update::display(*first),
              "update check failed: refusing a non-https URL: http://127.0.0.1:1/appcast.json");
    checker->stop->store(true);
    const auto set_at = Clock::now();
    checker->thread.join();
    EXPECT_LT(Clock::now() - set_at, 1500ms);
}

TEST(UpdateCheckerSpawn, EndingTheCheckerStopsAndJoinsACheckInProgress) {
    testing_support::TempDir tmp;
    update_testing::LocalHttps https(tmp / "server");
    testing_support::HttpsRoute slow;
    slow.delay_seconds = 60;  // far longer than the test may take
    https.server().set_route("/slow.json", slow);
    testing_support::ScopedEnv url("QUILLET_UPDATE_APPCAST_URL", https.url("slow.json"));
    auto channel = std::make_shared<update::UpdateChannel>();

    auto checker = update::spawn_update_checker_if_configured(true, channel);
    ASSERT_TRUE(checker.has_value());
    const auto deadline = Clock::now() + 10s;
    while (https.server().request_paths().empty() && Clock::now() < deadline) {
        channel->receive_for(20ms);  // a short wait between looks at the server's log
    }
    ASSERT_EQ(https.server().request_paths(), std::vector<std::string>{"/slow.json"}) << "the immediate check started";

    const auto ending = Clock::now();
    checker.reset();  // what every path out of the agent does
    EXPECT_LT(Clock::now() - ending, 1500ms);
    EXPECT_FALSE(channel->receive_for(100ms).has_value()) << "a cancelled check reports nothing";
}

}  // namespace
