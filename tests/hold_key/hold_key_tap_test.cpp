/*
 * Plays scripted key reports into an installed HoldKeyTap and compares the hold events that come
 * out, as text. The steps go through the script of a fake key source, whose sink leads to the tap;
 * the tap keeps one held-or-not state and queues events until drain() takes them. The script is
 * shared between test and source, so a test can still steer the source, or look at it, after the
 * tap has taken ownership. After a disable the source stays silent until rearm() succeeds. The
 * last test leaves the source out and calls tap_callback on a state built by hand.
 */
#include "live/hold_key_tap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fake/fake_key_source.h"

namespace {

using namespace voice_live;
using platform::FakeKeySource;

// Key codes by name, for readable cases.
constexpr int64_t LOPT = platform::KEY_LEFT_OPTION, ROPT = platform::KEY_RIGHT_OPTION,
                  LCMD = platform::KEY_LEFT_COMMAND, RCMD = platform::KEY_RIGHT_COMMAND,
                  LCTL = platform::KEY_LEFT_CONTROL, RCTL = platform::KEY_RIGHT_CONTROL,
                  LSHIFT = platform::KEY_LEFT_SHIFT;

// One scripted input. Down and Up use code, Raw uses raw, and Letter and Disable use neither.
struct Step {
    enum Kind { Down, Up, Letter, Disable, Raw } kind;
    int64_t code = 0;
    platform::RawKeyEvent raw{};
};
Step down(int64_t c) { return {Step::Down, c}; }
Step up(int64_t c) { return {Step::Up, c}; }
Step letter() { return {Step::Letter}; }
Step disable() { return {Step::Disable}; }
// The 0 only fills code, which comes before raw in the aggregate.
Step raw(platform::RawKeyEvent e) { return {Step::Raw, 0, e}; }

std::vector<std::string> debug_forms(const std::vector<HoldEvent>& events) {
    std::vector<std::string> out;
    for (const auto& e : events) out.push_back(debug_string(e));
    return out;
}

// These must match debug_string to the letter. The reasons tell apart the ways a hold can be
// cancelled, which the cases rely on.
const std::string PRESSED = "Pressed", RELEASED = "Released", TAP_DISABLED = "TapDisabled",
                  JOINED = "Cancelled(\"another modifier joined while the hold key was down\")",
                  KEY = "Cancelled(\"another key was pressed while the hold key was down\")",
                  MID = "Cancelled(\"the input tap was disabled mid-utterance\")",
                  REQUESTED = "Cancelled(\"the hold was cancelled by `quillet-voice ptt cancel`\")";

// A tap installed on a fake source, with the script kept at hand to drive it.
struct Installed {
    std::shared_ptr<FakeKeySource::Script> script = std::make_shared<FakeKeySource::Script>();
    // Empty when install failed. Tests assert on it before use where they can, since run() and
    // drain() need a tap.
    std::optional<HoldKeyTap> tap;

    // A gtest ASSERT cannot be used in a constructor, so a failed install is recorded here without
    // stopping; the if keeps the empty result from being dereferenced.
    explicit Installed(HoldKey key) {
        auto r = HoldKeyTap::install(key, std::make_unique<FakeKeySource>(script));
        EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().chain());
        if (r) tap.emplace(std::move(*r));
    }

    void run(const std::vector<Step>& steps) {
        for (const auto& s : steps) {
            switch (s.kind) {
                case Step::Down: script->press(s.code); break;
                case Step::Up: script->release(s.code); break;
                case Step::Letter: script->key_down(); break;
                case Step::Disable:
                    // The source delivers nothing between a disable and a successful rearm.
                    // Without the rearm, the steps {disable(), down(LOPT), up(LOPT)} would give
                    // TapDisabled alone and lose the hold that follows.
                    script->disable();
                    // The owner switches the source back on, as it does on every TapDisabled.
                    EXPECT_TRUE(tap->rearm().has_value());
                    break;
                // Delivers a report exactly as built, which lets a case send the same flags change
                // twice in a row.
                case Step::Raw: script->deliver(s.raw); break;
            }
        }
    }
};

