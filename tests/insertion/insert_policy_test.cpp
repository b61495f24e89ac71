// The insertion policy against the in-memory clipboard, keystroke and focus provider: every
// branch with its exact console output and what it did to the clipboard.
#include <gtest/gtest.h>

#include <pty.h>
#include <unistd.h>

#include <thread>

#include "insertion/fake_context_provider.h"
#include "insertion/memory_stream.h"
#include "live/clipboard_guard.h"
#include "live/insert_and_report.h"
#include "live/transcript_report.h"
#include "context/focus_context_provider.h"
#include "platform/fake/fake_focus_events.h"
#include "platform/fake/fake_focus_reader.h"
#include "platform/fake/fake_paste_keystroke.h"
#include "platform/fake/fake_pasteboard.h"
#include "platform/fake/fake_text_typer.h"
#include "platform/fake/fake_transcript_window.h"

namespace {

using namespace std::chrono_literals;
using insertion_test::FakeContextProvider;
using insertion_test::Focus;
using insertion_test::MemoryStream;
using platform::ClipboardError;
using platform::PasteboardItem;
using platform::PasteChord;
using voice_context::AppKind;

// The word count, the character count and the byte count in the expected strings below are derived
// from this text, so another text here means new numbers in kReported and in the verbose clipboard
// line. It is plain ASCII, which is why 13 characters are also 13 bytes.
const std::string kText = "hello big dog";  // 3 words, 13 chars
// The tests write to memory streams, not to a terminal, so the report shows the counts in place of
// the words. Where an insertion fails, this line is all that standard output gets: the timing line
// is left out.
const std::string kReported = "> [3 words, 13 chars]\n";
// capture 100 ms, asr 200 ms, normalize 1.5 ms, and a clock that moves 2.5 ms per reading.
const std::string kTiming = "  speech-end-to-text: 204.0 ms (asr 200.0 ms + normalize 1.5 ms + insert 2.5 ms)\n\n";
// Verbose mode puts its line before the usual timing line and does not replace it. The capture
// time appears here but is not part of the sum below it: 200.0 + 1.5 + 2.5 gives 204.0, without
// the 100.0 of capture.
const std::string kVerboseTiming =
    "  -- capture 100.0 ms | asr 200.0 ms | normalize 1.5 ms | insert 2.5 ms | audio 0.0 ms\n" + kTiming;

// Copies the characters as raw bytes without a terminating zero, so the item made from kText holds
// 13 bytes.
PasteboardItem item(std::string type, std::string bytes) {
    return {std::move(type), std::vector<std::uint8_t>(bytes.begin(), bytes.end())};
}

// One text item and one that is not text, so a restore that brought back the text alone would fail
// the comparison. The verbose line counts these two items as well. The hex escape ends at the P
// because P is not a hex digit; a digit or a letter from a to f in that place would be read as
// part of the escape.
const std::vector<PasteboardItem> kOld = {item("UTF8_STRING", "old text"), item("image/png", "\x89PNG....")};

// One run of the policy: first the situation, then what must come of it. The defaults describe a
// plain field in an ordinary application with auto-paste on, so a case sets just what differs.
// Expected values left alone mean no output, no clipboard operation, no key, no typed text and the
// old contents still in place.
struct Case {
    std::string name;
    std::string text = kText;
    // The answers to the questions about the focus, in order. A paste asks twice, once at the
    // start and once right before the key is sent, and a single entry has to serve for both.
    std::deque<Focus> focus = {Focus::Plain};
    AppKind kind = AppKind::Other;
    bool auto_paste = true;
    bool verbose = false;
    std::vector<PasteboardItem> before = kOld;
    // Errors to be returned by the fake clipboard, one switch per operation. They are separate so
    // that a write can succeed and the later restore still fail.
    std::optional<ClipboardError> fail_snapshot, fail_write, fail_restore;
    std::optional<std::string> fail_paste;
    bool copy_before_restore = false;  // another application copies before the paste's fetch
    // Chooses insertion by typing from the start. This differs from the fallback to typing, which
    // comes after a snapshot has shown that the clipboard cannot be saved whole.
    bool type_instead = false;
    std::vector<std::string> beyond_limits;  // types too large for a snapshot
    std::optional<std::string> fail_typing;
    std::string typing_notice;

