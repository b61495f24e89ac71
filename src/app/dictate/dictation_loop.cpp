#include "app/dictate/dictation_loop.h"

#include <iostream>

#include "app/dictate/recognition_backlog.h"
#include "app/dictate/worker_message_handling.h"
#include "platform/insertion_backends.h"
#include "platform/main_loop.h"
#include "platform/session_choice.h"
#include "platform/transcript_window.h"

namespace dictate {

// The clipboard and the paste keystroke for insertion; both live on this thread's main loop.
quillet::Result<voice_live::InsertContext> insertion_context(std::shared_ptr<voice_context::ContextProvider> provider,
                                                             bool auto_paste, bool verbose) {
    auto session = platform::choose_session(platform::SessionHints::from_environment());
    if (!session) return quillet::fail(session.error());
    // Typing is wanted even when pasting: a clipboard too large to save and put back is left alone.
    auto backends = platform::open_insertion_backends(*session);
    if (!backends) return quillet::fail(backends.error());
    voice_live::InsertContext ctx;
    ctx.provider = std::move(provider);
    ctx.pasteboard = std::move(backends->pasteboard);
    ctx.keystroke = std::move(backends->keystroke);
    ctx.typer = std::move(backends->typer);
    ctx.session_types_only = backends->type_instead;
    // Where only typing reaches the windows, a transcript the desktop refuses to let us type must
    // still reach the user.
    if (ctx.session_types_only) {
        if (auto window = platform::open_transcript_window()) ctx.transcript_window = *window;
    }
    ctx.auto_paste = auto_paste;
    ctx.verbose = verbose;
    return ctx;
}

quillet::Result<void> DictationLoop::handle_hold(const voice_live::HoldEvent& event) {
    switch (hold_action(event, mode, recording)) {
        case HoldAction::Nothing:
            break;
        case HoldAction::StartUtterance:
            if (worker.backlog && worker.backlog->full()) {
                // Never record what could not be recognised in reasonable time; say so instead
                // of letting the user speak into nothing.
                cues->refused();
                std::cerr << backlog_full_line(worker.backlog->utterances(), worker.backlog->samples()) << "\n"
                          << std::flush;
                break;
            }
            cues->press();
            (void)worker.send(ToWorker::Start);  // a dead worker is noticed at the end of the tick
            recording = true;
            break;
        case HoldAction::StopUtterance:
            cues->release();
            (void)worker.send(ToWorker::Stop);
            ++waiting;
            indicator->show_transcribing();
            if (set_status) set_status(StatusState::Transcribing);
            recording = false;
            break;
        case HoldAction::CancelUtterance:
            (void)worker.send(ToWorker::Cancel);
            indicator->hide();
            if (set_status) set_status(StatusState::Idle);
            if (verbose) std::cout << "[cancelled: " << std::get<voice_live::Cancelled>(event).reason << "]\n";
            recording = false;
            break;
        case HoldAction::Rearm:
            std::cerr << "[the OS stopped delivering hold-key events -- re-arming]\n";
            if (auto ok = tap.rearm(); !ok) {
                return quillet::fail(quillet::Error("re-arming the hold key").caused_by(std::move(ok).error()));
            }
            break;
    }
    return {};
}

quillet::Result<void> DictationLoop::handle_pending_holds(bool armed) {
    for (const auto& event : tap.drain()) {
        if (!armed && !std::holds_alternative<voice_live::TapDisabled>(event)) continue;
        if (auto ok = handle_hold(event); !ok) return ok;
    }
    return {};
}

void DictationLoop::handle_pending_messages() {
    for (auto& message : worker.from_worker->drain()) answers.push_back(std::move(message));
    while (!answers.empty() && !*inserting) {
        FromWorker message = std::move(answers.front());
        answers.pop_front();
        if (answers_utterance(message) && waiting > 0) --waiting;
        handle_worker_message(
            message, *indicator, set_status,
            [&](const Transcript& t) {
                *inserting = true;
                voice_live::insert_and_report(insert, t.text,
                                              {t.capture, t.recognition, t.normalization, t.audio, t.early_audio},
                                              [flag = inserting] { *flag = false; });
            },
            std::cout, std::cerr, InFlight{recording, waiting});
    }
    std::cout.flush();
}

quillet::Result<void> DictationLoop::check_worker() const {
    if (worker.finished()) return quillet::fail(quillet::Error("the dictate worker thread exited unexpectedly"));
    return {};
}

void DictationLoop::run_slice() {
    platform::run_main_loop_slice(TICK, [this] {
        return !tap.events().empty() || !worker.from_worker->empty() || (!answers.empty() && !*inserting);
    });
}

quillet::Result<void> DictationLoop::tick() {
    run_slice();
    if (auto ok = handle_pending_holds(); !ok) return ok;
    handle_pending_messages();
    indicator->tick(level->load());
    return check_worker();
}

bool DictationLoop::shut_down() {
    const bool stopped = worker.stop_within(WORKER_STOP_LIMIT);
    if (!stopped) std::cerr << WORKER_STILL_BUSY << "\n" << std::flush;
    indicator->hide();
    // A restore still waiting for its moment happens now: once the clipboard is closed, nothing we
    // offered is ours to put back.
    voice_live::restore_pending_now(insert);
    insert.pasteboard.reset();
    return stopped;
}

}  // namespace dictate