TEST(HoldKeyTap, EdgeCases) {
    struct Case {
        const char* name;
        HoldKey key;
        std::vector<Step> steps;
        std::vector<std::string> want;
    };
    // Left and right Option set the same flag bit, so the key code has to decide. With LeftOption
    // chosen, down(ROPT) alone gives nothing, and during a hold it cancels as a foreign modifier.
    // With EitherOption the second Option is part of the hold key: four changes give one Pressed
    // and one Released.
    const Case cases[] = {
        {"press and release", HoldKey::LeftOption, {down(LOPT), up(LOPT)}, {PRESSED, RELEASED}},
        {"the held bit reported twice gives one Pressed", HoldKey::LeftOption,
         {raw(platform::RawFlagsChanged{LOPT, platform::FLAG_ALTERNATE}),
          raw(platform::RawFlagsChanged{LOPT, platform::FLAG_ALTERNATE}), up(LOPT)},
         {PRESSED, RELEASED}},
        {"release never reported as a press gives nothing", HoldKey::LeftOption, {up(LOPT)}, {}},
        {"Shift joining cancels; releasing both gives nothing more", HoldKey::LeftOption,
         {down(LOPT), down(LSHIFT), up(LSHIFT), up(LOPT)}, {PRESSED, JOINED}},
        {"a letter during the hold cancels", HoldKey::LeftOption, {down(LOPT), letter(), up(LOPT)}, {PRESSED, KEY}},
        {"letters while up are ignored", HoldKey::LeftOption, {letter(), letter()}, {}},
        {"disable while up", HoldKey::LeftOption, {disable()}, {TAP_DISABLED}},
        {"disable while down cancels first; the release after gives nothing", HoldKey::LeftOption,
         {down(LOPT), disable(), up(LOPT)}, {PRESSED, MID, TAP_DISABLED}},
        {"the hold works again after a disable", HoldKey::LeftOption, {disable(), down(LOPT), up(LOPT)},
         {TAP_DISABLED, PRESSED, RELEASED}},
        {"either Option interleaved", HoldKey::EitherOption, {down(LOPT), down(ROPT), up(LOPT), up(ROPT)},
         {PRESSED, RELEASED}},
        {"either Option, released in press order reversed", HoldKey::EitherOption,
         {down(ROPT), down(LOPT), up(ROPT), up(LOPT)}, {PRESSED, RELEASED}},
        {"left Option chosen: right Option joining cancels", HoldKey::LeftOption, {down(LOPT), down(ROPT)},
         {PRESSED, JOINED}},
        {"left Option chosen: right Option alone is nothing", HoldKey::LeftOption, {down(ROPT), up(ROPT)}, {}},
        {"a modifier held before the hold key does not stop it", HoldKey::LeftOption,
         {down(LSHIFT), down(LOPT), up(LOPT), up(LSHIFT)}, {PRESSED, RELEASED}},
        {"right Command: left Command alone is nothing", HoldKey::RightCommand, {down(LCMD), up(LCMD)}, {}},
        {"right Command pressed with left Command held; releasing left cancels", HoldKey::RightCommand,
         {down(LCMD), down(RCMD), up(LCMD), up(RCMD)}, {PRESSED, JOINED}},
        {"left Control", HoldKey::LeftControl, {down(RCTL), up(RCTL), down(LCTL), up(LCTL)}, {PRESSED, RELEASED}},
        {"right Control; a letter after the release is ignored", HoldKey::RightControl,
         {down(RCTL), up(RCTL), letter()}, {PRESSED, RELEASED}},
        {"release after a cancel gives nothing, the next hold works", HoldKey::RightOption,
         {down(ROPT), letter(), up(ROPT), down(ROPT), up(ROPT)}, {PRESSED, KEY, PRESSED, RELEASED}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Installed t(c.key);
        ASSERT_TRUE(t.tap);
        t.run(c.steps);
        EXPECT_EQ(debug_forms(t.tap->drain()), c.want);
        // The first drain must have emptied the queue; a second one shows that no event is kept or
        // repeated.
        EXPECT_TRUE(t.tap->drain().empty());
    }
}

// A source without a keyboard (the ptt command) reports the hold key itself; the same one bit
// decides, so a repeated press or a stray release changes nothing.
TEST(HoldKeyTap, HoldKeyReportedDirectly) {
    // These reports carry no key code or modifier flags, so they go through raw() instead of press
    // and release.
    const Step press = raw(platform::RawHoldDown{}), release = raw(platform::RawHoldUp{}),
               cancel = raw(platform::RawHoldCancel{});
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::string> want;
    };
    // In {release, press, release, release} the first release finds the key up, the next two steps
    // make the hold, and the last finds it up again: two events from four reports.
    const Case cases[] = {
        {"press and release", {press, release}, {PRESSED, RELEASED}},
        {"a press while held is ignored", {press, press, release}, {PRESSED, RELEASED}},
        {"a release while up is ignored", {release, press, release, release}, {PRESSED, RELEASED}},
        {"cancel while held; the release after gives nothing", {press, cancel, release}, {PRESSED, REQUESTED}},
        {"cancel while up gives nothing", {cancel, press, release}, {PRESSED, RELEASED}},
        {"disable while held cancels as for a keyboard", {press, disable(), release}, {PRESSED, MID, TAP_DISABLED}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Installed t(HoldKey::RightControl);
        ASSERT_TRUE(t.tap);
        t.run(c.steps);
        EXPECT_EQ(debug_forms(t.tap->drain()), c.want);
    }
}

// "Left Shift held before the hold key" is the one case where the cancelling change is a release.
TEST(HoldKeyTap, ReleasingAModifierHeldBeforeTheHoldCancels) {
    Installed t(HoldKey::LeftOption);
    // Only the order differs from the EdgeCases row that ends in Released: there Shift goes up
    // after left Option, here before it. A change of another modifier during the hold cancels it,
    // whether that is a press or a release.
    t.run({down(LSHIFT), down(LOPT), up(LSHIFT), up(LOPT)});
    EXPECT_EQ(debug_forms(t.tap->drain()), (std::vector<std::string>{PRESSED, JOINED}));
}

TEST(HoldKeyTap, SourceInvisibleKeyFailsNamingTheKeysThatWork) {
    auto script = std::make_shared<FakeKeySource::Script>();
    script->invisible = {platform::KEY_FUNCTION};
    auto r = HoldKeyTap::install(HoldKey::Fn, std::make_unique<FakeKeySource>(script));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().chain(),
              "the Fn key (--hold-key fn) is not visible to the fake keyboard, so it cannot be the hold "
              "key; choose one of: left-option, right-option, either-option, right-command, left-control, "
              "right-control");
    // The visibility check comes before the source is started, so a refused key leaves nothing
    // running.
    EXPECT_EQ(script->starts, 0);

    // Either Option needs both of its keys.
    script->invisible = {platform::KEY_RIGHT_OPTION};
    // Invisible was replaced, not extended, so fn is offered again. Hiding right Option takes both
    // right-option and either-option off the list, leaving left-option and the keys after them.
    r = HoldKeyTap::install(HoldKey::EitherOption, std::make_unique<FakeKeySource>(script));
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().chain().find("choose one of: left-option, fn, right-command, left-control, right-control"),
              std::string::npos)
        << r.error().chain();
}