    std::string out;
    std::string err;
    // Compared as a whole, so an extra, missing or reordered operation fails the case. An
    // operation that was tried and failed is listed too: the case whose write fails still expects
    // write_text here.
    std::vector<std::string> log;  // the clipboard operations done
    // The chords requested, including one whose sending failed, as the case of the failing paste
    // shows.
    std::vector<PasteChord> chords;
    // The texts that were typed. Unlike the chords, a text whose typing failed is not listed.
    std::vector<std::string> typed;
    // What the clipboard holds afterwards: the old contents, the transcript, or the other copy.
    enum class After { Old, Transcript, Other, Empty } after = After::Old;
};

// Builds the table for the big test below. The texts are written out in full because they are what
// the user reads, and a changed word or blank should be noticed here.
std::vector<Case> cases() {
    const std::string secure_refusal =
        "  [insertion refused: SecureField -- nothing was typed or copied to the clipboard (this is a known secure "
        "field)]\n";
    const std::string staged =
        "  [insertion refused: SecureField (could not confirm this field is safe) -- nothing was typed or "
        "auto-pasted, but the transcript was copied to the clipboard for you to paste manually -- it will be "
        "cleared automatically in 45s if you don't paste it first (or if you copy something else, whichever comes "
        "first)]\n";
    std::vector<Case> all;
    {
        Case c;
        c.name = "only white space";
        // White space counts as nothing heard. The policy stops before the transcript report, so
        // neither the counts nor the timing appear, and the empty log shows that not even a
        // snapshot was taken.
        c.text = "  \t \n";
        c.out = "[nothing heard -- clipboard untouched]\n";
        all.push_back(c);
    }
    {
        Case c;
        c.name = "password field";
        // A known password field ends the insertion before the clipboard is read or written, hence
        // no log. A refusal is a regular outcome, so it goes to standard output and the timing
        // line follows it.
        c.focus = {Focus::Password};
        c.out = kReported + secure_refusal + kTiming;
        all.push_back(c);
    }
    {
        Case c;
        c.name = "unknown field is staged";
        c.focus = {Focus::Unknown};
        c.out = kReported + staged + kTiming;
        // The old contents are saved first, then replaced, and their return is scheduled after a
        // fixed 45000 ms. No fetch is awaited as with a paste, because the user decides when to
        // paste.
        c.log = {"snapshot", "write_text", "schedule 45000"};
        // The test moves the clock just as far as the paste's bound, far less than 45 s, so the
        // transcript is still there when the clipboard is compared.
        c.after = Case::After::Transcript;
        all.push_back(c);
    }
    {
        Case c;
        c.name = "unknown field, snapshot fails";
        c.focus = {Focus::Unknown};
        // Without a snapshot the old contents could not be put back, so the policy does not go on
        // to write. The user still gets the refusal, now with the reason why the staging failed as
        // well.
        c.fail_snapshot = platform::read_failed("owner did not answer");
        c.out = kReported +
                "  [insertion refused: SecureField (could not confirm this field is safe) -- nothing was typed, and "
                "staging it to the clipboard also failed: clipboard read failed: owner did not answer]\n" +
                kTiming;
        c.log = {"snapshot"};
        all.push_back(c);
    }
    {
        Case c;
        c.name = "unknown field, write fails";
        c.focus = {Focus::Unknown};
        // The snapshot succeeded but the transcript never reached the clipboard, so there is
        // nothing to undo: no restore is scheduled and the old contents are expected as they were.
        c.fail_write = platform::write_failed("no owner window");
        c.out = kReported +
                "  [insertion refused: SecureField (could not confirm this field is safe) -- nothing was typed, and "
                "staging it to the clipboard also failed: clipboard write failed: no owner window]\n" +
                kTiming;
        c.log = {"snapshot", "write_text"};
        all.push_back(c);
    }
    {
        Case c;
        c.name = "paste and restore";
        c.out = kReported + "  [copied to clipboard + pasted (Ctrl+V)]\n" + kTiming;
        // The first three operations belong to the insertion itself, the last two to the restore
        // that comes due later. The restore reads the change count first, because it may put the
        // old contents back only while the clipboard still holds what the insertion wrote. The two
        // numbers are the shortest wait and the bound for the fetch, in milliseconds.
        c.log = {"snapshot", "write_text", "schedule_after_fetch 150 1000", "change_count", "restore"};
        c.chords = {PasteChord::ControlV};
        all.push_back(c);
    }
    {
        Case c;
        c.name = "terminal gets control shift v";
        // The kind of application decides the chord and nothing else here: the clipboard
        // operations are those of the case before.
        c.kind = AppKind::Terminal;
        c.out = kReported + "  [copied to clipboard + pasted (Ctrl+Shift+V)]\n" + kTiming;
        c.log = {"snapshot", "write_text", "schedule_after_fetch 150 1000", "change_count", "restore"};
        c.chords = {PasteChord::ControlShiftV};
        all.push_back(c);
    }
    {
        Case c;
        c.name = "empty clipboard comes back empty";
        c.before = {};
        c.out = kReported + "  [copied to clipboard + pasted (Ctrl+V)]\n" + kTiming;
        // With nothing saved there is nothing to write back, so the restore ends in clear where it
        // otherwise ends in restore. Leaving the transcript there would be wrong, since the user's
        // clipboard was empty.
        c.log = {"snapshot", "write_text", "schedule_after_fetch 150 1000", "change_count", "clear"};
        c.chords = {PasteChord::ControlV};
        c.after = Case::After::Empty;
        all.push_back(c);
    }
    {
        Case c;
        c.name = "copy before the restore is kept";
        // The count starts at 1, the transcript makes it 2 and the foreign copy makes it 3. The
        // restore expects 2, finds 3 and gives way.
        c.copy_before_restore = true;
        c.out = kReported + "  [copied to clipboard + pasted (Ctrl+V)]\n" + kTiming;
        c.err =
            "[clipboard restore skipped -- something else wrote to the clipboard first (expected changeCount 2, "
            "found 3); your previous clipboard contents were not restored]\n";
        // The log ends with the reading of the count: once it differs, nothing more is written and
        // the newer copy survives.
        c.log = {"snapshot", "write_text", "schedule_after_fetch 150 1000", "change_count"};
        c.chords = {PasteChord::ControlV};
        c.after = Case::After::Other;
        all.push_back(c);
    }
    {
        Case c;
        c.name = "restore fails";
        // The paste itself went well by the time this error occurs, so standard output reports
        // success and the lost clipboard is told on standard error alone. The transcript stays, as
        // nothing replaced it.
        c.fail_restore = platform::write_failed("owner window gone");
        c.out = kReported + "  [copied to clipboard + pasted (Ctrl+V)]\n" + kTiming;
        c.err =
            "[clipboard restore failed: clipboard write failed: owner window gone -- your previous clipboard "
            "contents were not restored]\n";
        c.log = {"snapshot", "write_text", "schedule_after_fetch 150 1000", "change_count", "restore"};
        c.chords = {PasteChord::ControlV};
        c.after = Case::After::Transcript;
        all.push_back(c);
    }
    {
        Case c;
        c.name = "auto-paste off leaves the transcript";
        c.auto_paste = false;
        c.out = kReported + "  [copied to clipboard]\n" + kTiming;
        // The snapshot is still taken, but no restore is scheduled: with auto-paste off the
        // transcript on the clipboard is the result the user wants to keep.
        c.log = {"snapshot", "write_text"};
        c.after = Case::After::Transcript;
        all.push_back(c);
    }
    {
        Case c;
        c.name = "snapshot fails";
        // In a plain field a failed snapshot is a failed insertion and goes to standard error. In
        // a field of unknown kind the same error is part of the refusal on standard output.
        c.fail_snapshot = platform::read_failed("owner did not answer within 1000 ms");
        c.out = kReported;
        c.err = "[insertion failed: ClipboardFailed(\"clipboard read failed: owner did not answer within 1000 ms\")]\n";
        c.log = {"snapshot"};
        all.push_back(c);
    }
    {
        Case c;
        c.name = "write fails";
        // The failed write is in the log, but no chord follows it: a paste now would insert
        // whatever the user had copied before.
        c.fail_write = platform::write_failed("could not take the selection");
        c.out = kReported;
        c.err = "[insertion failed: ClipboardFailed(\"clipboard write failed: could not take the selection\")]\n";
        c.log = {"snapshot", "write_text"};
        all.push_back(c);
    }
    {
        Case c;
        c.name = "paste fails";
        // The transcript is already on the clipboard when the key fails. No restore is scheduled,
        // because the message tells the user to paste by hand and a restore would take the text
        // away.
        c.fail_paste = "the X server has no XTEST extension";
        c.out = kReported;
        c.err =
            "[insertion failed: ClipboardFailed(\"clipboard set successfully, but the synthesized Ctrl+V paste "
            "failed: the X server has no XTEST extension -- the transcript remains on the clipboard for you to paste "
            "manually\")]\n";
        c.log = {"snapshot", "write_text"};
        c.chords = {PasteChord::ControlV};
        c.after = Case::After::Transcript;
        all.push_back(c);
    }
    {
        Case c;
        c.name = "focus moves to a password field before the paste";
        // The first answer lets the insertion write to the clipboard; the second, asked right
        // before the key, forbids the paste.
        c.focus = {Focus::Plain, Focus::Password};
        c.out = kReported +
                "  [insertion refused: SecureField -- the focus moved to a known secure field before the paste; "
                "nothing was typed and your previous clipboard contents were put back]\n" +
                kTiming;
        // The old contents go back at once, without a schedule, since no application is going to
        // fetch the transcript. The count is read first here too, so that a copy made in between
        // would not be overwritten.
        c.log = {"snapshot", "write_text", "change_count", "restore"};
        all.push_back(c);
    }
    {
        Case c;
        c.name = "focus can no longer be confirmed before the paste";
        // The second answer is neither plain nor a known password field, so the text may not be
        // pasted but may be staged for the user to paste.
        c.focus = {Focus::Plain, Focus::Unknown};
        c.out = kReported +
                "  [insertion refused: SecureField (could not confirm the field that has focus now is safe, right "
                "before the paste) -- nothing was typed or auto-pasted, but the transcript was copied to the clipboard "
                "for you to paste manually -- it will be cleared automatically in 45s if you don't paste it first (or "
                "if you copy something else, whichever comes first)]\n" +
                kTiming;
        // The previous contents go back first, so that the staging saves them (not the transcript).
        c.log = {"snapshot", "write_text", "change_count", "restore", "snapshot", "write_text", "schedule 45000"};
        c.after = Case::After::Transcript;
        all.push_back(c);
    }
    {
        Case c;
        c.name = "verbose";
        c.verbose = true;
        c.out = kReported + "  [copied to clipboard + pasted (Ctrl+V)]\n" + kVerboseTiming;
        // The numbers follow from the run: 13 bytes of kText, two items in kOld at count 1, and
        // count 2 after the transcript was written.
        c.err =
            "  [clipboard: staged 13 byte(s) (previous snapshot 2 item(s) at changeCount 1, empty=false), "
            "changeCount now 2, armed=true, live changeCount Ok(2)]\n";
        // The extra change_count between the write and the schedule is the reading that verbose
        // mode prints as the live count. The later one belongs to the restore, as in the case
        // without verbose.
        c.log = {"snapshot", "write_text", "change_count", "schedule_after_fetch 150 1000", "change_count", "restore"};
        c.chords = {PasteChord::ControlV};
        all.push_back(c);
    }
    {
        Case c;
        c.name = "verbose, unknown field";
        c.verbose = true;
        c.focus = {Focus::Unknown};
        c.out = kReported + staged + kVerboseTiming;
        // No extra reading of the count and nothing on standard error: the verbose clipboard line
        // belongs to the paste, and a staging adds just the longer timing.
        c.log = {"snapshot", "write_text", "schedule 45000"};
        c.after = Case::After::Transcript;
        all.push_back(c);
    }
    // The same reason is given for typing, for not staging and for a failed typing, so the three
    // messages share this text.
    const std::string left_alone = "the clipboard holds more than can be saved and put back, so it was left alone";
    {
        Case c;
        c.name = "clipboard too large to save: typed, clipboard untouched";
        // The image is part of kOld, and a snapshot that leaves it out could not put the old
        // contents back whole. The policy therefore stops after the snapshot and types the text,
        // which needs no clipboard.
        c.beyond_limits = {"image/png"};
        c.out = kReported + "  [typed (" + left_alone + ")]\n" + kTiming;
        c.log = {"snapshot"};
        c.typed = {kText};
        all.push_back(c);
    }
    {
        Case c;
        c.name = "clipboard too large to save, focus moves to a password field before typing";
        c.beyond_limits = {"image/png"};
        // Typing is preceded by a second question about the focus just as pasting is. Nothing has
        // to be put back here, since the clipboard was never written.
        c.focus = {Focus::Plain, Focus::Password};
        c.out = kReported +
                "  [insertion refused: SecureField -- the focus moved to a known secure field before typing; "
                "nothing was typed and the clipboard was left alone]\n" +
                kTiming;
        c.log = {"snapshot"};
        all.push_back(c);
    }
    {
        Case c;
        c.name = "clipboard too large to save, unknown field: not staged";
        c.beyond_limits = {"image/png"};
        // Staging borrows the clipboard for a while and needs a complete copy to return it. Typing
        // into a field of unknown kind is no way out either, so the transcript stays on the
        // console.
        c.focus = {Focus::Unknown};
        c.out = kReported + "  [insertion refused: SecureField (could not confirm this field is safe) -- nothing was "
                            "typed, and " + left_alone + " -- the transcript is only on the console]\n" + kTiming;
        c.log = {"snapshot"};
        all.push_back(c);
    }
    {
        Case c;
        c.name = "clipboard too large to save, auto-paste off: the transcript replaces it as always";
        c.beyond_limits = {"image/png"};
        // Nothing is to be put back when auto-paste is off, so it does not matter that the
        // snapshot is incomplete, and the write goes ahead.
        c.auto_paste = false;
        c.out = kReported + "  [copied to clipboard]\n" + kTiming;
        c.log = {"snapshot", "write_text"};
        c.after = Case::After::Transcript;
        all.push_back(c);
    }
    {
        Case c;
        c.name = "clipboard too large to save, typing fails";
        c.beyond_limits = {"image/png"};
        // Typing was already the fallback. When it fails as well, the transcript is not written to
        // the clipboard, because that would destroy contents that could not be saved.
        c.fail_typing = "the X server has no XTEST extension";
        c.out = kReported;
        c.err = "[insertion failed: TypingFailed(\"typing failed: the X server has no XTEST extension -- " + left_alone +
                "\")]\n";
        c.log = {"snapshot"};
        all.push_back(c);
    }
    {
        Case c;
        c.name = "insertion by typing: clipboard untouched";
        // With typing chosen by the user the log stays empty. Not even a snapshot is taken, in
        // contrast to the fallback above.
        c.type_instead = true;
        c.out = kReported + "  [typed]\n" + kTiming;
        c.typed = {kText};
        all.push_back(c);
    }
    {
        Case c;
        c.name = "insertion by typing, a borrowed key is reported";
        c.type_instead = true;
        // A notice is not a failure: the text was typed and the report says so, while the notice
        // goes to standard error.
        c.typing_notice = "key code 255 was borrowed";
        c.out = kReported + "  [typed]\n" + kTiming;
        c.err = "  [typing: key code 255 was borrowed]\n";
        c.typed = {kText};
        all.push_back(c);
    }
    {
        Case c;
        c.name = "insertion by typing, password field: nothing typed";
        c.type_instead = true;
        // The check of the field comes before the choice between pasting and typing, so the
        // refusal reads the same either way.
        c.focus = {Focus::Password};
        c.out = kReported + secure_refusal + kTiming;
        all.push_back(c);
    }
    {
        Case c;
        c.name = "insertion by typing, unknown field: not staged";
        c.type_instead = true;
        // A field of unknown kind would normally lead to staging. Here the user's wish to leave
        // the clipboard alone wins, and the transcript is neither typed nor staged.
        c.focus = {Focus::Unknown};
        c.out = kReported +
                "  [insertion refused: SecureField (could not confirm this field is safe) -- nothing was typed, and "
                "insertion by typing leaves the clipboard alone -- the transcript is only on the console]\n" +
                kTiming;
        all.push_back(c);
    }
    {
        Case c;
        c.name = "insertion by typing, text too long";
        c.type_instead = true;
        // One character above the limit, the smallest text that is refused: 10000 + 1 gives the
        // 10001 in both messages. Without a blank it counts as one word. The text is refused
        // whole, not cut: the typed list stays empty.
        c.text = std::string(platform::MAX_TYPED_CODE_POINTS + 1, 'a');
        c.out = "> [1 words, 10001 chars]\n";
        c.err = "[insertion failed: TypingFailed(\"typing failed: the text is 10001 characters long; at most 10000 "
                "are typed\")]\n";
        all.push_back(c);
    }
    return all;
}

// Capture, recognition and normalization, in that order. The fields for the audio keep their
// defaults, so the timing line stays in its short form. 1500 microseconds are printed as 1.5 ms.
voice_live::StageTimes times() { return {100ms, 200ms, 1500us}; }

// A clock that depends on the number of readings and not on real time, which makes the printed
// times exact. The time lives behind a shared pointer because a std::function is copied by value:
// all copies must advance the same clock.
std::function<std::chrono::steady_clock::time_point()> stepping_clock() {
    auto t = std::make_shared<std::chrono::steady_clock::time_point>();
    return [t] {
        // Returns the time before the step, so the readings are 0, 2.5 and 5 ms and so on. The
        // expected insert time of 2.5 ms means that two neighbouring readings enclose the
        // insertion; one more reading between them would print 5.0 and break the timing strings.
        auto now = *t;
        *t += 2500us;
        return now;
    };
}

// An utterance recognised while it was spoken: the timing line also tells how much of its audio
// was recognised before the release; other utterances keep the line as it was.
TEST(InsertPolicy, TheTimingLineTellsTheAudioRecognisedBeforeTheRelease) {
    auto board = std::make_shared<platform::FakePasteboard>();
    board->set_contents(kOld);
    // Declared before the context, which receives their file handles: locals are destroyed in
    // reverse order, so the streams outlive the context.
    MemoryStream out, err;
    voice_live::InsertContext ctx;
    ctx.provider = std::make_shared<FakeContextProvider>(std::deque<Focus>{Focus::Plain}, AppKind::Other);
    ctx.pasteboard = board;
    ctx.keystroke = std::make_shared<platform::FakePasteKeystroke>();
    ctx.typer = std::make_shared<platform::FakeTextTyper>();
    ctx.out = out.file();
    ctx.err = err.file();
    ctx.clock = stepping_clock();
    voice_live::StageTimes t = times();
    // Set after times() because that function leaves the audio fields alone. The line rounds to
    // tenths of a second: 20100 ms becomes 20.1 s and the 17200 ms below become 17.2 s.
    t.audio = 20100ms;
    t.early_audio = 17200ms;
    voice_live::insert_and_report(ctx, kText, t);
    EXPECT_EQ(out.text(), kReported + "  [copied to clipboard + pasted (Ctrl+V)]\n" +
                              "  speech-end-to-text: 204.0 ms (asr 200.0 ms + normalize 1.5 ms + insert 2.5 ms) -- "
                              "17.2 s of 20.1 s audio recognised before release\n\n");
}

TEST(InsertPolicy, EveryBranchReportsExactlyAndLeavesTheClipboardAsSaid) {
    // Each case gets its own clipboard, keystroke, typer, streams and clock, so counts and times
    // start afresh and the order of the cases does not matter.
    for (const auto& c : cases()) {
        SCOPED_TRACE(c.name);
        auto board = std::make_shared<platform::FakePasteboard>();
        board->set_contents(c.before);  // the count stays at 1, so the printed counts are fixed
        board->fail_snapshot = c.fail_snapshot;
        board->fail_write = c.fail_write;
        board->fail_restore = c.fail_restore;
        board->beyond_limits = c.beyond_limits;
        auto keystroke = std::make_shared<platform::FakePasteKeystroke>();
        keystroke->fail = c.fail_paste;
        auto typer = std::make_shared<platform::FakeTextTyper>();
        typer->fail = c.fail_typing;
        typer->notice = c.typing_notice;
        MemoryStream out, err;
        voice_live::InsertContext ctx;
        ctx.provider = std::make_shared<FakeContextProvider>(c.focus, c.kind);
        ctx.pasteboard = board;
        ctx.keystroke = keystroke;
        ctx.typer = typer;
        ctx.type_instead = c.type_instead;
        ctx.auto_paste = c.auto_paste;
        ctx.verbose = c.verbose;
        ctx.out = out.file();
        ctx.err = err.file();
        ctx.clock = stepping_clock();
        // Returns with the restore still outstanding. It runs later from the fake clipboard's
        // clock, which is why the expected standard error and log include what happens in the
        // lines below.
        voice_live::insert_and_report(ctx, c.text, times());
        // The focused application fetches the transcript; the staging restore of the unknown-field
        // cases is not due yet (see the staging tests).
        if (c.copy_before_restore) board->copy_from_elsewhere({item("UTF8_STRING", "copied meanwhile")});
        // The true marks the request as coming from the focused application, the fetch that the
        // restore after a paste waits for. In cases that schedule no such restore it has no effect
        // on the expected results.
        board->request({"UTF8_STRING", true});
        // The fetch came at 0 ms, before the shortest wait of 150 ms is over. Moving the clock to
        // the bound lets the restore happen on the way, and since the fetch was seen, no message
        // about a missed paste is expected.
        board->advance(voice_live::kPasteFetchBound);

        EXPECT_EQ(out.text(), c.out);
        EXPECT_EQ(err.text(), c.err);
        auto log = board->log();
        EXPECT_EQ(log, c.log);
        EXPECT_EQ(keystroke->chords, c.chords);
        EXPECT_EQ(typer->typed, c.typed);
        // The output alone would not show a clipboard left in the wrong state, so the contents are
        // compared as well, with types and bytes.
        switch (c.after) {
            case Case::After::Old:
                EXPECT_EQ(board->items(), c.before);
                break;
            case Case::After::Empty:
                EXPECT_TRUE(board->items().empty());
                break;
            case Case::After::Transcript:
                // Compares with kText and not with the text of the case. That holds because the
                // cases ending in Transcript keep the default text; a case with its own text would
                // need c.text here.
                EXPECT_EQ(board->items(), std::vector<PasteboardItem>{item("UTF8_STRING", kText)});
                break;
            case Case::After::Other:
                EXPECT_EQ(board->items(), std::vector<PasteboardItem>{item("UTF8_STRING", "copied meanwhile")});
                break;
        }
    }
}

// A session where only the desktop's keys reach the windows (GNOME): while the desktop refuses
// them, each transcript is left where the user can take it, and the reason is told once per
// refusal, not per utterance.
TEST(InsertPolicy, KeysRefusedByTheDesktopLeaveEachTranscriptForTheUserAndSayWhyOnce) {
    // The reason is handed to the fake typer as its failure and must come out unchanged inside the
    // message below.
    const std::string why = "the desktop does not allow keys to be sent: refused in its dialog";
    const std::string told =
        "[the text cannot be typed: " + why + " -- until that changes, each transcript is left for you to paste]\n";
    const std::string on_clipboard = "  [not typed -- the transcript is on the clipboard for you to paste]\n";
    const std::string in_window = "  [not typed -- the transcript is shown in a window for you to copy]\n";
    const std::string console = "  [not typed -- the transcript is only on the console]\n";
    // One utterance: whether the desktop refuses the keys this time, and the outcome line expected
    // for it.
    struct Step {
        bool refused;
        std::string out;
    };
    // A row is a whole session, not a single insertion, because the rule under test concerns what
    // is said again and what is not.
    struct Row {
        const char* name;
        bool clipboard_writable;
        bool window;
        std::vector<Step> steps;
        std::string err;
        std::size_t shown;  // transcripts shown in the window
        bool typing_chosen = false;  // the user chose insertion by typing: the clipboard is left alone
    };
    // The order of preference shows in the rows: the clipboard if it can be written, else the
    // window, else the console alone. With typing chosen the clipboard is passed over even though
    // it is writable. The last row allows the keys once in between, which makes the next refusal a
    // new one, so the reason is expected twice.
    const Row rows[] = {
        {"the clipboard within reach (Xwayland): the transcript waits there",
         true, true, {{true, on_clipboard}, {true, on_clipboard}}, told, 0},
        {"no clipboard (GNOME without Xwayland): shown in the program's window",
         false, true, {{true, in_window}, {true, in_window}}, told, 2},
        {"no clipboard and no window: the console report alone",
         false, false, {{true, console}}, told, 0},
        {"insertion by typing chosen: the clipboard is left alone, the window shows it",
         true, true, {{true, in_window}}, told, 1, true},
        {"consent given again, then refused again: told again",
         true, true, {{true, on_clipboard}, {false, "  [typed]\n"}, {true, on_clipboard}}, told + told, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto board = std::make_shared<platform::FakePasteboard>();
        board->set_contents(kOld);
        // A clipboard out of reach is one whose write is refused as unsupported, so the policy has
        // to discover this from the error and go on to the window.
        if (!row.clipboard_writable) board->fail_write = platform::unsupported("no wlr-data-control");
        auto typer = std::make_shared<platform::FakeTextTyper>();
        auto window = std::make_shared<platform::FakeTranscriptWindow>();
        MemoryStream out, err;
        voice_live::InsertContext ctx;
        std::deque<Focus> focus(row.steps.size(), Focus::Plain);
        ctx.provider = std::make_shared<FakeContextProvider>(focus, AppKind::Other);
        ctx.pasteboard = board;
        ctx.keystroke = std::make_shared<platform::FakePasteKeystroke>();
        ctx.typer = typer;
        // Tells the policy that keys have to go through the typer in this session. The row with
        // the allowed step shows it: the outcome there is typed, not pasted, although a keystroke
        // object is present.
        ctx.session_types_only = true;
        // Without this the context has no window. The fake still exists and is checked below,
        // where it must then have shown nothing.
        if (row.window) ctx.transcript_window = window;
        ctx.type_instead = row.typing_chosen;
        ctx.out = out.file();
        ctx.err = err.file();
        ctx.clock = stepping_clock();
        std::string want;
        for (const auto& step : row.steps) {
            // Changes between utterances on the same typer and in the same context, as when the
            // user answers the desktop's dialog differently. A new context for each step could not
            // show whether the reason is repeated.
            typer->fail = step.refused ? std::optional<std::string>(why) : std::nullopt;
            voice_live::insert_and_report(ctx, kText, times());
            // The timing line follows even when nothing was typed: leaving the transcript for the
            // user is an outcome, not a failed insertion.
            want += kReported + step.out + kTiming;
        }
        EXPECT_EQ(out.text(), want);
        EXPECT_EQ(err.text(), row.err);
        // One entry per transcript shown, so two utterances in the window must give two entries,
        // not one that was replaced.
        EXPECT_EQ(window->shown, std::vector<std::string>(row.shown, kText));
        // The transcript stays on the clipboard without a restore, since the user has yet to paste
        // it. With typing chosen the old contents must be untouched. A clipboard that cannot be
        // written is not compared.
        if (ctx.type_instead) {
            EXPECT_EQ(board->items(), kOld);
        } else if (row.clipboard_writable) {
            EXPECT_EQ(board->items(), std::vector<PasteboardItem>{item("UTF8_STRING", kText)});
        }
    }
}

// Where only the desktop's keys reach the windows, a field of unknown kind still gets the
// transcript staged on the clipboard when the clipboard can be reached, as anywhere else.
TEST(InsertPolicy, KeysFromTheDesktopStillStageForAFieldOfUnknownKind) {
    auto board = std::make_shared<platform::FakePasteboard>();
    board->set_contents(kOld);
    auto typer = std::make_shared<platform::FakeTextTyper>();
    MemoryStream out, err;
    voice_live::InsertContext ctx;
    ctx.provider = std::make_shared<FakeContextProvider>(std::deque<Focus>{Focus::Unknown}, AppKind::Other);
    ctx.pasteboard = board;
    ctx.typer = typer;
    // The context gets no keystroke object, as this path is not expected to send a chord.
    ctx.session_types_only = true;
    ctx.out = out.file();
    ctx.err = err.file();
    ctx.clock = stepping_clock();
    voice_live::insert_and_report(ctx, kText, times());
    EXPECT_EQ(out.text(), kReported +
                              "  [insertion refused: SecureField (could not confirm this field is safe) -- nothing "
                              "was typed or auto-pasted, but the transcript was copied to the clipboard for you to "
                              "paste manually -- it will be cleared automatically in 45s if you don't paste it first "
                              "(or if you copy something else, whichever comes first)]\n" +
                              kTiming);
    // The typer would have worked here. The empty list shows that the doubt about the field, not a
    // refusal by the desktop, kept the text from being typed.
    EXPECT_EQ(typer->typed, std::vector<std::string>{});
    EXPECT_EQ(board->items(), std::vector<PasteboardItem>{item("UTF8_STRING", kText)});
}

}  // namespace

namespace {

// The expected numbers pin down both counts: runs of blanks separate words once but count as
// characters in full. For the padded row that is 2 + 6 + 3 + 5 + 1 = 17 characters and two words.
TEST(TranscriptReport, CountsWordsAndScalarValues) {
    struct Row {
        std::string text;
        std::size_t words, chars;
    };
    // Characters are code points, not bytes. In UTF-8 the row with the accented letter takes 16
    // bytes, as the letter and the no-break space need two each and the ideographic space three,
    // yet it counts as 12.
    for (const auto& row : std::vector<Row>{
             {"hello big dog", 3, 13},
             {"", 0, 0},
             {"  padded   words ", 2, 17},
             {"caf\u00e9\u00a0au\u3000lait", 3, 12},  // no-break and ideographic spaces separate
             {"line\none\ttab", 3, 12},
             {"\xff\xfe", 1, 2},  // invalid bytes count one each
         }) {
        SCOPED_TRACE(row.text);
        auto size = voice_live::transcript_size(row.text);
        EXPECT_EQ(size.words, row.words);
        EXPECT_EQ(size.chars, row.chars);
    }
}

// The words themselves must not end up in a log file or a pipe, so a stream that is not a terminal
// gets the counts.
TEST(TranscriptReport, RedirectedOutputGetsOnlyTheCounts) {
    MemoryStream out;
    voice_live::report_transcript("hello big dog", out.file());
    EXPECT_EQ(out.text(), "> [3 words, 13 chars]\n");
}

TEST(TranscriptReport, TerminalGetsTheText) {
    int master = -1, slave = -1;
    // A pseudo-terminal makes the stream a real terminal for the code under test, which a memory
    // stream or a pipe would not be. What is written to the slave side can be read from the
    // master.
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    // From here on the stream owns the slave descriptor, so the fclose below closes it and no
    // separate close is needed.
    std::FILE* tty = fdopen(slave, "w");
    ASSERT_NE(tty, nullptr);
    voice_live::report_transcript("hello big dog", tty);
    // Closing flushes the buffered text into the terminal before the reading starts. Without it
    // the read could wait for output that is still in the buffer.
    std::fclose(tty);
    std::string got;
    char buf[256];
    // A read may return part of the line, so the pieces are gathered until the new line arrives.
    // An error or end of input also ends the loop, and the comparison then shows what was missing.
    while (got.find('\n') == std::string::npos) {
        auto n = read(master, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, static_cast<std::size_t>(n));
    }
    close(master);
    EXPECT_EQ(got, "> hello big dog\r\n");  // the terminal turns the new line into CR LF
}

TEST(ClipboardErrorTest, DisplayAndDebugForms) {
    struct Row {
        ClipboardError error;
        std::string display, debug;
    };
    // The display form is the one the messages to the user embed. The debug form puts the text in
    // quotes and escapes the quotes inside it, which is what the second row is for.
    for (const auto& row : std::vector<Row>{
             {platform::write_failed("x"), "clipboard write failed: x", "WriteFailed(\"x\")"},
             {platform::read_failed("a \"b\""), "clipboard read failed: a \"b\"", "ReadFailed(\"a \\\"b\\\"\")"},
             {platform::unsupported("no display"), "clipboard operation unsupported: no display",
              "Unsupported(\"no display\")"},
         }) {
        EXPECT_EQ(row.error.display(), row.display);
        EXPECT_EQ(row.error.debug_string(), row.debug);
    }
}

TEST(PasteChordTest, OnlyTerminalsGetControlShiftV) {
    // Goes through the kinds by number, 0 to 6, and prints the number on failure. A kind with a
    // higher number would not be covered until the bound is raised.
    for (int k = 0; k <= 6; ++k) {
        auto kind = static_cast<AppKind>(k);
        auto chord = voice_live::paste_chord_for(kind);
        EXPECT_EQ(chord, kind == AppKind::Terminal ? PasteChord::ControlShiftV : PasteChord::ControlV) << k;
    }
    // The labels are checked apart from the choice of chord because they appear word for word in
    // the reports and in the message about a failed paste.
    EXPECT_EQ(platform::paste_chord_label(PasteChord::ControlV), "Ctrl+V");
    EXPECT_EQ(platform::paste_chord_label(PasteChord::ControlShiftV), "Ctrl+Shift+V");
}

TEST(ClipboardGuardTest, DisarmedTouchesNothing) {
    platform::FakePasteboard board;
    board.set_contents({item("UTF8_STRING", "mine")});
    // The guard starts with a count of 1, the same as the clipboard's, so the count would not stop
    // the restore. If kOld stays out of the clipboard, it is because of the disarming.
    voice_live::ClipboardGuard guard{{kOld, {}, 1}, 1, true};
    guard.disarm();
    auto outcome = voice_live::ClipboardGuard::restore_now(guard, board);
    // A disarmed guard is a success with its own kind of outcome, not an error.
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->kind, voice_live::RestoreOutcome::Kind::Disarmed);
    // Not even the change count is read.
    EXPECT_EQ(board.log(), std::vector<std::string>{});
    EXPECT_EQ(board.items(), std::vector<PasteboardItem>{item("UTF8_STRING", "mine")});
}

TEST(ClipboardGuardTest, CountErrorIsReported) {
    platform::FakePasteboard board;
    // If the count cannot be read, nobody can tell whether the clipboard still holds the
    // transcript. The result is then an error, not a restore on suspicion and not a silent skip.
    board.fail_count = platform::read_failed("gone");
    auto outcome = voice_live::ClipboardGuard::restore_now({{kOld, {}, 1}, 1, true}, board);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().display(), "clipboard read failed: gone");
}

