// The hold key through the GlobalShortcuts portal: the real portal service forwards what the
// scripted desktop backend does (the shortcut pressed, repeated, released; the session ended)
// and the tap must report exactly the hold events a held key would.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "live/hold_key_tap.h"
#include "platform/portal/global_shortcuts_key_source.h"
#include "support/desktop.h"
#include "support/main_context.h"
#include "support/portal_backend.h"

namespace {

using namespace voice_live;
using namespace std::chrono_literals;
using testing_support::PortalBackend;
using testing_support::pump_until;

// Generous: CI runs these on two busy cores.
constexpr auto WAIT = 30s;

// The spellings debug_string gives the events, which the tests compare as text; MID is a hold
// cancelled because its tap was disabled.
const std::string PRESSED = "Pressed", RELEASED = "Released", TAP_DISABLED = "TapDisabled",
                  MID = "Cancelled(\"the input tap was disabled mid-utterance\")";

std::unique_ptr<platform::RawKeySource> portal_source() {
    // The key code and flag describe the same key as the HoldKey::LeftOption given to install, so
    // a change to one needs the other.
    return platform::portal::make_global_shortcuts_key_source(platform::KEY_LEFT_OPTION, platform::FLAG_ALTERNATE);
}

class GlobalShortcutsHoldKey : public ::testing::Test {
protected:
    // The order matters: the backend has to be connected before the tap is installed, because it
    // receives the request to bind. Waiting for that first request at the end lets a test activate
    // the shortcut straight away.
    void SetUp() override {
        testing_support::DesktopOptions options;
        options.window_manager = false;
        options.portal = true;
        QUILLET_START_DESKTOP(desktop_, options);
        backend_ = std::make_unique<PortalBackend>();
        ASSERT_TRUE(backend_->connected()) << backend_->why();
        auto tap = HoldKeyTap::install(HoldKey::LeftOption, portal_source());
        ASSERT_TRUE(tap) << tap.error().chain();
        tap_.emplace(std::move(*tap));
        ASSERT_TRUE(bound(1));
    }

    // Waits until the desktop has been asked to bind the shortcut `times` times in all.
    bool bound(std::size_t times) {
        return pump_until(WAIT, [&] { return backend_->calls_starting("BindShortcuts").size() >= times; });
    }

    // Runs the main context until `count` events in all arrived (or the deadline passed).
    std::vector<std::string> events_until(std::size_t count) {
        // Draining inside the condition adds to events_ on each pass, so the count and the
        // returned list cover the whole test, not just this call. On a timeout the shorter list is
        // returned and the caller's comparison fails.
        pump_until(WAIT, [&] {
            for (const auto& e : tap_->drain()) events_.push_back(debug_string(e));
            return events_.size() >= count;
        });
        return events_;
    }

