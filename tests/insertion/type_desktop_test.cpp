// Typing through XTEST into a real GTK entry under the virtual desktop: every character arrives
// as written whatever the layout, the keyboard map and the user's held keys are as they were
// afterwards, and a clipboard too large to save is left alone while the transcript is typed.
#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "base/utf8.h"
#include "insertion/fake_context_provider.h"
#include "insertion/memory_stream.h"
#include "insertion/x_clients.h"
#include "live/insert_and_report.h"
#include "platform/paste_keystroke.h"
#include "platform/pasteboard.h"
#include "platform/text_typer.h"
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
using testing_support::pump_until;
using testing_support::run_pumping;

class TypingDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        insertion_test::init_x_threads();
        QUILLET_START_DESKTOP(desktop_, testing_support::DesktopOptions{});
        setenv("NO_AT_BRIDGE", "1", 1);
        auto typer = platform::open_system_text_typer();
        ASSERT_TRUE(typer) << typer.error().chain();
        typer_ = *typer;
    }

    void TearDown() override {
        if (window_) {
            window_->send("quit\n");
            window_->finish(5s);
        }
    }

    void open_window() {
        testing_support::ProcessOptions options;
        options.env["NO_AT_BRIDGE"] = std::nullopt;
        window_ = std::make_unique<Process>(
            std::vector<std::string>{"/usr/bin/python3", testing_support::source_dir() + "/tests/harness/test_window.py"},
            options);
        ASSERT_TRUE(window_->wait_for_stdout("ready ", 30s)) << window_->out();
        window_->send("focus plain\n");
        ASSERT_TRUE(window_->wait_for_stdout("focus plain", 10s)) << window_->out();
    }

    void clear_entry() {
        window_->send("clear plain\n");
        ASSERT_TRUE(window_->wait_for_stdout("cleared plain", 10s)) << window_->out();
    }

    // The plain entry's text, decoded from the window's JSON.
    std::string entry_text() {
        window_->send("text plain\n");
        if (!window_->wait_for_stdout("text plain ", 10s)) return "<no answer>";
        // The answer line may still be arriving.
        window_->wait_for_stdout("\n", 5s);
        const auto& out = window_->out();
        auto at = out.rfind("text plain ") + 11;
        return nlohmann::json::parse(out.substr(at, out.find('\n', at) - at)).get<std::string>();
    }

    // Waits (bounded) until the entry holds `want`; what it holds at the end.
    std::string wait_for_entry(const std::string& want) {
        std::string got;
        auto deadline = std::chrono::steady_clock::now() + 10s;
        do {
            got = entry_text();
        } while (got != want && std::chrono::steady_clock::now() < deadline);
        return got;
    }

    // Types on another thread while this one keeps reading the window's output: the window
    // reports every edit with the whole text, and a full pipe would stop it from handling keys.
    quillet::Result<platform::TypedText> type(const std::string& text) {
        std::atomic<bool> done{false};
        quillet::Result<platform::TypedText> result = platform::TypedText{};
        std::thread typing([&] {
            result = typer_->type_text(text);
            done = true;
        });
        while (!done) window_->wait_for_stdout("\x01 never printed", 20ms);
        typing.join();
        return result;
    }

    std::unique_ptr<testing_support::Desktop> desktop_;
    std::shared_ptr<platform::TextTyper> typer_;
    std::unique_ptr<Process> window_;
};

TEST_F(TypingDesktop, EveryCharacterArrivesAndTheKeyboardMapComesBack) {
    open_window();
    std::string many_distinct;  // more distinct characters than one remap of the spare keys holds
    for (char32_t cp = 0x4e00; cp < 0x4e00 + 300; ++cp) many_distinct += quillet::utf8::encode(cp);
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"ASCII", "Hello, World! 0123 ~`@#$%^&*()_+-=[]{}|;':\",./<>? and so on"},
        {"outside the layout", "caf\u00e9 \u00fcber Stra\u00dfe \u20ac5 \u00f1 \u03a9 \U0001F600 \u4e2d\u6587 \u65e5\u672c\u8a9e"},
        {"repeats of few keys", "aaaa bbbb aaaa"},
        {"more distinct characters than spare keys", many_distinct},
    };
    const auto before = insertion_test::keyboard_map();
    ASSERT_FALSE(before.keysyms.empty());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clear_entry();
        auto typed = type(c.text);
        ASSERT_TRUE(typed) << typed.error().chain();
        EXPECT_EQ(typed->notice, "");
        EXPECT_EQ(wait_for_entry(c.text), c.text);
        EXPECT_TRUE(insertion_test::keyboard_map() == before);
    }
}

