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
#include "platform/fake/fake_paste_keystroke.h"
#include "platform/fake/fake_pasteboard.h"
#include "platform/fake/fake_text_typer.h"

namespace {

using namespace std::chrono_literals;
using insertion_test::FakeContextProvider;
using insertion_test::Focus;
using insertion_test::MemoryStream;
using platform::ClipboardError;
using platform::PasteboardItem;
using platform::PasteChord;
using voice_context::AppKind;

const std::string kText = "hello big dog";  // 3 words, 13 chars
const std::string kReported = "> [3 words, 13 chars]\n";
// capture 100 ms, asr 200 ms, normalize 1.5 ms, and a clock that moves 2.5 ms per reading.
const std::string kTiming = "  speech-end-to-text: 204.0 ms (asr 200.0 ms + normalize 1.5 ms + insert 2.5 ms)\n\n";
const std::string kVerboseTiming =
    "  -- capture 100.0 ms | asr 200.0 ms | normalize 1.5 ms | insert 2.5 ms\n" + kTiming;

PasteboardItem item(std::string type, std::string bytes) {
    return {std::move(type), std::vector<std::uint8_t>(bytes.begin(), bytes.end())};
}

const std::vector<PasteboardItem> kOld = {item("UTF8_STRING", "old text"), item("image/png", "\x89PNG....")};

struct Case {
    std::string name;
    std::string text = kText;
    std::deque<Focus> focus = {Focus::Plain};
    AppKind kind = AppKind::Other;
    bool auto_paste = true;
    bool verbose = false;
    std::vector<PasteboardItem> before = kOld;
    std::optional<ClipboardError> fail_snapshot, fail_write, fail_restore;
    std::optional<std::string> fail_paste;
    bool copy_during_settle = false;
    bool type_instead = false;
    std::vector<std::string> beyond_limits;  // types too large for a snapshot
    std::optional<std::string> fail_typing;
    std::string typing_notice;

