// Insertion against the real X11 clipboard, a real GTK window and XTEST, under the virtual desktop.
// The test process is the GTK main thread; whenever it waits for another client that may ask it
// for the clipboard, it keeps the main context running.
#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <thread>

#include "context/focus_context_provider.h"
#include "insertion/fake_context_provider.h"
#include "insertion/memory_stream.h"
#include "insertion/x_clients.h"
#include "live/insert_and_report.h"
#include "platform/paste_keystroke.h"
#include "platform/pasteboard.h"
#include "support/desktop.h"
#include "support/main_context.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using insertion_test::FakeContextProvider;
using insertion_test::Focus;
using insertion_test::MemoryStream;
using testing_support::Process;

const std::string kText = "hello big dog";
const std::string kReported = "> [3 words, 13 chars]\n";
const std::string kTiming = "  speech-end-to-text: 204.0 ms (asr 200.0 ms + normalize 1.5 ms + insert 2.5 ms)\n\n";
// A 2x2 PNG (it holds NUL bytes, so a text path would truncate it).
const std::string kPng(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x02\x00\x00\x00\x02\x08\x06\x00"
    "\x00\x00\x72\xb6\x0d\x24\x00\x00\x00\x11\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf\xc0\x00\x42\xff\x19\x60\x0c\x00"
    "\x43\xce\x07\xf9\x58\xed\x66\xa0\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
    74);

using testing_support::pump_until;
using testing_support::run_pumping;

std::string read_clipboard(const std::string& target) {
    auto r = run_pumping({"/usr/bin/xclip", "-o", "-selection", "clipboard", "-t", target}, 20s);
    return r.exit_code == 0 ? r.out : "<xclip -o failed: " + r.err + ">";
}

std::function<std::chrono::steady_clock::time_point()> stepping_clock() {
    auto t = std::make_shared<std::chrono::steady_clock::time_point>();
    return [t] {
        auto now = *t;
        *t += 2500us;
        return now;
    };
}

// Forwards to the real clipboard and counts the scheduled tasks that ran.
class CountingPasteboard : public platform::Pasteboard {
public:
    explicit CountingPasteboard(std::shared_ptr<platform::Pasteboard> real) : real_(std::move(real)) {}
    platform::ClipboardResult<platform::ClipboardSnapshot> snapshot() override { return real_->snapshot(); }
    platform::ClipboardResult<std::int64_t> write_text(std::string_view t) override { return real_->write_text(t); }
    platform::ClipboardResult<void> restore(const platform::ClipboardSnapshot& s) override { return real_->restore(s); }
    platform::ClipboardResult<void> clear() override { return real_->clear(); }
    platform::ClipboardResult<std::int64_t> change_count() override { return real_->change_count(); }
    void schedule(std::chrono::milliseconds delay, std::function<void()> task) override {
        real_->schedule(delay, [this, task = std::move(task)] {
            task();
            ++ran;
        });
    }
    void schedule_after_fetch(std::chrono::milliseconds floor, std::chrono::milliseconds bound,
                              std::function<void(platform::FetchOutcome)> done) override {
        real_->schedule_after_fetch(floor, bound, [this, done = std::move(done)](platform::FetchOutcome outcome) {
            done(outcome);
            ++ran;
        });
    }
    int ran = 0;

private:
    std::shared_ptr<platform::Pasteboard> real_;
};

class InsertionDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        insertion_test::init_x_threads();
        QUILLET_START_DESKTOP(desktop_, testing_support::DesktopOptions{});
        // This process is a clipboard client only; it has nothing to show on the accessibility bus.
        setenv("NO_AT_BRIDGE", "1", 1);
        auto board = platform::open_system_pasteboard(timeout_);
        ASSERT_TRUE(board) << board.error().display();
        real_ = *board;
        pasteboard_ = std::make_shared<CountingPasteboard>(real_);
        auto keys = platform::open_system_paste_keystroke();
        ASSERT_TRUE(keys) << keys.error().chain();
        keystroke_ = *keys;
    }

    void TearDown() override {
        if (window_) {
            window_->send("quit\n");
            window_->finish(5s);
        }
    }

    void open_window(const std::string& focus, std::vector<std::string> extra = {}) {
        std::vector<std::string> argv{"/usr/bin/python3", testing_support::source_dir() + "/tests/harness/test_window.py"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        testing_support::ProcessOptions options;
        options.env["NO_AT_BRIDGE"] = std::nullopt;
        window_ = std::make_unique<Process>(argv, options);
        ASSERT_TRUE(window_->wait_for_stdout("ready ", 30s)) << window_->out();
        window_->send("focus " + focus + "\n");
        ASSERT_TRUE(window_->wait_for_stdout("focus " + focus, 10s)) << window_->out();
    }

    // Waits for the window to say `needle`, answering its clipboard requests meanwhile.
    bool window_says(const std::string& needle, std::chrono::milliseconds timeout = 20s) {
        return pump_until(timeout, [&] { return window_->wait_for_stdout(needle, 10ms); });
    }

    // The entry's text, as the window reports it (quoted as JSON).
    std::string entry_text(const std::string& name) {
        window_->send("text " + name + "\n");
        EXPECT_TRUE(window_->wait_for_stdout("text " + name + " ", 10s));
        auto out = window_->out();
        auto at = out.rfind("text " + name + " ");
        auto end = out.find('\n', at);
        return out.substr(at + name.size() + 6, end - at - name.size() - 6);
    }

    // A plain `xclip` owning the clipboard with a text, from a process id we hold.
    std::unique_ptr<Process> start_xclip(const std::string& text) {
        auto file = files_ / ("copy" + std::to_string(++copies_) + ".txt");
        std::ofstream(file, std::ios::binary) << text;
        return std::make_unique<Process>(
            std::vector<std::string>{"/usr/bin/xclip", "-selection", "clipboard", "-quiet", file.string()},
            testing_support::ProcessOptions{});
    }
    void xclip_copy(const std::string& text, std::unique_ptr<Process>& holder) {
        holder = start_xclip(text);
        ASSERT_TRUE(pump_until(10s, [&] { return read_clipboard("UTF8_STRING") == text; }));
    }

    voice_live::InsertContext context(std::deque<Focus> focus, voice_context::AppKind kind = voice_context::AppKind::Other) {
        voice_live::InsertContext ctx;
        ctx.provider = std::make_shared<FakeContextProvider>(std::move(focus), kind);
        ctx.pasteboard = pasteboard_;
        ctx.pending = pending_;
        ctx.keystroke = keystroke_;
        ctx.out = out_.file();
        ctx.err = err_.file();
        ctx.clock = stepping_clock();
        return ctx;
    }

    voice_live::StageTimes times() const { return {100ms, 200ms, 1500us}; }

    std::chrono::milliseconds timeout_{1000};
    std::unique_ptr<testing_support::Desktop> desktop_;
    std::shared_ptr<platform::Pasteboard> real_;
    std::shared_ptr<CountingPasteboard> pasteboard_;
    std::shared_ptr<voice_live::PendingRestore> pending_ = std::make_shared<voice_live::PendingRestore>();
    std::shared_ptr<platform::PasteKeystroke> keystroke_;
    std::unique_ptr<Process> window_;
    MemoryStream out_, err_;
    testing_support::TempDir files_;
    int copies_ = 0;
};