// The staging restore: a timeout on the clipboard's event loop (here: the fake's clock).
struct Staging {
    std::shared_ptr<platform::FakePasteboard> board = std::make_shared<platform::FakePasteboard>();
    MemoryStream out, err;
    voice_live::InsertContext ctx;

    // No stepping clock and no typer are set. The tests with this fixture therefore search the
    // output for a phrase or leave it alone, and do not compare the timing.
    Staging() {
        board->set_contents(kOld);
        ctx.provider = std::make_shared<FakeContextProvider>(std::deque<Focus>{Focus::Unknown});
        ctx.pasteboard = board;
        ctx.keystroke = std::make_shared<platform::FakePasteKeystroke>();
        ctx.out = out.file();
        ctx.err = err.file();
    }
};

// The desktop's provider over scripted focus events: insertion decides from the focus of the
// moment it asks, whatever the provider's snapshot said before.
struct FollowedFocus {
    std::shared_ptr<platform::FakeFocusReader> reader = std::make_shared<platform::FakeFocusReader>();
    // Does not own the object: the provider does, once follow() has taken it. The pointer lets the
    // tests send events and is good for as long as the provider keeps its events.
    platform::FakeFocusEvents* events = nullptr;
    std::shared_ptr<voice_context::FocusContextProvider> provider;
    std::shared_ptr<platform::FakePasteboard> board = std::make_shared<platform::FakePasteboard>();
    std::shared_ptr<platform::FakePasteKeystroke> keystroke = std::make_shared<platform::FakePasteKeystroke>();
    MemoryStream out, err;
    voice_live::InsertContext ctx;

