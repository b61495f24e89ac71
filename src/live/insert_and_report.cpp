#include "live/insert_and_report.h"

#include "base/utf8.h"
#include "context/insert_method.h"
#include "core/insertion.h"
#include "live/clipboard_guard.h"
#include "live/transcript_report.h"

namespace voice_live {

namespace {

using platform::ClipboardError;
using voice_context::SecureFieldStatus;

double millis(std::chrono::nanoseconds d) { return std::chrono::duration<double, std::milli>(d).count(); }

std::string refusal_word() { return voice_core::debug_string(voice_core::RefusalReason::SecureField); }

std::string clipboard_failed(const std::string& message) {
    return voice_core::InsertionError{voice_core::InsertionError::ClipboardFailed{message}}.debug_string();
}

void print_timing(const InsertContext& ctx, const StageTimes& times, std::chrono::nanoseconds insertion) {
    if (ctx.verbose) {
        std::fprintf(ctx.out, "  -- capture %.1f ms | asr %.1f ms | normalize %.1f ms | insert %.1f ms | audio %.1f ms\n",
                     millis(times.capture), millis(times.recognition), millis(times.normalization),
                     millis(insertion), millis(times.audio));
    }
    std::fprintf(ctx.out, "  speech-end-to-text: %.1f ms (asr %.1f ms + normalize %.1f ms + insert %.1f ms)",
                 millis(times.recognition + times.normalization + insertion), millis(times.recognition),
                 millis(times.normalization), millis(insertion));
    if (times.early_audio) {
        std::fprintf(ctx.out, " -- %.1f s of %.1f s audio recognised before release", millis(*times.early_audio) / 1000.0,
                     millis(times.audio) / 1000.0);
    }
    std::fprintf(ctx.out, "\n");
    std::fprintf(ctx.out, "\n");
    std::fflush(ctx.out);
}

// The transcript's report, the outcome line and the timing lines: the end of every insertion that
// got as far as an outcome.
void report_outcome(const InsertContext& ctx, std::string_view text, const StageTimes& times,
                    std::chrono::nanoseconds insertion, const std::string& outcome) {
    report_transcript(text, ctx.out);
    std::fprintf(ctx.out, "%s\n", outcome.c_str());
    print_timing(ctx, times, insertion);
}

// The secure-field answer for whatever has focus at this moment, that application's kind, and how
// text gets into it.
struct FocusAnswer {
    SecureFieldStatus status = SecureFieldStatus::Unknown;
    voice_context::AppKind kind = voice_context::AppKind::Other;
    voice_context::InsertMethod method = voice_context::InsertMethod::PasteControlV;
};

FocusAnswer ask_focus(const InsertContext& ctx) {
    if (!ctx.provider) return {};
    // Never a snapshot from before: the chord and the refusal must fit the application that
    // receives the keystroke.
    const voice_context::FocusNow now = ctx.provider->focus_now();
    return {now.status, now.kind, voice_context::insert_method_for(now.kind, now.app_id, now.app_instance)};
}

platform::PasteChord chord_for(voice_context::InsertMethod method) {
    return method == voice_context::InsertMethod::PasteControlShiftV ? platform::PasteChord::ControlShiftV
                                                                     : platform::PasteChord::ControlV;
}

std::string live_count_debug(platform::Pasteboard& pasteboard) {
    auto live = pasteboard.change_count();
    if (live) return "Ok(" + std::to_string(*live) + ")";
    return "Err(" + live.error().debug_string() + ")";
}

void print_restore_problem(std::FILE* err, const platform::ClipboardResult<RestoreOutcome>& outcome) {
    if (!outcome) {
        std::fprintf(err, "[clipboard restore failed: %s -- your previous clipboard contents were not restored]\n",
                     outcome.error().display().c_str());
    } else if (outcome->kind == RestoreOutcome::Kind::ChangedSince) {
        std::fprintf(err,
                     "[clipboard restore skipped -- something else wrote to the clipboard first (expected "
                     "changeCount %lld, found %lld); your previous clipboard contents were not restored]\n",
                     static_cast<long long>(outcome->expected), static_cast<long long>(outcome->found));
    }
    std::fflush(err);
}

// Writes the transcript over the clipboard whose contents `borrowed` saved for the user (a pending
// restore's snapshot while the clipboard still holds our earlier text, or a fresh one). The armed
// guard that puts the user's contents back; nothing is pending any more once the write succeeded.
platform::ClipboardResult<ClipboardGuard> write_over(const InsertContext& ctx, PendingRestore::Borrowed borrowed,
                                                     std::string_view text) {
    auto written = ctx.pasteboard->write_text(text);
    if (!written) {
        if (borrowed.displaced) ctx.pending->put_back(std::move(*borrowed.displaced));
        return quillet::Unexpected(std::move(written).error());
    }
    return ClipboardGuard{std::move(borrowed.snapshot), *written, true};
}

// A borrowed clipboard that was not written after all: a restore it displaced is pending again.
void give_back(const InsertContext& ctx, PendingRestore::Borrowed borrowed) {
    if (borrowed.displaced) ctx.pending->put_back(std::move(*borrowed.displaced));
}

// The scheduled restore of the guard `ticket` names, unless a later insertion took it over. A paste
// the focused application never fetched is said to have possibly missed, when the old contents
// are put back regardless.
void restore_if_still_pending(const std::weak_ptr<platform::Pasteboard>& board, PendingRestore& pending,
                              std::uint64_t ticket, std::FILE* err, std::chrono::milliseconds bound,
                              platform::FetchOutcome fetch) {
    auto held = pending.take(ticket);
    auto pasteboard = board.lock();
    if (!held || !pasteboard) return;
    auto outcome = ClipboardGuard::restore_now(std::move(held->guard), *pasteboard);
    if (held->quiet) return;
    bool put_back = !outcome || outcome->kind == RestoreOutcome::Kind::Restored ||
                    outcome->kind == RestoreOutcome::Kind::Cleared;
    if (fetch == platform::FetchOutcome::NotFetched && put_back) {
        std::fprintf(err,
                     "[clipboard: the focused application did not fetch the transcript within %g s -- putting your "
                     "previous clipboard back anyway; the paste may have missed]\n",
                     std::chrono::duration<double>(bound).count());
    }
    print_restore_problem(err, outcome);
}

// Inserting by typing, instead of through the clipboard.

// Why the clipboard was left alone, in the words of the report lines.
const char* clipboard_left_alone_because(TypingReason reason) {
    switch (reason) {
        case TypingReason::Chosen:
            return "insertion by typing leaves the clipboard alone";
        case TypingReason::ClipboardNotWhole:
            return "the clipboard holds more than can be saved and put back, so it was left alone";
        case TypingReason::NoPasteKey:
            return "this application has no key that pastes the clipboard";
    }
    return "";
}

// The refusal message for a field of unknown status when the transcript may not be staged.
std::string unknown_field_clipboard_left_alone(TypingReason reason) {
    return std::string("nothing was typed, and ") + clipboard_left_alone_because(reason) +
           " -- the transcript is only on the console";
}

// The session's only way in (keys through the desktop) is closed: the reason once, and the
// transcript left where the user can take it.
void leave_for_the_user(const InsertContext& ctx, std::string_view text, const StageTimes& times,
                        std::chrono::steady_clock::time_point start, const std::string& why) {
    if (*ctx.keys_refusal != why) {
        *ctx.keys_refusal = why;
        std::fprintf(ctx.err, "[the text cannot be typed: %s -- until that changes, each transcript is left for you "
                              "to paste]\n", why.c_str());
        std::fflush(ctx.err);
    }
    std::string outcome = "  [not typed -- the transcript is only on the console]";
    // Insertion by typing was chosen to leave the clipboard alone: then only the window is used.
    auto written = ctx.pasteboard && !ctx.type_instead
                       ? ctx.pasteboard->write_text(text)
                       : platform::ClipboardResult<std::int64_t>(quillet::Unexpected(platform::unsupported("no clipboard")));
    if (written) {
        // Its previous contents are given up: the transcript must stay until the user pastes it.
        ctx.pending->take_any();
        outcome = "  [not typed -- the transcript is on the clipboard for you to paste]";
    } else if (ctx.transcript_window && ctx.transcript_window->show(text)) {
        outcome = "  [not typed -- the transcript is shown in a window for you to copy]";
    }
    report_outcome(ctx, text, times, ctx.clock() - start, outcome);
}

}  // namespace

void type_and_report(const InsertContext& ctx, std::string_view text, const StageTimes& times,
                     std::chrono::steady_clock::time_point start, TypingReason reason) {
    if (reason == TypingReason::ClipboardNotWhole) {
        // Reading the clipboard may have taken its whole time budget; a keystroke must never
        // reach a password field the focus moved to meanwhile. (Typing by choice, or into a
        // terminal without a paste key, follows the focus answer of a moment ago.)
        if (ask_focus(ctx).status == SecureFieldStatus::Secure) {
            report_outcome(ctx, text, times, ctx.clock() - start,
                           "  [insertion refused: " + refusal_word() +
                               " -- the focus moved to a known secure field before typing; nothing was typed and "
                               "the clipboard was left alone]");
            return;
        }
    }
    auto typed = ctx.typer ? ctx.typer->type_text(text)
                           : quillet::Result<platform::TypedText>(quillet::fail("no typing backend"));
    if (!typed && reason == TypingReason::Chosen && ctx.session_types_only)
        return leave_for_the_user(ctx, text, times, start, typed.error().chain());
    if (typed) ctx.keys_refusal->clear();
    if (!typed) {
        std::string message = "typing failed: " + typed.error().chain();
        if (reason == TypingReason::ClipboardNotWhole) message += std::string(" -- ") + clipboard_left_alone_because(reason);
        std::fprintf(ctx.err, "[insertion failed: %s]\n",
                     voice_core::InsertionError{voice_core::InsertionError::TypingFailed{message}}.debug_string().c_str());
        std::fflush(ctx.err);
        report_transcript(text, ctx.out);
        return;
    }
    if (!typed->notice.empty()) {
        std::fprintf(ctx.err, "  [typing: %s]\n", typed->notice.c_str());
        std::fflush(ctx.err);
    }
    report_outcome(ctx, text, times, ctx.clock() - start,
                   reason == TypingReason::Chosen
                       ? std::string("  [typed]")
                       : "  [typed (" + std::string(clipboard_left_alone_because(reason)) + ")]");
}

platform::PasteChord paste_chord_for(voice_context::AppKind kind) {
    return kind == voice_context::AppKind::Terminal ? platform::PasteChord::ControlShiftV
                                                    : platform::PasteChord::ControlV;
}

namespace {

// What a step that waits for the clipboard needs afterwards. The clipboard itself is held weakly:
// its pending reads hold the step, and a clipboard closed meanwhile ends the insertion.
struct Later {
    InsertContext ctx;
    std::weak_ptr<platform::Pasteboard> board;