TEST_F(InsertionDesktop, AutoPasteTypesIntoTheEntryAndRestoresEveryTarget) {
    open_window("plain");
    insertion_test::XSelectionOwner owner({{"UTF8_STRING", "old clipboard text"}, {"image/png", kPng}}, true);
    voice_live::insert_and_report(context({Focus::Plain}), kText, times());
    EXPECT_EQ(out_.text(), kReported + "  [copied to clipboard + pasted (Ctrl+V)]\n" + kTiming);
    EXPECT_EQ(err_.text(), "");
    EXPECT_TRUE(window_says("changed plain \"hello big dog\"")) << window_->out();
    ASSERT_TRUE(pump_until(10s, [&] { return pasteboard_->ran == 1; }));  // the restore
    EXPECT_EQ(read_clipboard("UTF8_STRING"), "old clipboard text");
    EXPECT_EQ(read_clipboard("image/png"), kPng);
    auto targets = read_clipboard("TARGETS");
    EXPECT_NE(targets.find("image/png"), std::string::npos) << targets;
    EXPECT_NE(targets.find("UTF8_STRING"), std::string::npos) << targets;

    // The next utterance saves what this process now owns itself, and puts it back again.
    voice_live::insert_and_report(context({Focus::Plain}), " and more", times());
    EXPECT_TRUE(window_says("changed plain \"hello big dog and more\"")) << window_->out();
    ASSERT_TRUE(pump_until(10s, [&] { return pasteboard_->ran == 2; }));
    EXPECT_EQ(read_clipboard("UTF8_STRING"), "old clipboard text");
    EXPECT_EQ(read_clipboard("image/png"), kPng);
    EXPECT_EQ(err_.text(), "");
}

TEST_F(InsertionDesktop, CopyInsideTheDelayIsNeverOverwritten) {
    open_window("plain");
    std::unique_ptr<Process> first, second;
    xclip_copy("old clipboard text", first);
    // Another client copies right after the paste keystroke, inside the restore delay.
    struct CopyAfterPaste : platform::PasteKeystroke {
        std::function<void()> after;
        std::shared_ptr<platform::PasteKeystroke> real;
        quillet::Result<void> paste(platform::PasteChord chord) override {
            auto r = real->paste(chord);
            after();
            return r;
        }
    };
    auto keys = std::make_shared<CopyAfterPaste>();
    keys->real = keystroke_;
    keys->after = [&] {
        auto before = *real_->change_count();
        second = start_xclip("copied meanwhile");
        ASSERT_TRUE(pump_until(5s, [&] { return *real_->change_count() != before; }));
    };
    auto ctx = context({Focus::Plain});
    ctx.keystroke = keys;
    voice_live::insert_and_report(ctx, kText, times());
    EXPECT_EQ(out_.text(), kReported + "  [copied to clipboard + pasted (Ctrl+V)]\n" + kTiming);
    ASSERT_TRUE(pump_until(10s, [&] { return pasteboard_->ran == 1; }));  // the restore, skipped
    std::smatch m;
    auto err = err_.text();
    ASSERT_TRUE(std::regex_match(err, m,
                                 std::regex("\\[clipboard restore skipped -- something else wrote to the clipboard "
                                            "first \\(expected changeCount (\\d+), found (\\d+)\\); your previous "
                                            "clipboard contents were not restored\\]\n")))
        << err;
    EXPECT_LT(std::stoll(m[1]), std::stoll(m[2]));
    EXPECT_EQ(read_clipboard("UTF8_STRING"), "copied meanwhile");
}

TEST_F(InsertionDesktop, EmptyClipboardComesBackEmpty) {
    open_window("plain");
    ASSERT_EQ(insertion_test::clipboard_owner(), 0ul);
    voice_live::insert_and_report(context({Focus::Plain}), kText, times());
    EXPECT_EQ(out_.text(), kReported + "  [copied to clipboard + pasted (Ctrl+V)]\n" + kTiming);
    EXPECT_EQ(err_.text(), "");
    EXPECT_TRUE(window_says("changed plain \"hello big dog\"")) << window_->out();
    ASSERT_TRUE(pump_until(10s, [&] { return pasteboard_->ran == 1; }));
    EXPECT_EQ(insertion_test::clipboard_owner(), 0ul);

    // Only the thread that opened the clipboard may use it.
    platform::ClipboardResult<std::int64_t> elsewhere = 0;
    std::thread([&] { elsewhere = real_->change_count(); }).join();
    ASSERT_FALSE(elsewhere);
    EXPECT_EQ(elsewhere.error().display(),
              "clipboard operation unsupported: the clipboard can only be used from the thread that opened it");
}