    FollowedFocus() {
        // A read finds nothing focused (an application outside the accessibility bus).
        platform::FocusedElementRead none;
        none.failure.kind = platform::FocusFailure::Kind::NoFocusedElement;
        // Set before the provider exists, so a read made at any time finds nothing focused. An
        // answer that names a field must then have come from the events.
        reader->set_focused(none);
        provider = voice_context::FocusContextProvider::with_timeout(reader, 10s);
        auto e = std::make_unique<platform::FakeFocusEvents>();
        // Taken before the move: afterwards e is empty and the pointer could no longer be had from
        // it.
        events = e.get();
        provider->follow(std::move(e));
        events->go_live();
        board->set_contents(kOld);
        ctx.provider = provider;
        ctx.pasteboard = board;
        ctx.keystroke = keystroke;
        ctx.out = out.file();
        ctx.err = err.file();
        ctx.clock = stepping_clock();
    }
    // Announces a new active window without saying which element in it has the focus. Until
    // focus() follows, the provider has no event that answers for the new window, which one of the
    // tests below makes use of.
    void window(std::uint64_t id, std::int64_t pid, const char* wm_class) {
        platform::FrontmostApp app;
        app.app_class = wm_class;
        app.pid = pid;
        events->emit(platform::ActiveWindowChanged{id, {app, {}}});
    }
    // The process id has to be that of the window announced before, as the tests do it, so that
    // element and window belong together.
    void focus(std::int64_t pid, const char* role) {
        platform::FocusedElementChanged e;
        // Built from process and role, for example "10terminal", so elements of different windows
        // differ and a return to the same window names the same element again.
        e.element = std::to_string(pid) + role;
        e.focused = true;
        e.pid = pid;
        e.raw.role = role;
        events->emit(e);
    }
};

