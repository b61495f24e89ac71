// What the dictation front ends do with each message from the worker: the indicator call, the
// status (where a status item exists), the line printed, and for a transcript the insertion.
#pragma once

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

#include "app/dictate/feedback.h"
#include "app/dictate/status_state.h"
#include "app/dictate/worker_messages.h"

namespace dictate {

struct MessageAction {
    enum class IndicatorCall { None, ShowListening, ShowTranscribing, Hide };
    IndicatorCall indicator = IndicatorCall::None;
    std::optional<StatusState> status;    // for the agent's status item only
    std::optional<std::string> out_line;  // standard output, without the newline
    std::optional<std::string> err_line;  // standard error, without the newline
    bool insert = false;                  // hand the transcript to insertion

    bool operator==(const MessageAction&) const = default;
};

inline constexpr const char* NOTHING_HEARD_LINE =
    "[nothing heard -- either no speech, or the key was released before the first audio callback]";

// What else is going on when a message arrives: an utterance being recorded, and how many
// earlier ones still wait for their answer after this message.
struct InFlight {
    bool recording = false;
    int waiting = 0;
};

// The table: one action per message. An utterance's answer that arrives while the next one is
// being recorded leaves the indicator listening; one that leaves others waiting shows
// transcribing instead of hiding.
MessageAction message_action(const FromWorker& message, InFlight in_flight = {});

// Carries the action out: the indicator, then the status (when `set_status` is given), then the
// printed line, then `insert` with the transcript.
void handle_worker_message(const FromWorker& message, Indicator& indicator,
                           const std::function<void(StatusState)>& set_status,
                           const std::function<void(const Transcript&)>& insert, std::ostream& out, std::ostream& err,
                           InFlight in_flight = {});

// Whether the message is an utterance's answer (a transcript, nothing heard, or its failure).
bool answers_utterance(const FromWorker& message);

}  // namespace dictate