TEST_F(InsertionDesktop, PasswordEntryGetsNothingAndTheClipboardKeepsItsOwner) {
    open_window("password");
    std::unique_ptr<Process> xclip;
    xclip_copy("old clipboard text", xclip);
    insertion_test::XWindow owner = insertion_test::clipboard_owner();
    voice_live::insert_and_report(context({Focus::Password}), kText, times());
    EXPECT_EQ(out_.text(), kReported +
                               "  [insertion refused: SecureField -- nothing was typed or copied to the clipboard "
                               "(this is a known secure field)]\n" +
                               kTiming);
    EXPECT_EQ(err_.text(), "");
    EXPECT_EQ(insertion_test::clipboard_owner(), owner);
    EXPECT_EQ(read_clipboard("UTF8_STRING"), "old clipboard text");
    EXPECT_EQ(entry_text("password"), "\"\"");
}

TEST_F(InsertionDesktop, FocusMovingToThePasswordEntryBeforeThePasteStopsIt) {
    open_window("password");
    std::unique_ptr<Process> xclip;
    xclip_copy("old clipboard text", xclip);
    voice_live::insert_and_report(context({Focus::Plain, Focus::Password}), kText, times());
    EXPECT_EQ(out_.text(), kReported +
                               "  [insertion refused: SecureField -- the focus moved to a known secure field before "
                               "the paste; nothing was typed and your previous clipboard contents were put back]\n" +
                               kTiming);
    EXPECT_EQ(read_clipboard("UTF8_STRING"), "old clipboard text");
    EXPECT_EQ(entry_text("password"), "\"\"");
}

TEST_F(InsertionDesktop, ClosingHandsTheContentsToAClipboardManager) {
    open_window("plain");
    insertion_test::XClipboardManager manager;
    auto ctx = context({Focus::Plain});
    ctx.auto_paste = false;  // the transcript stays on the clipboard, owned by this process
    voice_live::insert_and_report(ctx, kText, times());
    EXPECT_EQ(out_.text(), kReported + "  [copied to clipboard]\n" + kTiming);
    ctx = {};
    pasteboard_.reset();
    real_.reset();  // closing the pasteboard stores what it owns
    ASSERT_TRUE(manager.answered());
    auto saved = manager.saved();
    auto text = std::find_if(saved.begin(), saved.end(), [](const auto& t) { return t.first == "UTF8_STRING"; });
    ASSERT_NE(text, saved.end());
    EXPECT_EQ(text->second, kText);
}

class UnknownField : public InsertionDesktop {
protected:
    void stage(std::chrono::milliseconds delay) {
        open_window("plain");
        xclip_copy("old clipboard text", xclip_);
        auto ctx = context({Focus::Unknown});
        ctx.staging_delay = delay;
        voice_live::insert_and_report(ctx, kText, times());
        auto seconds = std::chrono::duration_cast<std::chrono::seconds>(delay).count();
        EXPECT_EQ(out_.text(), kReported +
                                   "  [insertion refused: SecureField (could not confirm this field is safe) -- "
                                   "nothing was typed or auto-pasted, but the transcript was copied to the clipboard "
                                   "for you to paste manually -- it will be cleared automatically in " +
                                   std::to_string(seconds) +
                                   "s if you don't paste it first (or if you copy something else, whichever comes "
                                   "first)]\n" +
                                   kTiming);
        EXPECT_EQ(read_clipboard("UTF8_STRING"), kText);
    }
    std::unique_ptr<Process> xclip_;
};

TEST_F(UnknownField, TranscriptIsStagedAndTheOldClipboardComesBack) {
    stage(1s);
    ASSERT_TRUE(pump_until(20s, [&] { return pasteboard_->ran == 1; }));
    EXPECT_EQ(read_clipboard("UTF8_STRING"), "old clipboard text");
    EXPECT_EQ(entry_text("plain"), "\"\"");
    EXPECT_EQ(err_.text(), "");
}

TEST_F(UnknownField, SomethingCopiedMeanwhileIsKept) {
    stage(1s);
    std::unique_ptr<Process> other;
    xclip_copy("copied meanwhile", other);
    ASSERT_TRUE(pump_until(20s, [&] { return pasteboard_->ran == 1; }));
    EXPECT_EQ(read_clipboard("UTF8_STRING"), "copied meanwhile");
}