TEST(HoldKeyTap, StartFailureCarriesTheSourceMessageAlone) {
    using Kind = platform::KeySourceError::Kind;
    for (Kind kind : {Kind::TapCreation, Kind::SourceCreation, Kind::NoMainLoop}) {
        auto script = std::make_shared<FakeKeySource::Script>();
        script->fail_start = kind;
        auto r = HoldKeyTap::install(HoldKey::LeftOption, std::make_unique<FakeKeySource>(script));
        ASSERT_FALSE(r);
        // Equality on the whole chain shows that install puts no context of its own around the
        // source's message.
        EXPECT_EQ(r.error().chain(), platform::fake_key_source_message(kind));
        // After a failed start the source must hold no sink, because there is no tap left for it
        // to deliver to.
        EXPECT_FALSE(script->sink);
    }
}

TEST(HoldKeyTap, RearmFailureIsReportedAndCanBeRetried) {
    Installed t(HoldKey::LeftOption);
    // Calls the script directly because a disable() step in run() would rearm at once and expect
    // that to succeed.
    t.script->disable();
    t.script->fail_rearm = platform::KeySourceError::Kind::TapCreation;
    auto r = t.tap->rearm();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().chain(), platform::fake_key_source_message(platform::KeySourceError::Kind::TapCreation));
    t.script->press(LOPT);  // not delivered: the source is still off
    t.script->release(LOPT);
    t.script->fail_rearm.reset();
    EXPECT_TRUE(t.tap->rearm().has_value());
    t.run({down(LOPT), up(LOPT)});
    // The press and release made while the source was off are lost, not queued: TapDisabled is
    // followed by one hold, the one made after the second rearm.
    EXPECT_EQ(debug_forms(t.tap->drain()), (std::vector<std::string>{TAP_DISABLED, PRESSED, RELEASED}));
    // The failed attempt counts as well: one failure and one success make 2.
    EXPECT_EQ(t.script->rearms, 2);
}

TEST(HoldKeyTap, DroppingTheTapStopsDeliveryAndClosesTheChannel) {
    auto script = std::make_shared<FakeKeySource::Script>();
    {
        auto r = HoldKeyTap::install(HoldKey::LeftOption, std::make_unique<FakeKeySource>(script));
        ASSERT_TRUE(r);
        // The tap is moved after install gave the source its sink, so the Pressed below proves
        // that the sink still reaches live state at its old address.
        HoldKeyTap moved = std::move(*r);  // the boxed state stays where the source points
        script->press(LOPT);
        EXPECT_EQ(debug_forms(moved.drain()), (std::vector<std::string>{PRESSED}));
    }
    // The tap was destroyed at the brace above, and that must clear the sink before the source can
    // report again.
    EXPECT_FALSE(script->sink);
    script->release(LOPT);  // nothing left to deliver to; must not touch freed state
}

TEST(HoldKeyTap, SendsToAClosedChannelAreDropped) {
    auto channel = std::make_shared<quillet::Channel<HoldEvent>>();
    static constexpr int64_t codes[] = {platform::KEY_LEFT_OPTION};
    TapState state{channel, codes, platform::FLAG_ALTERNATE, false};
    // Closed before the first report, so each event sent from here on has nowhere to go.
    channel->close();
    tap_callback(state, platform::RawFlagsChanged{LOPT, platform::FLAG_ALTERNATE});
    // The held state follows the key even though its Pressed was dropped; it must not depend on
    // the send succeeding.
    EXPECT_TRUE(state.down);
    tap_callback(state, platform::RawTapDisabled{});
    // A disable during a hold sends a cancel and a TapDisabled. Both are dropped here, yet the
    // hold is still ended.
    EXPECT_FALSE(state.down);
    EXPECT_TRUE(channel->drain().empty());
}

}  // namespace
