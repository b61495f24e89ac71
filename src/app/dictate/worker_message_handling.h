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
    enum class IndicatorCall { None, ShowListening, Hide };
    IndicatorCall indicator = IndicatorCall::None;
    std::optional<StatusState> status;    // for the agent's status item only
    std::optional<std::string> out_line;  // standard output, without the newline
    std::optional<std::string> err_line;  // standard error, without the newline
    bool insert = false;                  // hand the transcript to insertion

    bool operator==(const MessageAction&) const = default;
};

inline constexpr const char* NOTHING_HEARD_LINE =
    "[nothing heard -- either no speech, or the key was released before the first audio callback]";

// The table: one action per message.
MessageAction message_action(const FromWorker& message);

// Carries the action out: the indicator, then the status (when `set_status` is given), then the
// printed line, then `insert` with the transcript.
void handle_worker_message(const FromWorker& message, Indicator& indicator,
                           const std::function<void(StatusState)>& set_status,
                           const std::function<void(const Transcript&)>& insert, std::ostream& out, std::ostream& err);

}  // namespace dictate