TEST_F(InsertionDesktop, TerminalWindowReceivesControlShiftV) {
    open_window("plain", {"--wm-class", "kitty"});
    insertion_test::KeyRecorder keys;
    voice_live::insert_and_report(context({Focus::Plain}, voice_context::AppKind::Terminal), kText, times());
    EXPECT_EQ(out_.text(), kReported + "  [copied to clipboard + pasted (Ctrl+Shift+V)]\n" + kTiming);
    EXPECT_EQ(keys.wait_for(6, 10s),
              (std::vector<std::string>{"+Control_L", "+Shift_L", "+v", "-v", "-Shift_L", "-Control_L"}));
}

// Real applications in turn, on a loaded machine: a terminal-class window, a zenity entry (which
// must get Control+V, not the terminal's chord), a zenity password dialog (refused, no
// keystroke), then a real terminal's shell (Control+Shift+V). The provider is the desktop's own, following the focus by events.
TEST_F(InsertionDesktop, ChordAndRefusalFollowTheFocusOfRealApplicationsUnderLoad) {
    std::vector<std::unique_ptr<Process>> busy;
    for (int i = 0; i < 2; ++i) {
        busy.push_back(std::make_unique<Process>(std::vector<std::string>{"/usr/bin/sha256sum", "/dev/zero"},
                                                 testing_support::ProcessOptions{}));
    }
    open_window("plain", {"--wm-class", "kitty"});
    std::shared_ptr<voice_context::FocusContextProvider> provider = voice_context::FocusContextProvider::for_desktop();
    auto ctx = context({Focus::Plain});
    ctx.provider = provider;
    // Waits, keeping the main context running, until the provider sees the focus `want` in the
    // process `pid`; the last answer.
    auto focus_until = [&](std::int64_t pid, voice_context::SecureFieldStatus want) {
        voice_context::FocusNow now;
        pump_until(60s, [&] {
            now = provider->focus_now();
            return now.pid == pid && now.status == want;
        });
        return now;
    };
    testing_support::ProcessOptions shown;
    shown.env["NO_AT_BRIDGE"] = std::nullopt;  // the dialogs must be on the accessibility bus

    std::int64_t terminal_pid = 0;
    {
        voice_context::FocusNow now;
        ASSERT_TRUE(pump_until(60s, [&] {
            now = provider->focus_now();
            return now.kind == voice_context::AppKind::Terminal &&
                   now.status == voice_context::SecureFieldStatus::NotSecure;
        })) << "the terminal-class window was never seen";
        terminal_pid = now.pid.value_or(0);
    }
    // The worker's snapshot at the start of the utterance names the terminal.
    EXPECT_EQ(provider->capture().cached.app_kind, voice_context::AppKind::Terminal);

    Process entry({"/usr/bin/zenity", "--entry", "--title", "entry dialog", "--text", "type here"}, shown);
    const auto at_entry = focus_until(entry.pid(), voice_context::SecureFieldStatus::NotSecure);
    ASSERT_EQ(at_entry.pid, entry.pid()) << "the entry dialog was never seen with its entry focused";
    EXPECT_NE(at_entry.pid, terminal_pid);
    {
        insertion_test::KeyRecorder keys;
        voice_live::insert_and_report(ctx, kText, times());
        EXPECT_EQ(out_.text(), kReported + "  [copied to clipboard + pasted (Ctrl+V)]\n" + kTiming);
        EXPECT_EQ(keys.wait_for(4, 30s), (std::vector<std::string>{"+Control_L", "+v", "-v", "-Control_L"}));
        // The dialog fetches the transcript from this process, which answers from its main
        // context; the previous contents come back once it has.
        EXPECT_TRUE(pump_until(30s, [&] { return !ctx.pending->pending(); }));
        // The dialog prints its entry's text when accepted: the transcript arrived.
        keys.fake_key("Return", true);
        keys.fake_key("Return", false);
        EXPECT_TRUE(pump_until(30s, [&] { return entry.wait_for_stdout(kText, 10ms); })) << entry.out();
    }

    Process password({"/usr/bin/zenity", "--password", "--title", "password dialog"}, shown);
    const auto at_password = focus_until(password.pid(), voice_context::SecureFieldStatus::Secure);
    ASSERT_EQ(at_password.pid, password.pid()) << "the password dialog was never seen with its entry focused";
    {
        insertion_test::KeyRecorder keys;
        voice_live::insert_and_report(ctx, kText, times());
        EXPECT_EQ(out_.text(), kReported + "  [copied to clipboard + pasted (Ctrl+V)]\n" + kTiming + kReported +
                                   "  [insertion refused: SecureField -- nothing was typed or copied to the clipboard "
                                   "(this is a known secure field)]\n" +
                                   kTiming);
        EXPECT_EQ(keys.wait_for(1, 1s), std::vector<std::string>{});  // no keystroke
    }

    // A real terminal with a shell reading a line: it gets the terminal's chord, and the line the
    // shell reads is the transcript.
    testing_support::TempDir files;
    const auto line = files.path() / "line.txt";
    Process terminal({"/usr/bin/lxterminal", "-e",
                      "/bin/bash -c 'read -r line && printf %s \"$line\" > " + line.string() + "'"},
                     shown);
    const auto at_terminal = focus_until(terminal.pid(), voice_context::SecureFieldStatus::NotSecure);
    ASSERT_EQ(at_terminal.pid, terminal.pid()) << "the terminal was never seen with its shell waiting";
    EXPECT_EQ(at_terminal.kind, voice_context::AppKind::Terminal);
    {
        insertion_test::KeyRecorder keys;
        voice_live::insert_and_report(ctx, kText, times());
        EXPECT_NE(out_.text().rfind("  [copied to clipboard + pasted (Ctrl+Shift+V)]\n"), std::string::npos)
            << out_.text();
        EXPECT_EQ(keys.wait_for(6, 30s), (std::vector<std::string>{"+Control_L", "+Shift_L", "+v", "-v", "-Shift_L",
                                                                  "-Control_L"}));
        EXPECT_TRUE(pump_until(30s, [&] { return !ctx.pending->pending(); }));
        keys.fake_key("Return", true);
        keys.fake_key("Return", false);
        EXPECT_TRUE(pump_until(30s, [&] {
            return std::filesystem::exists(line) && testing_support::read_file(line) == kText;
        })) << "the shell did not read the transcript";
    }
    EXPECT_EQ(err_.text(), "");
}

