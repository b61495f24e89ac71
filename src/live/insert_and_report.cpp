#include "live/insert_and_report.h"

#include <thread>

#include "base/thread.h"
#include "base/utf8.h"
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
        std::fprintf(ctx.out, "  -- capture %.1f ms | asr %.1f ms | normalize %.1f ms | insert %.1f ms\n",
                     millis(times.capture), millis(times.recognition), millis(times.normalization),
                     millis(insertion));
    }
    std::fprintf(ctx.out, "  speech-end-to-text: %.1f ms (asr %.1f ms + normalize %.1f ms + insert %.1f ms)\n",
                 millis(times.recognition + times.normalization + insertion), millis(times.recognition),
                 millis(times.normalization), millis(insertion));
    std::fprintf(ctx.out, "\n");
    std::fflush(ctx.out);
}

// The secure-field answer for whatever has focus now, and that application's kind.
struct FocusAnswer {
    SecureFieldStatus status = SecureFieldStatus::Unknown;
    voice_context::AppKind kind = voice_context::AppKind::Other;
};

FocusAnswer ask_focus(const InsertContext& ctx) {
    if (!ctx.provider) return {};
    auto capture = ctx.provider->capture();
    // The cached snapshot is the one the previous refresh produced; its application is the best
    // guess at the kind that is available without waiting for another read.
    auto kind = capture.cached.app_name ? capture.cached.app_kind : voice_context::AppKind::Other;
    return {std::move(capture).wait_secure_field_status(), kind};
}

std::string live_count_debug(platform::Pasteboard& pasteboard) {
    auto live = pasteboard.change_count();
    if (live) return "Ok(" + std::to_string(*live) + ")";
    return "Err(" + live.error().debug_string() + ")";
}

void print_restore_problem(const InsertContext& ctx, const platform::ClipboardResult<RestoreOutcome>& outcome) {
    if (!outcome) {
        std::fprintf(ctx.err, "[clipboard restore failed: %s -- your previous clipboard contents were not restored]\n",
                     outcome.error().display().c_str());
    } else if (outcome->kind == RestoreOutcome::Kind::ChangedSince) {
        std::fprintf(ctx.err,
                     "[clipboard restore skipped -- something else wrote to the clipboard first (expected "
                     "changeCount %lld, found %lld); your previous clipboard contents were not restored]\n",
                     static_cast<long long>(outcome->expected), static_cast<long long>(outcome->found));
    }
    std::fflush(ctx.err);
}

// Inserting by typing, instead of through the clipboard.

// Why the clipboard was left alone, in the words of the report lines.
const char* clipboard_left_alone_because(TypingReason reason) {
    switch (reason) {
        case TypingReason::Chosen:
            return "insertion by typing leaves the clipboard alone";
        case TypingReason::ClipboardNotWhole:
            return "the clipboard holds more than can be saved and put back, so it was left alone";
    }
    return "";
}

// The refusal message for a field of unknown status when the transcript may not be staged.
std::string unknown_field_clipboard_left_alone(TypingReason reason) {
    return std::string("nothing was typed, and ") + clipboard_left_alone_because(reason) +
           " -- the transcript is only on the console";
}

}  // namespace

void type_and_report(const InsertContext& ctx, std::string_view text, const StageTimes& times,
                     std::chrono::steady_clock::time_point start, TypingReason reason) {
    if (reason == TypingReason::ClipboardNotWhole) {
        // Reading the clipboard may have taken its whole time budget; a keystroke must never
        // reach a password field the focus moved to meanwhile.
        if (ask_focus(ctx).status == SecureFieldStatus::Secure) {
            auto insertion = ctx.clock() - start;
            report_transcript(text, ctx.out);
            std::fprintf(ctx.out,
                         "  [insertion refused: %s -- the focus moved to a known secure field before typing; "
                         "nothing was typed and the clipboard was left alone]\n",
                         refusal_word().c_str());
            print_timing(ctx, times, insertion);
            return;
        }
    }
    auto typed = ctx.typer ? ctx.typer->type_text(text)
                           : quillet::Result<platform::TypedText>(quillet::fail("no typing backend"));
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
    auto insertion = ctx.clock() - start;
    report_transcript(text, ctx.out);
    if (reason == TypingReason::ClipboardNotWhole) {
        std::fprintf(ctx.out, "  [typed (%s)]\n", clipboard_left_alone_because(reason));
    } else {
        std::fprintf(ctx.out, "  [typed]\n");
    }
    print_timing(ctx, times, insertion);
}

platform::PasteChord paste_chord_for(voice_context::AppKind kind) {
    return kind == voice_context::AppKind::Terminal ? platform::PasteChord::ControlShiftV
                                                    : platform::PasteChord::ControlV;
}