TEST(InsertAtTheFocusOfTheMoment, ChordAndRefusalFollowTheWindowThatHasFocusNow) {
    FollowedFocus f;
    // The terminal was in front when the worker took its snapshot at the start of the utterance.
    f.window(1, 10, "kitty");
    f.focus(10, "terminal");
    // Makes sure the snapshot really says terminal before the focus moves. Without this the Ctrl+V
    // below would not prove that the insertion ignored the snapshot.
    ASSERT_EQ(f.provider->capture().cached.app_kind, AppKind::Terminal);
    // Then a dialog with an entry took the focus.
    f.window(2, 20, "Zenity");
    f.focus(20, "text");
    voice_live::insert_and_report(f.ctx, kText, times());
    EXPECT_EQ(f.keystroke->chords, std::vector<PasteChord>{PasteChord::ControlV});
    // Back in the terminal.
    f.window(1, 10, "kitty");
    f.focus(10, "terminal");
    voice_live::insert_and_report(f.ctx, kText, times());
    // The list grows over the test, so this checks the first chord again together with the new
    // one.
    EXPECT_EQ(f.keystroke->chords, (std::vector<PasteChord>{PasteChord::ControlV, PasteChord::ControlShiftV}));
    // A password dialog: refused, nothing typed.
    f.window(3, 30, "Zenity");
    f.focus(30, "password text");
    voice_live::insert_and_report(f.ctx, kText, times());
    // Same list as before: the refused insertion added no chord.
    EXPECT_EQ(f.keystroke->chords, (std::vector<PasteChord>{PasteChord::ControlV, PasteChord::ControlShiftV}));
    EXPECT_EQ(f.out.text(), kReported + "  [copied to clipboard + pasted (Ctrl+V)]\n" + kTiming + kReported +
                                "  [copied to clipboard + pasted (Ctrl+Shift+V)]\n" + kTiming + kReported +
                                "  [insertion refused: SecureField -- nothing was typed or copied to the clipboard "
                                "(this is a known secure field)]\n" +
                                kTiming);
    EXPECT_TRUE(f.reader->reader_threads().empty());  // every answer came from the events
}