TEST_F(InsertionDesktop, HeldModifiersAreReleasedAroundThePasteAndPressedAgain) {
    open_window("plain");
    insertion_test::KeyRecorder keys;
    keys.fake_key("Alt_L", true);  // the hold key, still down when the transcript arrives
    ASSERT_EQ(keys.wait_for(1, 10s), std::vector<std::string>{"+Alt_L"});
    voice_live::insert_and_report(context({Focus::Plain}), kText, times());
    EXPECT_EQ(keys.wait_for(7, 10s), (std::vector<std::string>{"+Alt_L", "-Alt_L", "+Control_L", "+v", "-v",
                                                                "-Control_L", "+Alt_L"}));
    keys.fake_key("Alt_L", false);
    EXPECT_TRUE(window_says("changed plain \"hello big dog\"")) << window_->out();
}

TEST_F(InsertionDesktop, OwnerThatNeverAnswersGivesReadFailedWithoutHanging) {
    open_window("plain");
    insertion_test::XSelectionOwner hung({{"UTF8_STRING", "never sent"}}, false);
    auto start = std::chrono::steady_clock::now();
    auto snapshot = real_->snapshot();
    auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(snapshot);
    EXPECT_EQ(snapshot.error().display(), "clipboard read failed: the clipboard owner did not list its types within 1000 ms");
    EXPECT_LT(took, 3s);
    EXPECT_GE(hung.requests_seen(), 1);

    insertion_test::KeyRecorder keys;
    voice_live::insert_and_report(context({Focus::Plain}), kText, times());
    EXPECT_EQ(out_.text(), kReported);
    EXPECT_EQ(err_.text(),
              "[insertion failed: ClipboardFailed(\"clipboard read failed: the clipboard owner did not list its types "
              "within 1000 ms\")]\n");
    EXPECT_EQ(keys.wait_for(1, 300ms), std::vector<std::string>{});  // no keystroke
    EXPECT_EQ(insertion_test::clipboard_owner(), hung.window());
}

}  // namespace

