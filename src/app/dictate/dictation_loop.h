// One tick of live dictation, shared by the terminal front end and the agent: run the main loop
// for 1/60 s (less when a hold event comes in), turn hold events into worker commands, turn worker messages into indicator changes
// and insertions, feed the level to the indicator, and notice a dead worker.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include "app/cli/args.h"
#include "app/dictate/feedback.h"
#include "app/dictate/hold_action.h"
#include "app/dictate/status_state.h"
#include "app/dictate/worker.h"
#include "base/error.h"
#include "live/hold_key_tap.h"
#include "live/insert_and_report.h"

namespace dictate {

// How long each slice of the main loop runs.
inline constexpr std::chrono::microseconds TICK{16'667};
// Said when shutting down did not wait for the worker.
inline constexpr const char* WORKER_STILL_BUSY = "[the dictation worker is still busy -- ending without waiting for it]";

// The clipboard and the paste keystroke for insertion; both live on this thread's main loop.
quillet::Result<voice_live::InsertContext> insertion_context(std::shared_ptr<voice_context::ContextProvider> provider,
                                                             bool auto_paste, bool verbose);

struct DictationLoop {
    cli::DictateMode mode = cli::DictateMode::Ptt;
    bool verbose = false;
    voice_live::HoldKeyTap tap;
    WorkerHandle worker;
    SharedLevel level;
    voice_live::InsertContext insert;
    std::unique_ptr<Indicator> indicator;
    std::unique_ptr<Cues> cues;
    // Where a status item exists (the agent); empty in the terminal front end.
    std::function<void(StatusState)> set_status;
    bool recording = false;
    // Utterances whose recording ended and whose answer has not arrived yet.
    int waiting = 0;
    // Answers from the worker not handled yet: they wait while an insertion reads the clipboard,
    // so transcripts go in one at a time and in order.
    std::deque<FromWorker> answers{};
    // Set while an insertion is under way; shared with its completion, which may come later.
    std::shared_ptr<bool> inserting = std::make_shared<bool>(false);

    // One slice of the main loop and everything that queued up during it. An error ends the
    // front end: the worker died, or the hold key could not be switched back on.
    quillet::Result<void> tick();

    // The steps of a tick, for a front end that does more between them (the agent).
    // The main loop for up to TICK, cut short once a hold event or an answer of the worker is
    // waiting: the press starts the recording, and the transcript goes in, now rather than when
    // the slice would have ended (up to 17 ms later).
    void run_slice();
    // Hold events: all of them when `armed`; otherwise only the re-arming of a stopped key source.
    quillet::Result<void> handle_pending_holds(bool armed = true);
    void handle_pending_messages();
    // The dead-worker check.
    quillet::Result<void> check_worker() const;
    // The hold-event table's actions.
    quillet::Result<void> handle_hold(const voice_live::HoldEvent& event);
    // Ends the worker (it releases the microphone and the model) and lets go of the clipboard.
    // False when the worker was still busy after WORKER_STOP_LIMIT (said on stderr): its thread
    // runs on, so the caller must end the process.
    [[nodiscard]] bool shut_down();
};

}  // namespace dictate