// A terminal without a key that pastes the clipboard (xterm) gets the text typed; one with such a
// key (lxterminal) gets its chord; the clipboard is not borrowed for the typing.
TEST(InsertAtTheFocusOfTheMoment, TerminalsWithoutAPasteKeyGetTheTextTyped) {
    FollowedFocus f;
    auto typer = std::make_shared<platform::FakeTextTyper>();
    // The fixture sets no typer, and this test needs one to see which text was typed.
    f.ctx.typer = typer;
    // Both windows in this test report the role terminal, so it is the class of the window that
    // decides between typing and a chord.
    f.window(1, 10, "XTerm");
    f.focus(10, "terminal");
    voice_live::insert_and_report(f.ctx, kText, times());
    EXPECT_EQ(typer->typed, std::vector<std::string>{kText});
    EXPECT_TRUE(f.keystroke->chords.empty());
    EXPECT_EQ(f.board->log(), std::vector<std::string>{}) << "the clipboard is not touched";
    EXPECT_EQ(f.out.text(), kReported + "  [typed (this application has no key that pastes the clipboard)]\n" + kTiming);

    f.window(2, 20, "Lxterminal");
    f.focus(20, "terminal");
    voice_live::insert_and_report(f.ctx, kText, times());
    EXPECT_EQ(f.keystroke->chords, std::vector<PasteChord>{PasteChord::ControlShiftV});
    // Still the one text from the first terminal: the second got its chord and was not typed into
    // as well.
    EXPECT_EQ(typer->typed.size(), 1u);
}