TEST_F(TypingDesktop, HeldModifiersAreReleasedAroundTypingAndPressedAgain) {
    open_window();
    insertion_test::KeyRecorder keys;
    keys.fake_key("Alt_L", true);  // the hold key, still down when the transcript arrives
    ASSERT_EQ(keys.wait_for(1, 10s), std::vector<std::string>{"+Alt_L"});
    auto typed = typer_->type_text("ab");
    ASSERT_TRUE(typed) << typed.error().chain();
    auto seen = keys.wait_for(7, 10s);
    ASSERT_EQ(seen.size(), 7u);
    EXPECT_EQ(seen[1], "-Alt_L");
    EXPECT_EQ(seen[6], "+Alt_L");
    EXPECT_TRUE(insertion_test::key_is_down("Alt_L"));
    keys.fake_key("Alt_L", false);
    EXPECT_FALSE(insertion_test::key_is_down("Alt_L"));
    EXPECT_EQ(wait_for_entry("ab"), "ab");
}

TEST_F(TypingDesktop, WithoutAFreeKeyCodeOneIsBorrowedSaidAndPutBack) {
    open_window();
    ASSERT_GT(insertion_test::fill_empty_key_codes("F20"), 0);
    const auto before = insertion_test::keyboard_map();
    auto typed = type("\u00e9\u20ac a\u00e9");
    ASSERT_TRUE(typed) << typed.error().chain();
    EXPECT_NE(typed->notice.find("the keyboard map has no free key code, so key code "), std::string::npos)
        << typed->notice;
    EXPECT_NE(typed->notice.find(" was borrowed while typing and then put back"), std::string::npos) << typed->notice;
    EXPECT_EQ(wait_for_entry("\u00e9\u20ac a\u00e9"), "\u00e9\u20ac a\u00e9") << window_->out();
    EXPECT_TRUE(insertion_test::keyboard_map() == before);
}

TEST_F(TypingDesktop, LargeImageOnTheClipboardStaysWhileTheTranscriptIsTyped) {
    open_window();
    // 80 MiB, beyond what a snapshot keeps: an image that could not be put back whole.
    testing_support::TempDir files;
    const auto image = files.path() / "large.png";
    {
        std::string chunk(1 << 20, '\0');
        for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>((i * 131 + i / 977) & 0xff);
        std::ofstream out(image, std::ios::binary);
        out.write("\x89PNG\r\n\x1a\n", 8);
        for (int mib = 0; mib < 80; ++mib) out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    }
    Process owner({"/usr/bin/xclip", "-selection", "clipboard", "-t", "image/png", "-quiet", image.string()}, {});
    ASSERT_TRUE(pump_until(10s, [] { return insertion_test::clipboard_owner() != 0; }));
    const auto owner_window = insertion_test::clipboard_owner();

    auto board = platform::open_system_pasteboard();
    ASSERT_TRUE(board) << board.error().display();
    auto keystroke = platform::open_system_paste_keystroke();
    ASSERT_TRUE(keystroke) << keystroke.error().chain();
    MemoryStream out, err;
    voice_live::InsertContext ctx;
    ctx.provider = std::make_shared<FakeContextProvider>(std::deque<Focus>{Focus::Plain});
    ctx.pasteboard = *board;
    ctx.keystroke = *keystroke;
    ctx.typer = typer_;
    ctx.out = out.file();
    ctx.err = err.file();
    // Reading the clipboard goes on from the main context; the insertion says when it is over.
    bool finished = false;
    voice_live::insert_and_report(ctx, "hello big dog", {100ms, 200ms, 1500us}, [&] { finished = true; });
    ASSERT_TRUE(pump_until(30s, [&] { return finished; }));

    EXPECT_EQ(out.text().substr(0, out.text().find("  speech-end-to-text")),
              "> [3 words, 13 chars]\n"
              "  [typed (the clipboard holds more than can be saved and put back, so it was left alone)]\n");
    EXPECT_EQ(err.text(), "");
    EXPECT_EQ(wait_for_entry("hello big dog"), "hello big dog");
    EXPECT_EQ(insertion_test::clipboard_owner(), owner_window);
    // The snapshot gave up on the image part-way; this process goes on reading it while its main
    // context runs, and xclip answers nobody else until that transfer is over (it drops requests
    // meanwhile). It says when it waits for its second transfer (the list of types is not
    // counted), so the first one, the image, is over.
    ASSERT_TRUE(pump_until(60s, [&] { return owner.wait_for_stderr("selection request number 2", 10ms); }))
        << owner.err();
    auto same = run_pumping({"/bin/sh", "-c",
                             "/usr/bin/xclip -o -selection clipboard -t image/png | /usr/bin/cmp - \"$0\"",
                             image.string()}, 90s);
    EXPECT_EQ(same.exit_code, 0) << same.out << same.err;
}

}  // namespace
