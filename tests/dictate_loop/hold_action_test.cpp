/*
 * Checks how dictate::hold_action turns a key event, the dictation mode and a recording flag into
 * one action. The first test asks for single answers, none depending on another. The second runs a
 * sequence and keeps the flag itself, since the function is handed that state as an argument.
 */
#include "app/dictate/hold_action.h"

#include <gtest/gtest.h>

namespace {

using cli::DictateMode;
using dictate::HoldAction;
using namespace voice_live;

TEST(HoldAction, EventTable) {
    struct Case {
        const char* name;
        HoldEvent event;
        DictateMode mode;
        bool recording;
        HoldAction want;
    };
    // The two modes part ways only while recording: there a press stops Toggle and a release stops
    // Ptt. Idle presses start in both modes and idle releases do nothing. TapDisabled gives Rearm
    // with or without a recording.
    const Case cases[] = {
        {"toggle press while recording stops", Pressed{}, DictateMode::Toggle, true, HoldAction::StopUtterance},
        {"toggle press while idle starts", Pressed{}, DictateMode::Toggle, false, HoldAction::StartUtterance},
        {"ptt press while recording does nothing", Pressed{}, DictateMode::Ptt, true, HoldAction::Nothing},
        {"ptt press while idle starts", Pressed{}, DictateMode::Ptt, false, HoldAction::StartUtterance},
        {"ptt release while recording stops", Released{}, DictateMode::Ptt, true, HoldAction::StopUtterance},
        {"ptt release while idle does nothing", Released{}, DictateMode::Ptt, false, HoldAction::Nothing},
        {"toggle release while recording does nothing", Released{}, DictateMode::Toggle, true, HoldAction::Nothing},
        {"toggle release while idle does nothing", Released{}, DictateMode::Toggle, false, HoldAction::Nothing},
        {"cancel while recording", Cancelled{CANCEL_KEY_PRESSED}, DictateMode::Ptt, true, HoldAction::CancelUtterance},
        {"cancel while idle does nothing", Cancelled{CANCEL_MODIFIER_JOINED}, DictateMode::Toggle, false,
         HoldAction::Nothing},
        {"tap disabled while idle", TapDisabled{}, DictateMode::Ptt, false, HoldAction::Rearm},
        {"tap disabled while recording", TapDisabled{}, DictateMode::Toggle, true, HoldAction::Rearm},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dictate::hold_action(c.event, c.mode, c.recording), c.want);
    }
}

TEST(HoldAction, ToggleTwoTapsMakeOneUtterance) {
    // press, release, press, release in toggle mode: Start on the first press, Stop on the second.
    bool recording = false;
    std::vector<HoldAction> actions;
    for (const HoldEvent& e : std::vector<HoldEvent>{Pressed{}, Released{}, Pressed{}, Released{}}) {
        // The flag must be updated after the call and before the next event. Traced: false gives
        // Start and sets true, the release gives Nothing, the second press sees true and gives
        // Stop, and the last release finds it false.
        const auto a = dictate::hold_action(e, DictateMode::Toggle, recording);
        if (a == HoldAction::StartUtterance) recording = true;
        if (a == HoldAction::StopUtterance) recording = false;
        actions.push_back(a);
    }
    EXPECT_EQ(actions, (std::vector<HoldAction>{HoldAction::StartUtterance, HoldAction::Nothing,
                                                 HoldAction::StopUtterance, HoldAction::Nothing}));
}

}  // namespace