    explicit Later(const InsertContext& c) : ctx(c), board(c.pasteboard) { ctx.pasteboard.reset(); }
    std::optional<InsertContext> resume() const {
        auto pasteboard = board.lock();
        if (!pasteboard) return std::nullopt;
        InsertContext c = ctx;
        c.pasteboard = std::move(pasteboard);
        return c;
    }
};

// For a report made after a wait: everything but the clipboard, which the wait's own callbacks
// must not keep alive.
InsertContext for_report(const InsertContext& ctx) {
    InsertContext c = ctx;
    c.pasteboard.reset();
    return c;
}

const char* const CLIPBOARD_CLOSED = "the clipboard was closed before its contents could be read";

void stage_borrowed(const InsertContext& ctx, std::string_view text,
                    platform::ClipboardResult<PendingRestore::Borrowed> borrowed,
                    const std::function<void(std::string)>& message) {
    if (!borrowed) {
        return message("nothing was typed, and staging it to the clipboard also failed: " + borrowed.error().display());
    }
    if (!borrowed->snapshot.complete) {
        give_back(ctx, std::move(*borrowed));
        return message(unknown_field_clipboard_left_alone(TypingReason::ClipboardNotWhole));
    }
    auto guard = write_over(ctx, std::move(*borrowed), text);
    if (!guard) {
        return message("nothing was typed, and staging it to the clipboard also failed: " + guard.error().display());
    }
    auto delay = ctx.staging_delay;
    auto ticket = ctx.pending->hold(std::move(*guard), /*quiet=*/true);
    ctx.pasteboard->schedule(delay, [board = std::weak_ptr(ctx.pasteboard), pending = ctx.pending, ticket, delay] {
        restore_if_still_pending(board, *pending, ticket, nullptr, delay, platform::FetchOutcome::Fetched);
    });
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(delay).count();
    message("nothing was typed or auto-pasted, but the transcript was copied to the clipboard for you to paste "
            "manually -- it will be cleared automatically in " +
            std::to_string(seconds) +
            "s if you don't paste it first (or if you copy something else, whichever comes first)");
}

// The clipboard path once the user's contents are borrowed: write the transcript, check the focus
// once more, paste, and leave the restore to the main loop.
void paste_borrowed(const InsertContext& ctx, const std::string& text, const StageTimes& times,
                    std::chrono::steady_clock::time_point start,
                    platform::ClipboardResult<PendingRestore::Borrowed> borrowed, const std::function<void()>& finished) {
    auto& pasteboard = *ctx.pasteboard;
    if (borrowed && !borrowed->snapshot.complete && ctx.auto_paste) {
        give_back(ctx, std::move(*borrowed));
        type_and_report(ctx, text, times, start, TypingReason::ClipboardNotWhole);
        return finished();
    }
    auto written = borrowed ? write_over(ctx, std::move(*borrowed), text)
                            : platform::ClipboardResult<ClipboardGuard>(quillet::Unexpected(borrowed.error()));
    if (!written) {
        std::fprintf(ctx.err, "[insertion failed: %s]\n", clipboard_failed(written.error().display()).c_str());
        std::fflush(ctx.err);
        report_transcript(text, ctx.out);
        return finished();
    }
    ClipboardGuard guard = std::move(*written);

    if (ctx.verbose) {
        std::fprintf(ctx.err,
                     "  [clipboard: staged %zu byte(s) (previous snapshot %zu item(s) at changeCount %lld, "
                     "empty=%s), changeCount now %lld, armed=%s, live changeCount %s]\n",
                     text.size(), guard.snapshot.items.size(), static_cast<long long>(guard.snapshot.change_count),
                     guard.snapshot.items.empty() ? "true" : "false",
                     static_cast<long long>(guard.expected_change_count), guard.armed ? "true" : "false",
                     live_count_debug(pasteboard).c_str());
        std::fflush(ctx.err);
    }

    std::string suffix;
    if (!ctx.auto_paste) {
        // The transcript stays on the clipboard; the previous contents are given up.
        guard.disarm();
    } else {
        // Focus may have moved since the first answer. A keystroke must never reach a password
        // field, so ask again right before it, and type only where the field is known to be safe.
        auto now = ask_focus(ctx);
        if (now.status == SecureFieldStatus::Unknown) {
            // The transcript goes back to being staged, as for a field unknown from the start: the
            // previous contents first, so that the staging saves and later restores them.
            print_restore_problem(ctx.err, ClipboardGuard::restore_now(std::move(guard), pasteboard));
            auto insertion = ctx.clock() - start;
            return stage_unknown_secure_field_clipboard(
                ctx, text, [ctx = for_report(ctx), text, times, insertion, finished](const std::string& message) {
                    report_outcome(ctx, text, times, insertion,
                                   "  [insertion refused: " + refusal_word() +
                                       " (could not confirm the field that has focus now is safe, right before the "
                                       "paste) -- " +
                                       message + "]");
                    finished();
                });
        }
        if (now.status == SecureFieldStatus::Secure) {
            print_restore_problem(ctx.err, ClipboardGuard::restore_now(std::move(guard), pasteboard));
            report_outcome(ctx, text, times, ctx.clock() - start,
                           "  [insertion refused: " + refusal_word() +
                               " -- the focus moved to a known secure field before the paste; nothing was typed "
                               "and your previous clipboard contents were put back]");
            return finished();
        }
        auto chord = chord_for(now.method);
        auto label = std::string(platform::paste_chord_label(chord));
        auto pasted = ctx.keystroke ? ctx.keystroke->paste(chord)
                                    : quillet::Result<void>(quillet::fail("no keystroke backend"));
        if (!pasted) {
            guard.disarm();
            std::fprintf(ctx.err, "[insertion failed: %s]\n",
                         clipboard_failed("clipboard set successfully, but the synthesized " + label +
                                          " paste failed: " + pasted.error().chain() +
                                          " -- the transcript remains on the clipboard for you to paste manually")
                             .c_str());
            std::fflush(ctx.err);
            report_transcript(text, ctx.out);
            return finished();
        }
        // The previous contents come back from the event loop once the application has fetched the
        // transcript; until then this process keeps answering its requests.
        auto ticket = ctx.pending->hold(std::move(guard), /*quiet=*/false);
        pasteboard.schedule_after_fetch(
            kPasteRestoreDelay, ctx.paste_fetch_bound,
            [board = std::weak_ptr(ctx.pasteboard), pending = ctx.pending, ticket, err = ctx.err,
             bound = ctx.paste_fetch_bound](platform::FetchOutcome fetch) {
                restore_if_still_pending(board, *pending, ticket, err, bound, fetch);
            });
        suffix = " + pasted (" + label + ")";
    }

    report_outcome(ctx, text, times, ctx.clock() - start, "  [copied to clipboard" + suffix + "]");
    finished();
}

}  // namespace

void stage_unknown_secure_field_clipboard(const InsertContext& ctx, std::string text,
                                          std::function<void(const std::string& message)> message) {
    Later later(ctx);
    ctx.pending->borrow_then(
        *ctx.pasteboard, [later, text = std::move(text), message = std::move(message)](
                             platform::ClipboardResult<PendingRestore::Borrowed> borrowed) {
            auto resumed = later.resume();
            if (!resumed) {
                return message(std::string("nothing was typed, and staging it to the clipboard also failed: ") +
                               CLIPBOARD_CLOSED);
            }
            stage_borrowed(*resumed, text, std::move(borrowed), message);
        });
}

void insert_and_report(const InsertContext& ctx, std::string_view text_view, const StageTimes& times,
                       std::function<void()> finished) {
    if (!finished) finished = [] {};
    if (quillet::utf8::trim(text_view).empty()) {
        std::fprintf(ctx.out, "[nothing heard -- clipboard untouched]\n");
        std::fflush(ctx.out);
        return finished();
    }
    std::string text(text_view);

    auto start = ctx.clock();
    auto focus = ask_focus(ctx);

    if (focus.status == SecureFieldStatus::Secure) {
        report_outcome(ctx, text, times, ctx.clock() - start,
                       "  [insertion refused: " + refusal_word() +
                           " -- nothing was typed or copied to the clipboard (this is a known secure field)]");
        return finished();
    }

    if (focus.status == SecureFieldStatus::Unknown) {
        auto insertion = ctx.clock() - start;
        auto report = [ctx = for_report(ctx), text, times, insertion, finished](const std::string& message) {
            report_outcome(ctx, text, times, insertion,
                           "  [insertion refused: " + refusal_word() + " (could not confirm this field is safe) -- " +
                               message + "]");
            finished();
        };
        if (ctx.type_instead) return report(unknown_field_clipboard_left_alone(TypingReason::Chosen));
        return stage_unknown_secure_field_clipboard(ctx, text, report);
    }

    if (ctx.type_instead || ctx.session_types_only) {
        type_and_report(ctx, text, times, start, TypingReason::Chosen);
        return finished();
    }
    if (ctx.auto_paste && focus.method == voice_context::InsertMethod::Type) {
        type_and_report(ctx, text, times, start, TypingReason::NoPasteKey);
        return finished();
    }

    // Reading the clipboard waits for its owner; the main loop goes on meanwhile.
    Later later(ctx);
    ctx.pending->borrow_then(*ctx.pasteboard, [later, text, times, start, finished](
                                                  platform::ClipboardResult<PendingRestore::Borrowed> borrowed) {
        auto resumed = later.resume();
        if (!resumed) {
            std::fprintf(later.ctx.err, "[insertion failed: %s]\n", clipboard_failed(CLIPBOARD_CLOSED).c_str());
            std::fflush(later.ctx.err);
            report_transcript(text, later.ctx.out);
            return finished();
        }
        paste_borrowed(*resumed, text, times, start, std::move(borrowed), finished);
    });
}

void restore_pending_now(const InsertContext& ctx) {
    auto held = ctx.pending->take_any();
    if (!held || !ctx.pasteboard) return;
    auto outcome = ClipboardGuard::restore_now(std::move(held->guard), *ctx.pasteboard);
    if (!held->quiet) print_restore_problem(ctx.err, outcome);
}

}  // namespace voice_live
