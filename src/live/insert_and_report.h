// Puts a finished transcript where the user was typing: through the clipboard, optionally with a
// synthesized paste, and with the user's previous clipboard put back once the paste has fetched
// the transcript. Refuses
// password fields, and only stages the text on the clipboard (for a limited time) when it cannot
// tell whether the field is one. Every outcome is reported on the console in fixed words.
#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "context/context_provider.h"
#include "live/pending_restore.h"
#include "platform/paste_keystroke.h"
#include "platform/pasteboard.h"
#include "platform/text_typer.h"
#include "platform/transcript_window.h"

namespace voice_live {

// How long the previous clipboard waits after a paste at least before it comes back.
inline constexpr std::chrono::milliseconds kPasteRestoreDelay{150};
// How long it waits at most for the focused application to fetch the transcript.
inline constexpr std::chrono::milliseconds kPasteFetchBound{1000};
// How long a transcript staged for a field of unknown status stays on the clipboard.
inline constexpr std::chrono::milliseconds kStagingRestoreDelay{45'000};

struct InsertContext {
    std::shared_ptr<voice_context::ContextProvider> provider;
    std::shared_ptr<platform::Pasteboard> pasteboard;
    std::shared_ptr<platform::PasteKeystroke> keystroke;
    // The restore still to come; shared by every insertion through this clipboard.
    std::shared_ptr<PendingRestore> pending = std::make_shared<PendingRestore>();
    bool auto_paste = true;
    bool verbose = false;
    // Typing by synthesized keys, for when the clipboard must not be borrowed: always when
    // `type_instead` is on (the clipboard is then never touched), and when pasting while the
    // clipboard holds more than a snapshot can keep.
    std::shared_ptr<platform::TextTyper> typer;
    bool type_instead = false;
    // Set by the session's backends when pasting cannot work there (keys reach native windows but
    // their clipboard is out of reach): typed whatever the user chose. Where the keys are refused
    // (the desktop's consent), the transcript is left on the clipboard if it can be reached.
    bool session_types_only = false;
    // Why keys could not be sent, as last told the user: the reason is said once, not per utterance.
    std::shared_ptr<std::string> keys_refusal = std::make_shared<std::string>();
    // Where a transcript goes that the desktop refused to let us type and whose clipboard is out of
    // reach; none: only the console report. Only then: a window shown takes the focus on some
    // desktops, which is no loss while nothing can be typed anyway.
    std::shared_ptr<platform::TranscriptWindow> transcript_window;

    // Where the report goes (standard output and standard error unless a test redirects them).
    std::FILE* out = stdout;
    std::FILE* err = stderr;
    // Test seams: the staging restore delay, the bound on the paste's fetch and the insertion clock.
    std::chrono::milliseconds staging_delay = kStagingRestoreDelay;
    std::chrono::milliseconds paste_fetch_bound = kPasteFetchBound;
    std::function<std::chrono::steady_clock::time_point()> clock = [] { return std::chrono::steady_clock::now(); };
};

// The durations the worker measured before the transcript arrived.
struct StageTimes {
    std::chrono::nanoseconds capture{0};
    std::chrono::nanoseconds recognition{0};
    std::chrono::nanoseconds normalization{0};
    std::chrono::nanoseconds audio{0};  // how much audio was recorded
    // When recognised while speaking: how much of the audio was recognised before the release.
    std::optional<std::chrono::nanoseconds> early_audio{};
};

// Control+V, or Control+Shift+V for a terminal (where Control+V types a literal ^V).
platform::PasteChord paste_chord_for(voice_context::AppKind kind);

// Copies the transcript for a field of unknown status and schedules the previous contents to come
// back after `ctx.staging_delay`, from the owner thread's event loop. `message` gets the text for
// the refusal line, once the clipboard has been read (at once, or later from the main loop).
void stage_unknown_secure_field_clipboard(const InsertContext& ctx, std::string text,
                                          std::function<void(const std::string& message)> message);

// Why a transcript is typed rather than pasted.
enum class TypingReason {
    Chosen,             // the user chose insertion by typing
    ClipboardNotWhole,  // the clipboard holds more than can be saved and put back
    NoPasteKey,         // the focused application (a terminal such as xterm) has no key that pastes it
};

// Types the transcript into the focused field (known not to be secure) and reports it; the
// clipboard is never touched. `start` is when the insertion clock started.
void type_and_report(const InsertContext& ctx, std::string_view text, const StageTimes& times,
                     std::chrono::steady_clock::time_point start, TypingReason reason);

// Runs on the pasteboard's owner thread and never waits there: reading the user's clipboard (which
// on X11 asks the application that owns it) goes on from the main loop, and `finished` is called
// once everything up to the report lines is done (before returning when nothing had to be read).
// Insertions must not overlap: start the next one only after `finished`. After the paste keystroke
// the previous contents come back from the event loop once the focused application has fetched
// the transcript (at least kPasteRestoreDelay, at most `ctx.paste_fetch_bound` after the
// keystroke), and the restore's own outcome lines are printed then.
//
// Beyond the clipboard's own rules: no keystroke and no write of the transcript ever happen while
// a password field has focus. Focus is asked again right before the keystroke; if it moved to a
// password field, nothing is pasted and the previous contents are put back at once.
//
// The clipboard is never borrowed when its previous contents could not come back whole: when a
// snapshot is incomplete the transcript is typed instead (or, for a field of unknown status, only
// reported), and the clipboard is left as it was.
void insert_and_report(const InsertContext& ctx, std::string_view text, const StageTimes& times,
                       std::function<void()> finished = {});

// Puts the user's clipboard back at once if a restore is still to come, reporting as that restore
// would. For the end of the program: what this process offers on the clipboard goes with it.
void restore_pending_now(const InsertContext& ctx);

}  // namespace voice_live