namespace {

// A real clipboard manager copies every new clipboard from its owner (Debian's parcellite polls
// twice a second). Its fetches are not the paste: an application that is busy when the keystroke
// arrives must still get the transcript, and the old clipboard must come back afterwards.
TEST_F(InsertionDesktop, ASlowApplicationGetsTheTranscriptWhileAClipboardManagerCopiesIt) {
    insertion_test::XSelectionOwner old({{"UTF8_STRING", "old clipboard text"}}, true);
    testing_support::ProcessOptions options;
    options.env["NO_AT_BRIDGE"] = "1";
    Process manager({"/usr/bin/parcellite", "--no-icon"}, options);
    // The manager is at work once it has copied the old clipboard.
    ASSERT_TRUE(pump_until(20s, [&] { return old.requests_seen() >= 2; })) << manager.err();
    // Busy for longer than the manager's polling period, so that it copies the transcript while
    // the application has not yet asked for it.
    open_window("plain", {"--paste-delay-ms", "700"});
    auto ctx = context({Focus::Plain});
    ctx.paste_fetch_bound = 20s;  // what is tested is the order, not the bound: leave room for a loaded machine
    voice_live::insert_and_report(ctx, kText, times());
    EXPECT_EQ(out_.text(), kReported + "  [copied to clipboard + pasted (Ctrl+V)]\n" + kTiming);
    EXPECT_TRUE(window_says("changed plain "));
    EXPECT_EQ(entry_text("plain"), "\"hello big dog\"");
    ASSERT_TRUE(pump_until(20s, [&] { return pasteboard_->ran == 1; }));  // the restore
    EXPECT_EQ(read_clipboard("UTF8_STRING"), "old clipboard text");
    EXPECT_EQ(err_.text(), "");
}

}  // namespace

namespace {

// The backend's wait for the paste: only a request by the focused window's application ends it.
TEST_F(InsertionDesktop, OnlyTheFocusedApplicationsRequestEndsTheWaitForThePaste) {
    open_window("plain", {"--hold-paste"});
    std::optional<platform::FetchOutcome> outcome;
    auto note = [&](platform::FetchOutcome o) { outcome = o; };

    // Nobody pastes; another client reads the clipboard: the wait runs to its bound.
    ASSERT_TRUE(real_->write_text("first"));
    real_->schedule_after_fetch(0ms, 300ms, note);
    EXPECT_EQ(read_clipboard("UTF8_STRING"), "first");
    ASSERT_TRUE(pump_until(20s, [&] { return outcome.has_value(); }));
    EXPECT_EQ(*outcome, platform::FetchOutcome::NotFetched);

    // The window holds the paste while another client reads; then it pastes.
    outcome.reset();
    ASSERT_TRUE(real_->write_text(kText));
    ASSERT_TRUE(keystroke_->paste(platform::PasteChord::ControlV));
    real_->schedule_after_fetch(0ms, 60s, note);
    ASSERT_TRUE(window_says("paste held"));
    EXPECT_EQ(read_clipboard("UTF8_STRING"), kText);
    // Had the read counted, the wait would have ended right after it was answered.
    EXPECT_FALSE(pump_until(300ms, [&] { return outcome.has_value(); }));
    window_->send("paste\n");  // written while the window's output is read
    EXPECT_TRUE(window_says("changed plain \"hello big dog\""));
    ASSERT_TRUE(pump_until(20s, [&] { return outcome.has_value(); }));
    EXPECT_EQ(*outcome, platform::FetchOutcome::Fetched);
}

}  // namespace