std::string stage_unknown_secure_field_clipboard(const InsertContext& ctx, std::string_view text) {
    auto& pasteboard = *ctx.pasteboard;
    auto snapshot = pasteboard.snapshot();
    if (!snapshot) {
        return "nothing was typed, and staging it to the clipboard also failed: " + snapshot.error().display();
    }
    if (!snapshot->complete) return unknown_field_clipboard_left_alone(TypingReason::ClipboardNotWhole);
    auto written = pasteboard.write_text(text);
    if (!written) {
        return "nothing was typed, and staging it to the clipboard also failed: " + written.error().display();
    }
    ClipboardGuard guard{std::move(*snapshot), *written, true};
    auto delay = ctx.staging_delay;
    // The thread only waits. The clipboard belongs to the owner thread (GTK's main thread on X11),
    // so the check and the restore are handed over to it; the outcome is reported nowhere. The
    // thread is never joined: it ends after handing over.
    std::thread waiter = quillet::spawn_thread([guard = std::move(guard), delay, pasteboard = ctx.pasteboard]() mutable {
        std::this_thread::sleep_for(delay);
        // This thread keeps its own reference until post_to_owner has returned: the owner thread
        // may run the task, and drop the task's reference, before the call is over.
        const std::shared_ptr<platform::Pasteboard> board = pasteboard;
        board->post_to_owner([guard = std::move(guard), pasteboard = std::move(pasteboard)]() mutable {
            (void)ClipboardGuard::restore_now(std::move(guard), *pasteboard);
        });
    });
    waiter.detach();
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(delay).count();
    return "nothing was typed or auto-pasted, but the transcript was copied to the clipboard for you to paste "
           "manually -- it will be cleared automatically in " +
           std::to_string(seconds) +
           "s if you don't paste it first (or if you copy something else, whichever comes first)";
}

void insert_and_report(const InsertContext& ctx, std::string_view text, const StageTimes& times) {
    if (quillet::utf8::trim(text).empty()) {
        std::fprintf(ctx.out, "[nothing heard -- clipboard untouched]\n");
        std::fflush(ctx.out);
        return;
    }

    auto start = ctx.clock();
    auto focus = ask_focus(ctx);

    if (focus.status == SecureFieldStatus::Secure) {
        auto insertion = ctx.clock() - start;
        report_transcript(text, ctx.out);
        std::fprintf(ctx.out,
                     "  [insertion refused: %s -- nothing was typed or copied to the clipboard (this is a known "
                     "secure field)]\n",
                     refusal_word().c_str());
        print_timing(ctx, times, insertion);
        return;
    }

    if (focus.status == SecureFieldStatus::Unknown) {
        auto insertion = ctx.clock() - start;
        report_transcript(text, ctx.out);
        auto message = ctx.type_instead ? unknown_field_clipboard_left_alone(TypingReason::Chosen)
                                        : stage_unknown_secure_field_clipboard(ctx, text);
        std::fprintf(ctx.out, "  [insertion refused: %s (could not confirm this field is safe) -- %s]\n",
                     refusal_word().c_str(), message.c_str());
        print_timing(ctx, times, insertion);
        return;
    }

    if (ctx.type_instead) {
        type_and_report(ctx, text, times, start, TypingReason::Chosen);
        return;
    }

    auto& pasteboard = *ctx.pasteboard;
    auto snapshot = pasteboard.snapshot();
    if (snapshot && !snapshot->complete && ctx.auto_paste) {
        type_and_report(ctx, text, times, start, TypingReason::ClipboardNotWhole);
        return;
    }
    auto written = snapshot ? pasteboard.write_text(text) : platform::ClipboardResult<std::int64_t>(0);
    if (!snapshot || !written) {
        const auto& error = !snapshot ? snapshot.error() : written.error();
        std::fprintf(ctx.err, "[insertion failed: %s]\n", clipboard_failed(error.display()).c_str());
        std::fflush(ctx.err);
        report_transcript(text, ctx.out);
        return;
    }
    ClipboardGuard guard{std::move(*snapshot), *written, true};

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
        // field, so ask again right before it.
        auto now = ask_focus(ctx);
        if (now.status == SecureFieldStatus::Secure) {
            print_restore_problem(ctx, ClipboardGuard::restore_now(std::move(guard), pasteboard));
            auto insertion = ctx.clock() - start;
            report_transcript(text, ctx.out);
            std::fprintf(ctx.out,
                         "  [insertion refused: %s -- the focus moved to a known secure field before the paste; "
                         "nothing was typed and your previous clipboard contents were put back]\n",
                         refusal_word().c_str());
            print_timing(ctx, times, insertion);
            return;
        }
        auto chord = paste_chord_for(now.kind);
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
            return;
        }
        print_restore_problem(ctx, ClipboardGuard::restore_after_delay(std::move(guard), kPasteRestoreDelay, pasteboard));
        suffix = " + pasted (" + label + ")";
    }

    auto insertion = ctx.clock() - start;
    report_transcript(text, ctx.out);
    std::fprintf(ctx.out, "  [copied to clipboard%s]\n", suffix.c_str());
    print_timing(ctx, times, insertion);
}

}  // namespace voice_live
