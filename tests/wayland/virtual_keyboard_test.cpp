// The paste chord and typing through our virtual keyboard into a native Wayland GTK 3 entry
// (GDK_BACKEND=wayland, run as the session's user) under a headless sway session: Control+V
// pastes what our wlr-data-control clipboard offers, a whole insertion pastes the transcript and
// puts the user's clipboard back, and typed text arrives as written, characters the layout has no
// key for included, and Control+Shift+V pastes into a native Wayland terminal (foot).
#include <glib.h>
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <nlohmann/json.hpp>

#include "base/utf8.h"
#include "insertion/fake_context_provider.h"
#include "insertion/memory_stream.h"
#include "live/insert_and_report.h"
#include "platform/paste_keystroke.h"
#include "platform/pasteboard.h"
#include "platform/text_typer.h"
#include "support/main_context.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/wayland_session.h"
#include "wayland/shared_session.h"

namespace {

using namespace std::chrono_literals;
using testing_support::Process;
using testing_support::pump_until;
using testing_support::WaylandSession;


// Whether sway's focused window belongs to process `pid`.
bool focused_window_is(int pid) {
    testing_support::ProcessOptions options;
    options.timeout = 30s;
    auto tree = testing_support::run_process({"/usr/bin/swaymsg", "-t", "get_tree", "--raw"}, options);
    if (tree.exit_code != 0) return false;
    auto json = nlohmann::json::parse(tree.out, nullptr, false);
    std::function<bool(const nlohmann::json&)> search = [&](const nlohmann::json& node) {
        if (node.value("focused", false) && node.value("pid", -1) == pid) return true;
        for (const char* key : {"nodes", "floating_nodes"}) {
            if (!node.contains(key)) continue;
            for (const auto& child : node[key]) {
                if (search(child)) return true;
            }
        }
        return false;
    };
    return !json.is_discarded() && search(json);
}

class WaylandKeys : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        session_ = wayland_test::shared_session(why);
        // sway is part of the machine's setup (scripts/setup): a missing one fails, never skips.
        ASSERT_NE(session_, nullptr) << why;
        testing_support::ProcessOptions options;
        options.env["GDK_BACKEND"] = "wayland";
        auto script = session_->user_copy(testing_support::source_dir() + "/tests/harness/test_window.py");
        window_ = std::make_unique<Process>(session_->as_user({"/usr/bin/python3", script.string()}), options);
        ASSERT_TRUE(window_->wait_for_stdout("ready ", 60s)) << window_->out() << window_->err();
        ASSERT_TRUE(pump_until(30s, [&] { return focused_window_is(window_->pid()); }))
            << "sway never focused the test window";
    }

    void TearDown() override {
        if (window_) {
            window_->send("quit\n");
            window_->finish(5s);
        }
    }

    // Waits, keeping our clipboard served, until the plain entry holds exactly `text`.
    bool entry_becomes(const std::string& text) {
        // The window writes JSON as Python does: everything outside ASCII escaped.
        auto needle = "changed plain " + nlohmann::json(text).dump(-1, ' ', true) + "\n";
        return pump_until(30s, [&] { return window_->wait_for_stdout(needle, 10ms); });
    }

    // What another application gets when it pastes `type`; our clipboard keeps being served.
    std::string paste_elsewhere(const std::string& type) {
        auto result = testing_support::run_pumping(
            session_->as_user({"/usr/bin/wl-paste", "--no-newline", "--type", type}), 30s);
        EXPECT_EQ(result.exit_code, 0) << result.err;
        return result.out;
    }

    std::string entry_text() {
        window_->send("text plain\n");
        if (!window_->wait_for_stdout("text plain ", 10s) || !window_->wait_for_stdout("\n", 5s)) return "<no answer>";
        const auto& out = window_->out();
        auto at = out.rfind("text plain ") + 11;
        return nlohmann::json::parse(out.substr(at, out.find('\n', at) - at)).get<std::string>();
    }

    WaylandSession* session_ = nullptr;
    std::unique_ptr<Process> window_;
};

TEST_F(WaylandKeys, ControlVPastesWhatOurClipboardOffers) {
    auto pasteboard = platform::open_wayland_pasteboard();
    ASSERT_TRUE(pasteboard) << pasteboard.error().display();
    auto keystroke = platform::open_wayland_paste_keystroke();
    ASSERT_TRUE(keystroke) << keystroke.error().chain();
    const std::string text = "pasted through a keyboard of our own";
    auto written = (*pasteboard)->write_text(text);
    ASSERT_TRUE(written) << written.error().display();

    auto pasted = (*keystroke)->paste(platform::PasteChord::ControlV);
    ASSERT_TRUE(pasted) << pasted.error().chain();
    EXPECT_TRUE(entry_becomes(text)) << window_->out();
    // A second chord on the same keyboard pastes again, even while the user holds Shift on their
    // own keyboard (Control+Shift+V does not paste in a GTK entry): nothing of the first chord
    // stays held, and the other keyboard's modifiers do not join ours.
    std::string why;
    ASSERT_TRUE(session_->keys("press Shift_L", why)) << why;
    ASSERT_TRUE(session_->keys("tap a", why)) << why;
    ASSERT_TRUE(entry_becomes(text + "A")) << "Shift is not held on the user's keyboard: " << window_->out();
    ASSERT_TRUE((*keystroke)->paste(platform::PasteChord::ControlV));
    EXPECT_TRUE(entry_becomes(text + "A" + text)) << window_->out();
    ASSERT_TRUE(session_->keys("release Shift_L", why)) << why;
}

