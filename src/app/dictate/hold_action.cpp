#include "app/dictate/hold_action.h"

#include <type_traits>

namespace dictate {

HoldAction hold_action(const voice_live::HoldEvent& event, cli::DictateMode mode, bool recording) {
    return std::visit(
        [&](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, voice_live::Pressed>) {
                // In push-to-talk a press while still recording (a release lost while paused)
                // changes nothing; the next release ends the utterance.
                if (mode == cli::DictateMode::Toggle && recording) return HoldAction::StopUtterance;
                return recording ? HoldAction::Nothing : HoldAction::StartUtterance;
            } else if constexpr (std::is_same_v<E, voice_live::Released>) {
                return mode == cli::DictateMode::Ptt && recording ? HoldAction::StopUtterance : HoldAction::Nothing;
            } else if constexpr (std::is_same_v<E, voice_live::Cancelled>) {
                return recording ? HoldAction::CancelUtterance : HoldAction::Nothing;
            } else {
                return HoldAction::Rearm;
            }
        },
        event);
}

}  // namespace dictate
