// What the dictation loop does with each hold event, given the mode and whether an utterance is
// being recorded. Both front ends (the terminal loop and the agent) share this table.
#pragma once

#include "app/cli/args.h"
#include "live/hold_event.h"

namespace dictate {

enum class HoldAction {
    Nothing,
    StartUtterance,  // cue, Start to the worker, recording on
    StopUtterance,   // cue, Stop to the worker, show transcribing, recording off
    CancelUtterance, // Cancel to the worker, hide, recording off
    Rearm,           // the key source stopped delivering: switch it back on
};

HoldAction hold_action(const voice_live::HoldEvent& event, cli::DictateMode mode, bool recording);

}  // namespace dictate
