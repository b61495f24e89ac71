/*
 * Turns one worker message into its visible effects in two steps: message_action works out a plain
 * value without side effects, and handle_worker_message carries that value out on the indicator,
 * the callbacks and the streams. Nothing is remembered between calls, so the caller has to pass a
 * current InFlight with each message.
 */
#include "app/dictate/worker_message_handling.h"

#include <ostream>

namespace dictate {

bool answers_utterance(const FromWorker& message) {
    return std::holds_alternative<Transcript>(message) || std::holds_alternative<NothingHeard>(message) ||
           std::holds_alternative<UtteranceFailed>(message);
}

MessageAction message_action(const FromWorker& message, InFlight in_flight) {
    using Call = MessageAction::IndicatorCall;
    MessageAction a;
    if (std::holds_alternative<Ready>(message)) {
        // Only expected once, inside spawn_worker.
    } else if (const auto* failed = std::get_if<Failed>(&message)) {
        // Failed does not count as an utterance's answer, so this Error status stands whatever is
        // in flight.
        a.status = StatusState::Error;
        a.err_line = "[capture failed to start: " + failed->text + "]";
    } else if (std::holds_alternative<Listening>(message)) {
        a.indicator = Call::ShowListening;
        a.status = StatusState::Listening;
    } else if (std::holds_alternative<Transcript>(message)) {
        a.indicator = Call::Hide;
        a.status = StatusState::Idle;
        a.insert = true;
    } else if (std::holds_alternative<NothingHeard>(message)) {
        a.indicator = Call::Hide;
        a.status = StatusState::Idle;
        a.out_line = NOTHING_HEARD_LINE;
    } else if (const auto* utterance = std::get_if<UtteranceFailed>(&message)) {
        a.indicator = Call::Hide;
        a.status = StatusState::Error;
        a.err_line = "[utterance failed: " + utterance->text + "]";
    }
    // Runs after the choice above because it overrides only the indicator and the status; the
    // printed line and the insertion stand. With recording true and waiting 2, a Transcript is
    // still inserted, but the indicator is left alone and the status becomes Listening, since
    // recording is tested before waiting.
    if (answers_utterance(message)) {
        if (in_flight.recording) {
            a.indicator = Call::None;
            a.status = StatusState::Listening;
        } else if (in_flight.waiting > 0) {
            a.indicator = Call::ShowTranscribing;
            a.status = StatusState::Transcribing;
        }
    }
    return a;
}

void handle_worker_message(const FromWorker& message, Indicator& indicator,
                           const std::function<void(StatusState)>& set_status,
                           const std::function<void(const Transcript&)>& insert, std::ostream& out, std::ostream& err,
                           InFlight in_flight) {
    const MessageAction a = message_action(message, in_flight);
    switch (a.indicator) {
        case MessageAction::IndicatorCall::ShowListening: indicator.show_listening(); break;
        case MessageAction::IndicatorCall::ShowTranscribing: indicator.show_transcribing(); break;
        case MessageAction::IndicatorCall::Hide: indicator.hide(); break;
        case MessageAction::IndicatorCall::None: break;
    }
    if (a.status && set_status) set_status(*a.status);
    if (a.out_line) out << *a.out_line << '\n' << std::flush;
    if (a.err_line) err << *a.err_line << '\n' << std::flush;
    // std::get throws on any other alternative; message_action sets insert for a Transcript alone.
    if (a.insert && insert) insert(std::get<Transcript>(message));
}

}  // namespace dictate