    std::string out;
    std::string err;
    std::vector<std::string> log;  // the clipboard operations done
    std::vector<PasteChord> chords;
    std::vector<std::string> typed;
    // What the clipboard holds afterwards: the old contents, the transcript, or the other copy.
    enum class After { Old, Transcript, Other, Empty } after = After::Old;
};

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
        c.text = "  \t \n";
        c.out = "[nothing heard -- clipboard untouched]\n";
        all.push_back(c);
    }
    {
        Case c;
        c.name = "password field";
        c.focus = {Focus::Password};
        c.out = kReported + secure_refusal + kTiming;
        all.push_back(c);
    }
    {
        Case c;
        c.name = "unknown field is staged";
        c.focus = {Focus::Unknown};
        c.out = kReported + staged + kTiming;
        c.log = {"snapshot", "write_text"};
        c.after = Case::After::Transcript;
        all.push_back(c);
    }
    {
        Case c;
        c.name = "unknown field, snapshot fails";
        c.focus = {Focus::Unknown};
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
        c.log = {"snapshot", "write_text", "settle 150", "change_count", "restore"};
        c.chords = {PasteChord::ControlV};
        all.push_back(c);
    }
    {
        Case c;
        c.name = "terminal gets control shift v";
        c.kind = AppKind::Terminal;
        c.out = kReported + "  [copied to clipboard + pasted (Ctrl+Shift+V)]\n" + kTiming;
        c.log = {"snapshot", "write_text", "settle 150", "change_count", "restore"};
        c.chords = {PasteChord::ControlShiftV};
        all.push_back(c);
    }
    {
        Case c;
        c.name = "empty clipboard comes back empty";
        c.before = {};
        c.out = kReported + "  [copied to clipboard + pasted (Ctrl+V)]\n" + kTiming;
        c.log = {"snapshot", "write_text", "settle 150", "change_count", "clear"};
        c.chords = {PasteChord::ControlV};
        c.after = Case::After::Empty;
        all.push_back(c);
    }
    {
        Case c;
        c.name = "copy during the delay is kept";
        c.copy_during_settle = true;
        c.out = kReported + "  [copied to clipboard + pasted (Ctrl+V)]\n" + kTiming;
        c.err =
            "[clipboard restore skipped -- something else wrote to the clipboard first (expected changeCount 2, "
            "found 3); your previous clipboard contents were not restored]\n";
        c.log = {"snapshot", "write_text", "settle 150", "change_count"};
        c.chords = {PasteChord::ControlV};
        c.after = Case::After::Other;
        all.push_back(c);
    }
    {
        Case c;
        c.name = "restore fails";
        c.fail_restore = platform::write_failed("owner window gone");
        c.out = kReported + "  [copied to clipboard + pasted (Ctrl+V)]\n" + kTiming;
        c.err =
            "[clipboard restore failed: clipboard write failed: owner window gone -- your previous clipboard "
            "contents were not restored]\n";
        c.log = {"snapshot", "write_text", "settle 150", "change_count", "restore"};
        c.chords = {PasteChord::ControlV};
        c.after = Case::After::Transcript;
        all.push_back(c);
    }
    {
        Case c;
        c.name = "auto-paste off leaves the transcript";
        c.auto_paste = false;
        c.out = kReported + "  [copied to clipboard]\n" + kTiming;
        c.log = {"snapshot", "write_text"};
        c.after = Case::After::Transcript;
        all.push_back(c);
    }
    {
        Case c;
        c.name = "snapshot fails";
        c.fail_snapshot = platform::read_failed("owner did not answer within 1000 ms");
        c.out = kReported;
        c.err = "[insertion failed: ClipboardFailed(\"clipboard read failed: owner did not answer within 1000 ms\")]\n";
        c.log = {"snapshot"};
        all.push_back(c);
    }
    {
        Case c;
        c.name = "write fails";
        c.fail_write = platform::write_failed("could not take the selection");
        c.out = kReported;
        c.err = "[insertion failed: ClipboardFailed(\"clipboard write failed: could not take the selection\")]\n";
        c.log = {"snapshot", "write_text"};
        all.push_back(c);
    }
    {
        Case c;
        c.name = "paste fails";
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
        c.focus = {Focus::Plain, Focus::Password};
        c.out = kReported +
                "  [insertion refused: SecureField -- the focus moved to a known secure field before the paste; "
                "nothing was typed and your previous clipboard contents were put back]\n" +
                kTiming;
        c.log = {"snapshot", "write_text", "change_count", "restore"};
        all.push_back(c);
    }
    {
        Case c;
        c.name = "verbose";
        c.verbose = true;
        c.out = kReported + "  [copied to clipboard + pasted (Ctrl+V)]\n" + kVerboseTiming;
        c.err =
            "  [clipboard: staged 13 byte(s) (previous snapshot 2 item(s) at changeCount 1, empty=false), "
            "changeCount now 2, armed=true, live changeCount Ok(2)]\n";
        c.log = {"snapshot", "write_text", "change_count", "settle 150", "change_count", "restore"};
        c.chords = {PasteChord::ControlV};
        all.push_back(c);
    }
    {
        Case c;
        c.name = "verbose, unknown field";
        c.verbose = true;
        c.focus = {Focus::Unknown};
        c.out = kReported + staged + kVerboseTiming;
        c.log = {"snapshot", "write_text"};
        c.after = Case::After::Transcript;
        all.push_back(c);
    }
    const std::string left_alone = "the clipboard holds more than can be saved and put back, so it was left alone";
    {
        Case c;
        c.name = "clipboard too large to save: typed, clipboard untouched";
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
        c.type_instead = true;
        c.out = kReported + "  [typed]\n" + kTiming;
        c.typed = {kText};
        all.push_back(c);
    }
    {
        Case c;
        c.name = "insertion by typing, a borrowed key is reported";
        c.type_instead = true;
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
        c.focus = {Focus::Password};
        c.out = kReported + secure_refusal + kTiming;
        all.push_back(c);
    }
    {
        Case c;
        c.name = "insertion by typing, unknown field: not staged";
        c.type_instead = true;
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
        c.text = std::string(platform::MAX_TYPED_CODE_POINTS + 1, 'a');
        c.out = "> [1 words, 10001 chars]\n";
        c.err = "[insertion failed: TypingFailed(\"typing failed: the text is 10001 characters long; at most 10000 "
                "are typed\")]\n";
        all.push_back(c);
    }
    return all;
}

voice_live::StageTimes times() { return {100ms, 200ms, 1500us}; }

std::function<std::chrono::steady_clock::time_point()> stepping_clock() {
    auto t = std::make_shared<std::chrono::steady_clock::time_point>();
    return [t] {
        auto now = *t;
        *t += 2500us;
        return now;
    };
}

TEST(InsertPolicy, EveryBranchReportsExactlyAndLeavesTheClipboardAsSaid) {
    for (const auto& c : cases()) {
        SCOPED_TRACE(c.name);
        auto board = std::make_shared<platform::FakePasteboard>();
        board->set_contents(c.before);  // the count stays at 1, so the printed counts are fixed
        board->fail_snapshot = c.fail_snapshot;
        board->fail_write = c.fail_write;
        board->fail_restore = c.fail_restore;
        if (c.copy_during_settle) {
            board->on_settle = [&] { board->copy_from_elsewhere({item("UTF8_STRING", "copied meanwhile")}); };
        }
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
        // The staging thread of the unknown-field cases is left waiting; see the staging tests.
        ctx.staging_delay = 45s;
        voice_live::insert_and_report(ctx, c.text, times());

        EXPECT_EQ(out.text(), c.out);
        EXPECT_EQ(err.text(), c.err);
        auto log = board->log();
        EXPECT_EQ(log, c.log);
        EXPECT_EQ(keystroke->chords, c.chords);
        EXPECT_EQ(typer->typed, c.typed);
        switch (c.after) {
            case Case::After::Old:
                EXPECT_EQ(board->items(), c.before);
                break;
            case Case::After::Empty:
                EXPECT_TRUE(board->items().empty());
                break;
            case Case::After::Transcript:
                EXPECT_EQ(board->items(), std::vector<PasteboardItem>{item("UTF8_STRING", kText)});
                break;
            case Case::After::Other:
                EXPECT_EQ(board->items(), std::vector<PasteboardItem>{item("UTF8_STRING", "copied meanwhile")});
                break;
        }
    }
}

}  // namespace

