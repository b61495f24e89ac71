/*
 * Runs real_reader against fake focus and tty readers and checks the snapshot it puts together.
 * The frontmost window is read first; its process id then goes into the question for the focused
 * element, and for a terminal into the question for its ttys. With no frontmost window neither the
 * element nor a process is asked about, and the coverage carries the reason. A failed element read
 * costs the element alone: name, kind and process from the window stay in the snapshot. The fakes
 * record the process ids they were asked about, so the tests can also prove that a question was
 * not put.
 */
#include <gtest/gtest.h>

#include "context/focus_context_provider.h"
#include "platform/fake/fake_focus_reader.h"
#include "platform/fake/fake_terminal_ttys.h"

namespace voice_context {
namespace {

using platform::FakeFocusReader;
using platform::FocusFailure;
using platform::FocusedElementRead;
using platform::FrontmostApp;
using platform::FrontmostRead;

// Wraps a text in the nested coverage types as a reason for being unavailable, so that expected
// values can be compared whole with the snapshot's coverage.
Coverage message_coverage(std::string text) {
    return Coverage{Coverage::Unavailable{UnavailableReason{UnavailableReason::Message{std::move(text)}}}};
}

// The window name differs from the class on purpose: the tests can then tell which of the two
// became app_name. The second member of the result is the error text, empty for a read that
// worked.
FrontmostRead kitty_window() {
    FrontmostApp app;
    app.app_class = "kitty";
    app.app_instance = "kitty";
    app.name = "~/src: vim";
    app.pid = 4242;
    return {app, {}};
}

// The role decides whether the element counts as secure; the title is expected back as its label.
FocusedElementRead focused_text(const char* role) {
    FocusedElementRead r;
    platform::RawElement e;
    e.role = role;
    e.title = "Message";
    r.element = e;
    return r;
}

// The code matters for Kind::Code and the text for Kind::Message. The api selects the wording for
// a missing element, "AT-SPI" or "AX".
FocusedElementRead failure(FocusFailure::Kind kind, std::int64_t code = 0, std::string text = {},
                           platform::AccessibilityApi api = platform::AccessibilityApi::AtSpi) {
    FocusedElementRead r;
    r.api = api;
    r.failure = {kind, code, std::move(text)};
    return r;
}

TEST(RealReader, NoFrontmostApplication) {
    FakeFocusReader reader;
    ContextSnapshot s = real_reader(reader);
    // A new fake has no frontmost window and no error text, so real_reader supplies its own
    // message. When the window read brings an error text, as further down, that text is used
    // instead.
    EXPECT_EQ(s.coverage, message_coverage("_NET_ACTIVE_WINDOW reported no frontmost application"));
    EXPECT_FALSE(s.app_name);
    EXPECT_TRUE(s.elements.empty());
    EXPECT_FALSE(s.focused);
    EXPECT_TRUE(reader.asked_pids().empty());  // nothing to ask about

    reader.set_frontmost({std::nullopt, "cannot connect to the X display :9"});
    EXPECT_EQ(real_reader(reader).coverage, message_coverage("cannot connect to the X display :9"));
}

TEST(RealReader, FocusedElement) {
    FakeFocusReader reader;
    reader.set_frontmost(kitty_window());
    reader.set_focused(focused_text("password text"));
    ContextSnapshot s = real_reader(reader);
    // Even a successful read does not claim to know the whole window: the coverage says that one
    // element was read, and why no more.
    EXPECT_EQ(s.coverage, (Coverage{Coverage::FocusedOnly{
                              "only the focused element is read; a full AT-SPI tree walk is out of scope for this "
                              "backend"}}));
    EXPECT_EQ(s.app_name, "~/src: vim");
    EXPECT_EQ(s.app_kind, AppKind::Terminal);
    EXPECT_EQ(s.app_id, "kitty");
    EXPECT_EQ(s.pid, 4242);
    ASSERT_TRUE(s.focused);
    EXPECT_TRUE(s.focused->secure);
    EXPECT_EQ(s.focused->label, "Message");
    ASSERT_EQ(s.elements.size(), 1u);
    // The focused element is also the single entry of elements, as an equal value, so code that
    // walks the list meets it too.
    EXPECT_EQ(s.elements[0], *s.focused);
    // Exactly one question, with the window's own process id. A second read or a missing id would
    // change this list.
    EXPECT_EQ(reader.asked_pids(), (std::vector<std::optional<std::int64_t>>{4242}));
}

TEST(RealReader, NameAndKindFallbacks) {
    struct Case {
        const char* name;
        // The braces fill class, instance, name and process id in this order. The name falls back
        // from the window name to the class and then to "Unknown"; the kind tries the class first
        // and then the instance, as with "Navigator-x" and "firefox", which give Browser.
        FrontmostApp app;
        std::string want_name;
        AppKind want_kind;
    };
    const Case cases[] = {
        {"no window name: the class", {"Firefox", "Navigator", std::nullopt, 1}, "Firefox", AppKind::Browser},
        {"class unknown, instance known", {"Navigator-x", "firefox", "Mozilla Firefox", 1}, "Mozilla Firefox",
         AppKind::Browser},
        {"no WM_CLASS at all", {std::nullopt, std::nullopt, "raw window", std::nullopt}, "raw window", AppKind::Other},
        {"nothing known", {std::nullopt, std::nullopt, std::nullopt, std::nullopt}, "Unknown", AppKind::Other},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeFocusReader reader;
        reader.set_frontmost({c.app, {}});
        // The element read fails in each row, so name and kind can come from the window alone.
        reader.set_focused(failure(FocusFailure::Kind::NoFocusedElement));
        ContextSnapshot s = real_reader(reader);
        EXPECT_EQ(s.app_name, c.want_name);
        EXPECT_EQ(s.app_kind, c.want_kind);
        // The id is the class as it was read. It stays empty when the class is missing and does
        // not take over the instance or the "Unknown" used for the name.
        EXPECT_EQ(s.app_id, c.app.app_class);
        EXPECT_EQ(s.pid, c.app.pid);
    }
}

TEST(RealReader, FailuresKeepTheApplication) {
    using K = FocusFailure::Kind;
    struct Case { const char* name; FocusedElementRead read; Coverage want; };
    // Each kind of failure keeps its own form in the coverage. NotTrusted and TimedOut have types
    // of their own, while the others become messages: code -25200 turns into "AXError(-25200)",
    // and a message passes through unchanged.
    const Case cases[] = {
        {"not trusted", failure(K::NotTrusted),
         Coverage{Coverage::Unavailable{UnavailableReason{UnavailableReason::NotTrusted{}}}}},
        {"timed out", failure(K::TimedOut),
         Coverage{Coverage::Unavailable{UnavailableReason{UnavailableReason::TimedOut{}}}}},
        {"no focused element (AT-SPI)", failure(K::NoFocusedElement),
         message_coverage("app reports no focused UI element right now (no window focused, or the app does not "
                          "participate in AT-SPI)")},
        {"no focused element (AX)", failure(K::NoFocusedElement, 0, {}, platform::AccessibilityApi::Ax),
         message_coverage("app reports no focused UI element right now (no window focused, or the app does not "
                          "participate in AX)")},
        {"an AX error code", failure(K::Code, -25200, {}, platform::AccessibilityApi::Ax),
         message_coverage("AXError(-25200)")},
        {"a message", failure(K::Message, 0, "no accessibility bus (AT-SPI): gone"),
         message_coverage("no accessibility bus (AT-SPI): gone")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeFocusReader reader;
        reader.set_frontmost(kitty_window());
        reader.set_focused(c.read);
        ContextSnapshot s = real_reader(reader);
        EXPECT_EQ(s.coverage, c.want);
        EXPECT_EQ(s.app_name, "~/src: vim");
        EXPECT_EQ(s.app_kind, AppKind::Terminal);
        // No placeholder element is made up for a failed read; both the list and the focused
        // element stay empty.
        EXPECT_TRUE(s.elements.empty());
        EXPECT_FALSE(s.focused);
    }
}

TEST(RealReader, TerminalPromptFromTheTtys) {
    using platform::TtyMode;
    struct Case {
        const char* name;
        FrontmostRead window;
        platform::TerminalTtysRead ttys;
        TerminalPrompt want;
        std::vector<std::int64_t> want_asked;
    };
    // The editor keeps process 4242, and its row gives the ttys the same password answer as the
    // first terminal row. The kind is thus the one thing that stops the ttys from being read.
    FrontmostRead editor = kitty_window();
    editor.app->app_class = "Code";
    editor.app->app_instance = "code";
    // The two flags of TtyMode are echo and line input. Echo off with line input on reads as a
    // password prompt; echo off with line input off is a shell's own line editor.
    const Case cases[] = {
        {"a terminal at a password prompt", kitty_window(), {{TtyMode{"/dev/pts/3", false, true}}, {}, true, ""},
         TerminalPrompt::Password, {4242}},
        {"a terminal at its shell", kitty_window(), {{TtyMode{"/dev/pts/3", false, false}}, {}, true, ""},
         TerminalPrompt::None, {4242}},
        {"a terminal whose ttys cannot be read", kitty_window(), {{}, {{"/dev/pts/3", "Permission denied"}}, true, ""},
         TerminalPrompt::Unread, {4242}},
        {"not a terminal: nothing read", editor, {{TtyMode{"/dev/pts/3", false, true}}, {}, true, ""},
         TerminalPrompt::Unread, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeFocusReader reader;
        reader.set_frontmost(c.window);
        // The tty answer has to get through although no element could be read, which is the usual
        // state of a terminal without accessibility.
        reader.set_focused(failure(FocusFailure::Kind::NoFocusedElement));
        platform::FakeTerminalTtys ttys;
        ttys.set_answer(c.ttys);
        ContextSnapshot s = real_reader(reader, &ttys);
        EXPECT_EQ(s.terminal_prompt, c.want);
        EXPECT_EQ(s.app_instance, c.window.app->app_instance);
        // An empty list shows that the question was not put at all, which the Unread result alone
        // could not tell from a failed read.
        EXPECT_EQ(ttys.asked_pids(), c.want_asked);
        // Without a tty reader nothing changes.
        EXPECT_EQ(real_reader(reader).terminal_prompt, TerminalPrompt::Unread);
    }
}

}  // namespace
}  // namespace voice_context