TEST_F(WaylandKeys, AnInsertionPastesTheTranscriptAndPutsTheUsersClipboardBack) {
    auto pasteboard = platform::open_wayland_pasteboard();
    ASSERT_TRUE(pasteboard) << pasteboard.error().display();
    auto keystroke = platform::open_wayland_paste_keystroke();
    ASSERT_TRUE(keystroke) << keystroke.error().chain();
    // The user's clipboard: an image and a text from another application.
    const std::string image = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(100 * 1024, '\x01');
    auto file = session_->dir() / "bin" / "user-image";
    testing_support::write_file(file, image);
    std::filesystem::permissions(file, std::filesystem::perms::others_read, std::filesystem::perm_options::add);
    auto before = (*pasteboard)->change_count();
    ASSERT_TRUE(before);
    Process owner(session_->as_user({"/bin/sh", "-c", "exec /usr/bin/wl-copy --foreground --type image/png <\"$0\"",
                                     file.string()}),
                  {});
    ASSERT_TRUE(pump_until(30s, [&] {
        auto now = (*pasteboard)->change_count();
        return now && *now > *before;
    })) << owner.err();

    insertion_test::MemoryStream out, err;
    voice_live::InsertContext ctx;
    ctx.provider = std::make_shared<insertion_test::FakeContextProvider>(
        std::deque<insertion_test::Focus>{insertion_test::Focus::Plain});
    ctx.pasteboard = *pasteboard;
    ctx.keystroke = *keystroke;
    ctx.out = out.file();
    ctx.err = err.file();
    voice_live::insert_and_report(ctx, "hello big dog", {100ms, 200ms, 1500us});
    // The snapshot of the user's clipboard arrives from the main loop before anything is pasted.
    EXPECT_TRUE(pump_until(30s, [&] { return out.text().find("[copied to clipboard + pasted (Ctrl+V)]") !=
                                              std::string::npos; }))
        << out.text();
    EXPECT_TRUE(entry_becomes("hello big dog")) << window_->out();
    ASSERT_TRUE(pump_until(30s, [&] { return !ctx.pending->pending(); })) << "the restore never ran";
    EXPECT_EQ(err.text(), "");
    EXPECT_TRUE(paste_elsewhere("image/png") == image) << "the restored image differs";
    owner.finish(1s);
}

TEST_F(WaylandKeys, TypedTextArrivesAsWrittenWhateverTheLayoutLacks) {
    auto typer = platform::open_wayland_text_typer();
    ASSERT_TRUE(typer) << typer.error().chain();
    std::string many;  // 100 different characters, more than the layout has empty keys
    for (char32_t cp = 0x4E00; cp < 0x4E00 + 100; ++cp) many += quillet::utf8::encode(cp);
    struct Case {
        const char* name;
        std::string text;
        std::string error_start;  // empty: typed
    };
    const Case cases[] = {
        {"shifted and plain keys", "Hello, World: (1+1=2) ~ \"ok\"?", ""},
        {"characters the US layout lacks, then its own again", "na\xC3\xAFve \xE2\x9C\x93 \xF0\x9F\x98\x80 ok", ""},
        {"more characters outside the layout than it has empty keys", many,
         "nothing was typed: the text holds 100 different characters the keyboard layout has no key for; at most "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        window_->send("clear plain\n");
        ASSERT_TRUE(window_->wait_for_stdout("cleared plain", 10s)) << window_->out();
        auto typed = (*typer)->type_text(c.text);
        if (c.error_start.empty()) {
            ASSERT_TRUE(typed) << typed.error().chain();
            EXPECT_EQ(typed->characters, quillet::utf8::decode(c.text).size());
            EXPECT_TRUE(entry_becomes(c.text)) << window_->out();
        } else {
            ASSERT_FALSE(typed);
            EXPECT_EQ(typed.error().chain().rfind(c.error_start, 0), 0u) << typed.error().chain();
            EXPECT_EQ(entry_text(), "");
        }
    }
}

// foot, a native Wayland terminal: Control+V there is a literal character, Control+Shift+V pastes.
TEST(WaylandTerminal, ControlShiftVPastesIntoATerminal) {
    std::string why;
    auto* session = wayland_test::shared_session(why);
    // sway is part of the machine's setup (scripts/setup): a missing one fails, never skips.
    ASSERT_NE(session, nullptr) << why;
    auto pasteboard = platform::open_wayland_pasteboard();
    ASSERT_TRUE(pasteboard) << pasteboard.error().display();
    auto keystroke = platform::open_wayland_paste_keystroke();
    ASSERT_TRUE(keystroke) << keystroke.error().chain();
    auto typer = platform::open_wayland_text_typer();
    ASSERT_TRUE(typer) << typer.error().chain();
    // What the terminal's program reads, line by line, lands in a file of the session user's.
    auto typed = session->dir() / "home" / "typed.txt";
    Process terminal(session->as_user({"/usr/bin/foot", "--app-id=quillet-test-terminal", "/bin/sh", "-c",
                                       "exec cat >\"$HOME/typed.txt\""}),
                     {});
    ASSERT_TRUE(pump_until(60s, [&] { return focused_window_is(terminal.pid()); }))
        << "sway never focused the terminal: " << terminal.err();

    ASSERT_TRUE((*pasteboard)->write_text("pasted into a terminal"));
    auto pasted = (*keystroke)->paste(platform::PasteChord::ControlShiftV);
    ASSERT_TRUE(pasted) << pasted.error().chain();
    ASSERT_TRUE((*typer)->type_text("\n"));
    EXPECT_TRUE(pump_until(30s, [&] {
        std::error_code missing;
        return std::filesystem::file_size(typed, missing) > 0 && testing_support::read_file(typed) == "pasted into a terminal\n";
    })) << testing_support::read_file(typed);
    terminal.finish(1s);
}

}  // namespace