namespace {

TEST(TranscriptReport, CountsWordsAndScalarValues) {
    struct Row {
        std::string text;
        std::size_t words, chars;
    };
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

TEST(TranscriptReport, RedirectedOutputGetsOnlyTheCounts) {
    MemoryStream out;
    voice_live::report_transcript("hello big dog", out.file());
    EXPECT_EQ(out.text(), "> [3 words, 13 chars]\n");
}

TEST(TranscriptReport, TerminalGetsTheText) {
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    std::FILE* tty = fdopen(slave, "w");
    ASSERT_NE(tty, nullptr);
    voice_live::report_transcript("hello big dog", tty);
    std::fclose(tty);
    std::string got;
    char buf[256];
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
    for (int k = 0; k <= 6; ++k) {
        auto kind = static_cast<AppKind>(k);
        auto chord = voice_live::paste_chord_for(kind);
        EXPECT_EQ(chord, kind == AppKind::Terminal ? PasteChord::ControlShiftV : PasteChord::ControlV) << k;
    }
    EXPECT_EQ(platform::paste_chord_label(PasteChord::ControlV), "Ctrl+V");
    EXPECT_EQ(platform::paste_chord_label(PasteChord::ControlShiftV), "Ctrl+Shift+V");
}

TEST(ClipboardGuardTest, DisarmedTouchesNothing) {
    platform::FakePasteboard board;
    board.set_contents({item("UTF8_STRING", "mine")});
    voice_live::ClipboardGuard guard{{kOld, {}, 1}, 1, true};
    guard.disarm();
    auto outcome = voice_live::ClipboardGuard::restore_after_delay(guard, 150ms, board);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->kind, voice_live::RestoreOutcome::Kind::Disarmed);
    EXPECT_EQ(board.log(), std::vector<std::string>{"settle 150"});
    EXPECT_EQ(board.items(), std::vector<PasteboardItem>{item("UTF8_STRING", "mine")});
}

TEST(ClipboardGuardTest, CountErrorIsReported) {
    platform::FakePasteboard board;
    board.fail_count = platform::read_failed("gone");
    auto outcome = voice_live::ClipboardGuard::restore_now({{kOld, {}, 1}, 1, true}, board);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().display(), "clipboard read failed: gone");
}

// The staging restore: a thread waits, then hands the restore to the owner thread (here: the test's
// thread, running what was posted).
struct Staging {
    std::shared_ptr<platform::FakePasteboard> board = std::make_shared<platform::FakePasteboard>();
    MemoryStream out, err;
    voice_live::InsertContext ctx;

    Staging() {
        board->set_contents(kOld);
        ctx.provider = std::make_shared<FakeContextProvider>(std::deque<Focus>{Focus::Unknown});
        ctx.pasteboard = board;
        ctx.keystroke = std::make_shared<platform::FakePasteKeystroke>();
        ctx.out = out.file();
        ctx.err = err.file();
        ctx.staging_delay = 20ms;
    }
};

TEST(StagingRestore, OldContentsComeBackOnTheOwnerThreadAfterTheDelay) {
    Staging s;
    voice_live::insert_and_report(s.ctx, kText, times());
    EXPECT_NE(s.out.text().find("cleared automatically in 0s"), std::string::npos) << s.out.text();
    EXPECT_EQ(s.board->items(), std::vector<PasteboardItem>{item("UTF8_STRING", kText)});
    // Nothing is restored until the owner thread runs the posted task.
    ASSERT_EQ(s.board->run_posted(10s), 1u);
    EXPECT_EQ(s.board->items(), kOld);
    EXPECT_EQ(s.err.text(), "");  // the background restore reports nothing
}

TEST(StagingRestore, SomethingCopiedMeanwhileIsKept) {
    Staging s;
    voice_live::insert_and_report(s.ctx, kText, times());
    s.board->copy_from_elsewhere({item("UTF8_STRING", "copied meanwhile")});
    ASSERT_EQ(s.board->run_posted(10s), 1u);
    EXPECT_EQ(s.board->items(), std::vector<PasteboardItem>{item("UTF8_STRING", "copied meanwhile")});
}

TEST(StagingRestore, OnlyTheLatestOfSeveralStagingsCanRestore) {
    Staging s;
    voice_live::insert_and_report(s.ctx, "first words", times());
    voice_live::insert_and_report(s.ctx, kText, times());
    std::size_t ran = 0;
    for (int i = 0; i < 2 && ran < 2; ++i) ran += s.board->run_posted(10s);
    ASSERT_EQ(ran, 2u);
    // The second staging saved the first transcript; the first staging's count no longer matches.
    EXPECT_EQ(s.board->items(), std::vector<PasteboardItem>{item("UTF8_STRING", "first words")});
}

}  // namespace