    // Members are destroyed in reverse order, so the tap goes before the backend, and the desktop
    // they run on goes last.
    std::unique_ptr<testing_support::Desktop> desktop_;
    std::unique_ptr<PortalBackend> backend_;
    std::optional<HoldKeyTap> tap_;
    std::vector<std::string> events_;
};

TEST_F(GlobalShortcutsHoldKey, ShortcutDownAndUpIsOneHoldAndRepeatsAreIgnored) {
    EXPECT_EQ(backend_->calls_starting("BindShortcuts"),
              std::vector<std::string>{"BindShortcuts push-to-talk=CTRL+ALT+space"});
    backend_->activate(platform::portal::PUSH_TO_TALK_SHORTCUT);
    EXPECT_EQ(events_until(1), std::vector<std::string>{PRESSED});
    // Desktops repeat Activated while the trigger is held; the release comes after the repeats.
    backend_->activate(platform::portal::PUSH_TO_TALK_SHORTCUT);
    backend_->activate(platform::portal::PUSH_TO_TALK_SHORTCUT);
    backend_->deactivate(platform::portal::PUSH_TO_TALK_SHORTCUT);
    // Events keep their order, so a RELEASED in second place shows that neither repeat was
    // reported as another press.
    EXPECT_EQ(events_until(2), (std::vector<std::string>{PRESSED, RELEASED}));
    backend_->activate(platform::portal::PUSH_TO_TALK_SHORTCUT);
    backend_->deactivate(platform::portal::PUSH_TO_TALK_SHORTCUT);
    EXPECT_EQ(events_until(4), (std::vector<std::string>{PRESSED, RELEASED, PRESSED, RELEASED}));
}

TEST_F(GlobalShortcutsHoldKey, SessionEndedByTheDesktopCancelsTheHoldAndIsOpenedAgain) {
    backend_->activate(platform::portal::PUSH_TO_TALK_SHORTCUT);
    ASSERT_EQ(events_until(1), std::vector<std::string>{PRESSED});
    backend_->close_sessions("GlobalShortcuts");
    // One close yields two events here: the hold in progress is cancelled, then the tap reports
    // itself disabled.
    EXPECT_EQ(events_until(3), (std::vector<std::string>{PRESSED, MID, TAP_DISABLED}));

    ASSERT_TRUE(tap_->rearm()) << "the first session lost is opened again";
    // The count includes the request from SetUp, so 2 means that rearm caused one more.
    ASSERT_TRUE(bound(2));
    EXPECT_EQ(backend_->open_sessions("GlobalShortcuts"), 1u);
    backend_->activate(platform::portal::PUSH_TO_TALK_SHORTCUT);
    backend_->deactivate(platform::portal::PUSH_TO_TALK_SHORTCUT);
    EXPECT_EQ(events_until(5), (std::vector<std::string>{PRESSED, MID, TAP_DISABLED, PRESSED, RELEASED}));
}

TEST_F(GlobalShortcutsHoldKey, SessionsEndedAgainAndAgainWithoutAPressGiveUp) {
    // One pass more than the allowed restarts: the 6 in the message means MAX_SESSION_RESTARTS is
    // 5, so passes 0 to 4 rearm and pass 5 is refused. No hold is running, so each close adds a
    // single TapDisabled; pass i waits for i + 1 events and, after rearming, for i + 2 bind
    // requests, the first being SetUp's.
    for (int i = 0; i <= platform::portal::MAX_SESSION_RESTARTS; ++i) {
        SCOPED_TRACE("session " + std::to_string(i + 1));
        backend_->close_sessions("GlobalShortcuts");
        ASSERT_EQ(events_until(i + 1).back(), TAP_DISABLED);
        auto rearmed = tap_->rearm();
        if (i < platform::portal::MAX_SESSION_RESTARTS) {
            ASSERT_TRUE(rearmed);
            ASSERT_TRUE(bound(i + 2));
        } else {
            ASSERT_FALSE(rearmed);
            EXPECT_EQ(rearmed.error().chain(),
                      "the desktop ended the push-to-talk shortcut 6 times in a row (last: the desktop closed the "
                      "session)");
        }
    }
}

// Stands outside the fixture, whose SetUp requires a bound shortcut; here install itself has to
// fail.
TEST(GlobalShortcutsHoldKeyMissing, PortalWithoutGlobalShortcutsSaysToBindThePttCommand) {
    std::unique_ptr<testing_support::Desktop> desktop;
    testing_support::DesktopOptions options;
    options.window_manager = false;
    options.portal = true;
    options.portal_shortcuts = false;
    QUILLET_START_DESKTOP(desktop, options);
    auto tap = HoldKeyTap::install(HoldKey::LeftOption, portal_source());
    ASSERT_FALSE(tap);
    const std::string message = tap.error().chain();
    // Just the start and the end are compared; the reason inside the brackets is left open.
    EXPECT_TRUE(message.starts_with("this desktop's portal offers no global shortcuts (")) << message;
    EXPECT_TRUE(message.ends_with("), so it cannot tell us when a push-to-talk key goes down and up; bind a key in "
                                  "the desktop's keyboard settings to run `quillet-voice ptt press` and its release "
                                  "to `quillet-voice ptt release` instead"))
        << message;
}

}  // namespace