TEST(InsertAtTheFocusOfTheMoment, UnknownRightBeforeThePasteStagesAndTypesNothing) {
    FollowedFocus f;
    f.window(1, 20, "Zenity");
    f.focus(20, "text");
    // Between the first answer and the keystroke another window becomes active, and the read
    // that has to answer for it finds no focused element.
    int asked = 0;
    // The hook runs when the insertion asks for the focus. The second call is the question right
    // before the key, so the window changes in the narrow gap between check and paste. No focus
    // event follows, and the provider has to fall back to a read.
    f.events->on_catch_up = [&] {
        if (++asked == 2) f.window(2, 40, "xterm");
    };
    voice_live::insert_and_report(f.ctx, kText, times());
    // Confirms that the hook acted at the second question, and that the staging afterwards does
    // not ask a third time.
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(f.keystroke->chords.empty());
    EXPECT_NE(f.out.text().find("could not confirm the field that has focus now is safe"), std::string::npos)
        << f.out.text();
    // The transcript is on the clipboard because it was staged, after the first borrowing had been
    // undone.
    EXPECT_EQ(f.board->items(), std::vector<PasteboardItem>{item("UTF8_STRING", kText)});
    EXPECT_EQ(f.reader->reader_threads().size(), 1u);  // the one read, at the second ask
}

TEST(StagingRestore, OldContentsComeBackAfterTheDelayFromTheEventLoop) {
    Staging s;
    voice_live::insert_and_report(s.ctx, kText, times());
    EXPECT_NE(s.out.text().find("cleared automatically in 45s"), std::string::npos) << s.out.text();
    // One millisecond before the moment the transcript must still be there and one later it must
    // be gone, which pins the delay exactly.
    s.board->advance(voice_live::kStagingRestoreDelay - 1ms);
    EXPECT_EQ(s.board->items(), std::vector<PasteboardItem>{item("UTF8_STRING", kText)});
    s.board->advance(1ms);
    EXPECT_EQ(s.board->items(), kOld);
    EXPECT_EQ(s.err.text(), "");  // the staging restore reports nothing
}

TEST(StagingRestore, SomethingCopiedMeanwhileIsKept) {
    Staging s;
    voice_live::insert_and_report(s.ctx, kText, times());
    s.board->copy_from_elsewhere({item("UTF8_STRING", "copied meanwhile")});
    // The restore comes due here but finds another change count and leaves the copy alone. It says
    // nothing, whereas the restore after a paste reports the same situation.
    s.board->advance(voice_live::kStagingRestoreDelay);
    EXPECT_EQ(s.board->items(), std::vector<PasteboardItem>{item("UTF8_STRING", "copied meanwhile")});
    EXPECT_EQ(s.err.text(), "");
}

TEST(StagingRestore, ASecondStagingStillPutsBackTheUsersClipboard) {
    Staging s;
    voice_live::insert_and_report(s.ctx, "first words", times());
    // The first staging is due at 45 s, the second, made at 10 s, at 55 s. The next step goes to
    // 45 s, where the transcript must still be in place, and the last one to 55 s. What comes back
    // is kOld, not "first words", so the second staging did not save the first transcript as the
    // user's clipboard.
    s.board->advance(10s);
    voice_live::insert_and_report(s.ctx, kText, times());
    // The first staging's moment passes without a restore: the second one took it over.
    s.board->advance(voice_live::kStagingRestoreDelay - 10s);
    EXPECT_EQ(s.board->items(), std::vector<PasteboardItem>{item("UTF8_STRING", kText)});
    s.board->advance(10s);
    EXPECT_EQ(s.board->items(), kOld);
    // The first timeout must not stay behind after the second one took over.
    EXPECT_EQ(s.board->waiting(), 0u);
}

}  // namespace

namespace {

// The flag tells whether the focused application asks. The three requests differ in one respect
// each from the fetch that counts: who asks, or for what.
const platform::ContentRequest kFocusedFetch{"UTF8_STRING", true};
const platform::ContentRequest kOtherClientFetch{"UTF8_STRING", false};
// TARGETS is the X11 request for the list of types on offer. An application may ask for it without
// going on to paste, so it is no sign that the text has arrived.
const platform::ContentRequest kFocusedTypeList{"TARGETS", true};
const std::string kPasted = kReported + "  [copied to clipboard + pasted (Ctrl+V)]\n" + kTiming;
// Expected when the bound passes without a fetch by the focused application. The old contents
// return all the same, so this warns of a paste that may have been lost and does not report an
// error.
const std::string kMissed =
    "[clipboard: the focused application did not fetch the transcript within 1 s -- putting your previous "
    "clipboard back anyway; the paste may have missed]\n";

// One clipboard shared by the insertions of a test, as in the dictation loop.
struct Session {
    std::shared_ptr<platform::FakePasteboard> board = std::make_shared<platform::FakePasteboard>();
    std::shared_ptr<FakeContextProvider> provider;
    MemoryStream out, err;
    voice_live::InsertContext ctx;

    // Takes the answers for the whole test. When they run out the last one has to go on serving,
    // so a single entry is enough for several insertions.
    explicit Session(std::deque<Focus> focus) : provider(std::make_shared<FakeContextProvider>(std::move(focus))) {
        board->set_contents(kOld);
        ctx.provider = provider;
        ctx.pasteboard = board;
        ctx.keystroke = std::make_shared<platform::FakePasteKeystroke>();
        ctx.out = out.file();
        ctx.err = err.file();
        ctx.clock = stepping_clock();
    }
    void insert(const std::string& text) { voice_live::insert_and_report(ctx, text, times()); }
    // The contents expected after a text was written to the clipboard: one text item and nothing
    // else of what was there.
    std::vector<PasteboardItem> text(const std::string& t) const { return {item("UTF8_STRING", t)}; }
};

// After the keystroke the insertion returns at once; the old clipboard comes back from the event
// loop when the focused application has fetched the transcript (not before 150 ms), else at 1 s.
TEST(PasteRestore, WaitsForTheFocusedApplicationsFetchUpToTheBound) {
    // The request comes before the clock moves, so a step with a fetch and 0 ms shows what the
    // fetch does on its own.
    struct Step {
        std::optional<platform::ContentRequest> request;  // made first
        std::chrono::milliseconds then_advance{0};
        bool restored;  // afterwards
    };
    struct Row {
        std::string name;
        std::vector<Step> steps;
        std::string err;
    };
    // The rows pin both limits to the millisecond: 149 + 1 for the shortest wait and 999 + 1 for
    // the bound. In the first row 400 ms have passed when the fetch comes, so the restore follows
    // at once, without any further wait.
    const Row rows[] = {
        {"the fetch ends the wait", {{std::nullopt, 400ms, false}, {kFocusedFetch, 0ms, true}}, ""},
        {"an early fetch waits out the 150 ms",
         {{kFocusedFetch, 149ms, false}, {std::nullopt, 1ms, true}},
         ""},
        {"another client's fetch (a clipboard manager) does not count",
         {{kOtherClientFetch, 999ms, false}, {kOtherClientFetch, 0ms, false}, {std::nullopt, 1ms, true}},
         kMissed},
        {"the manager first, then the focused application",
         {{kOtherClientFetch, 400ms, false}, {kFocusedFetch, 0ms, true}},
         ""},
        {"the list of types alone is not the paste",
         {{kFocusedTypeList, 999ms, false}, {std::nullopt, 1ms, true}},
         kMissed},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Session s({Focus::Plain});
        s.insert(kText);
        EXPECT_EQ(s.out.text(), kPasted);
        // Checked before the first step: the insertion has returned and the transcript is still on
        // offer, or the application would fetch the old text.
        EXPECT_EQ(s.board->items(), s.text(kText));
        int i = 0;
        for (const auto& step : row.steps) {
            SCOPED_TRACE("step " + std::to_string(i++));
            if (step.request) s.board->request(*step.request);
            s.board->advance(step.then_advance);
            EXPECT_EQ(s.board->items(), step.restored ? kOld : s.text(kText));
        }
        EXPECT_EQ(s.err.text(), row.err);
        // The wait has two ends, the fetch and the bound. Whichever comes first must also remove
        // the other, or a second restore would run later.
        EXPECT_EQ(s.board->waiting(), 0u);
    }
}

TEST(PasteRestore, ACopyBeforeTheBoundIsKeptAndOnlyThatIsSaid) {
    Session s({Focus::Plain});
    s.insert(kText);
    s.board->copy_from_elsewhere({item("UTF8_STRING", "copied meanwhile")});
    // No fetch was made, so the bound passes as well. The message about the missed paste must not
    // appear next to the one about the skipped restore.
    s.board->advance(voice_live::kPasteFetchBound);
    EXPECT_EQ(s.board->items(), s.text("copied meanwhile"));
    EXPECT_EQ(s.err.text(),
              "[clipboard restore skipped -- something else wrote to the clipboard first (expected changeCount 2, "
              "found 3); your previous clipboard contents were not restored]\n");
}

// The clipboard's owner answers late: the insertion returns without waiting, nothing is written,
// pasted or reported meanwhile, and all of it happens once the snapshot arrives, saving what the
// clipboard held at that moment. Its completion comes once, after the report.
TEST(SlowClipboardOwner, TheInsertionGoesOnWhenTheSnapshotArrivesAndFinishesOnce) {
    struct Row {
        std::string name;
        Focus focus;
        std::string staged_or_pasted;  // the start of the outcome line
    };
    const Row rows[] = {
        {"pasted", Focus::Plain, "  [copied to clipboard + pasted (Ctrl+V)]"},
        {"staged for a field of unknown status", Focus::Unknown, "  [insertion refused: SecureField (could not confirm"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Session s({row.focus, row.focus});
        // Holds the snapshot back until answer_snapshots() is called, which gives the test a
        // moment to look at the state in between.
        s.board->slow_owner = true;
        // Kept in a variable of its own so that the test can read the chords; the fixture hands
        // its keystroke to the context and keeps no other name for it.
        auto keystroke = std::make_shared<platform::FakePasteKeystroke>();
        s.ctx.keystroke = keystroke;
        int finished = 0;
        // The completion looks at the output while it runs. A check after the call could not tell
        // whether the report came before or after it.
        voice_live::insert_and_report(s.ctx, kText, times(), [&] {
            EXPECT_NE(s.out.text().find(row.staged_or_pasted), std::string::npos) << "reported first";
            ++finished;
        });
        EXPECT_EQ(finished, 0);
        // Not even the line with the counts is out yet: the whole report waits for the snapshot.
        EXPECT_EQ(s.out.text(), "");
        EXPECT_EQ(s.board->items(), kOld);
        EXPECT_TRUE(keystroke->chords.empty());

        // Changes the clipboard while the snapshot is outstanding. Had the old contents been noted
        // at the start, this copy would be lost at the restore.
        s.board->copy_from_elsewhere({item("UTF8_STRING", "copied while reading")});
        s.board->answer_snapshots();
        EXPECT_EQ(finished, 1);
        EXPECT_NE(s.out.text().find(row.staged_or_pasted), std::string::npos) << s.out.text();
        EXPECT_EQ(s.board->items(), s.text(kText));
        EXPECT_EQ(keystroke->chords.size(), row.focus == Focus::Plain ? 1u : 0u);

        // 45 s is the longer of the two delays, so this one step brings the restore due for the
        // pasted row as well as for the staged one.
        s.board->advance(voice_live::kStagingRestoreDelay);
        EXPECT_EQ(s.board->items(), s.text("copied while reading"));
        // The restore belongs to the insertion but must not report its completion a second time.
        EXPECT_EQ(finished, 1);
    }
}

// A second insertion while a restore is pending borrows the clipboard from the user, not from the
// first transcript; the pending restore is replaced, or dropped when the user copied meanwhile.
TEST(PendingRestore, LaterInsertionsPutBackTheUsersOwnClipboard) {
    struct Row {
        std::string name;
        std::deque<Focus> focus;  // the first insertion asks once when staging, twice when pasting
        bool user_copies_between = false;
        std::vector<PasteboardItem> at_the_end;
        std::vector<std::string> log;
    };
    const std::vector<std::string> staged = {"snapshot", "write_text", "schedule 45000"};
    // The change_count in the middle of a log is the second insertion looking at the pending
    // restore. If the count is unchanged, the clipboard still holds the first transcript, and the
    // saved contents are taken over without a new snapshot. If the user copied in between, the
    // pending restore is dropped and a snapshot is taken of the copy.
    const Row rows[] = {
        {"a paste while a staging is pending",
         {Focus::Unknown, Focus::Plain},
         false,
         kOld,
         {"snapshot", "write_text", "schedule 45000", "change_count", "write_text", "schedule_after_fetch 150 1000",
          "change_count", "restore"}},
        {"a staging while a staging is pending",
         {Focus::Unknown},
         false,
         kOld,
         {"snapshot", "write_text", "schedule 45000", "change_count", "write_text", "schedule 45000", "change_count",
          "restore"}},
        {"a paste while a paste's restore is pending",
         {Focus::Plain},
         false,
         kOld,
         {"snapshot", "write_text", "schedule_after_fetch 150 1000", "change_count", "write_text",
          "schedule_after_fetch 150 1000", "change_count", "restore"}},
        {"the user copied in between: a fresh snapshot",
         {Focus::Unknown, Focus::Plain},
         true,
         {item("UTF8_STRING", "copied meanwhile")},
         {"snapshot", "write_text", "schedule 45000", "change_count", "snapshot", "write_text",
          "schedule_after_fetch 150 1000", "change_count", "restore"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Session s(row.focus);
        s.insert("first words");
        // Less than the shortest wait of 150 ms, so even the restore of a paste is still pending
        // when the second insertion starts.
        s.board->advance(100ms);
        if (row.user_copies_between) s.board->copy_from_elsewhere({item("UTF8_STRING", "copied meanwhile")});
        s.insert(kText);
        // Ends the wait of a second paste in time and so keeps the message about a missed paste
        // away. For a second staging it makes no difference.
        s.board->request(kFocusedFetch);
        // Every restore that was scheduled comes due; only the latest acts.
        s.board->advance(voice_live::kStagingRestoreDelay);
        EXPECT_EQ(s.board->items(), row.at_the_end);
        // After the last schedule there is a single change_count and a single restore: the
        // replaced timeout leaves no trace in the log.
        EXPECT_EQ(s.board->log(), row.log);
        EXPECT_EQ(s.err.text(), "");
        EXPECT_EQ(s.board->waiting(), 0u);
    }
}

TEST(PendingRestore, AFailedWriteLeavesThePendingRestoreInPlace) {
    Session s({Focus::Unknown});
    s.insert("first words");
    // Affects writing the transcript, not the restore, which has its own switch. It can stay set
    // while the clock runs on.
    s.board->fail_write = platform::write_failed("could not take the selection");
    s.insert(kText);
    // The restore of the first staging is still in place and brings back kOld. Had the second
    // insertion taken it over before its write succeeded, "first words" would have stayed on the
    // clipboard for good.
    s.board->advance(voice_live::kStagingRestoreDelay);
    EXPECT_EQ(s.board->items(), kOld);
}

TEST(PendingRestore, EndingTheProgramRestoresAtOnce) {
    Session s({Focus::Plain});
    s.insert(kText);
    // Waits neither for the fetch nor for the 150 ms, since the event loop that would do the
    // restore ends with the program.
    voice_live::restore_pending_now(s.ctx);
    EXPECT_EQ(s.board->items(), kOld);
    s.board->request(kFocusedFetch);
    s.board->advance(voice_live::kPasteFetchBound);  // the scheduled restore finds nothing to do
    EXPECT_EQ(s.board->items(), kOld);
    // Neither a skipped restore nor a missed paste is reported, although the timeout that was
    // scheduled has passed.
    EXPECT_EQ(s.err.text(), "");
}

}  // namespace
