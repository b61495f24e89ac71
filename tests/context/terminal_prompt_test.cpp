// The password-prompt reading of a terminal's ttys, and the secure-field answer a snapshot gives.
#include "context/terminal_prompt.h"

#include <gtest/gtest.h>

#include "context/secure_field_rule.h"
#include "platform/fake/fake_terminal_ttys.h"

namespace voice_context {
namespace {

using platform::TerminalTtysRead;
using platform::TtyMode;

// All four combinations of the two flags are covered. Echo off is not enough for a prompt: a
// shell's line editor also turns echo off, but it reads key by key, so line input has to be on as
// well.
TEST(TerminalPrompt, TtyModes) {
    struct Case { const char* name; bool echo; bool canonical; bool want; };
    const Case cases[] = {
        {"password prompt: echo off, line input", false, true, true},
        {"ordinary command: echo on, line input", true, true, false},
        {"shell line editor or full-screen program: echo off, raw", false, false, false},
        {"raw with echo on", true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_password_prompt(TtyMode{"/dev/pts/1", c.echo, c.canonical}), c.want);
    }
}

// The answers have an order of precedence. One tty at a prompt settles it as Password, even beside
// gaps in the read. Otherwise a gap gives Unread, and None needs at least one tty read, none
// unreadable and a search that ran to its end.
TEST(TerminalPrompt, FromOneRead) {
    const TtyMode prompt{"/dev/pts/1", false, true};
    const TtyMode shell{"/dev/pts/2", false, false};
    const TtyMode command{"/dev/pts/3", true, true};
    const platform::UnreadableTty denied{"/dev/pts/4", "Permission denied"};
    struct Case { const char* name; TerminalTtysRead read; TerminalPrompt want; };
    // The same shell tty shows the difference: with a full search and the command tty beside it
    // the answer is None, while an unreadable tty or a cut-short search makes it Unread. None is a
    // statement that no password is being asked for, so it must not rest on a partial view.
    const Case cases[] = {
        {"one tty at a prompt", {{prompt}, {}, true, ""}, TerminalPrompt::Password},
        {"a prompt among ordinary ttys", {{shell, prompt, command}, {}, true, ""}, TerminalPrompt::Password},
        {"a prompt wins over an unreadable tty", {{prompt}, {denied}, true, ""}, TerminalPrompt::Password},
        {"a prompt wins over an incomplete search", {{prompt}, {}, false, ""}, TerminalPrompt::Password},
        {"every tty read, none at a prompt", {{shell, command}, {}, true, ""}, TerminalPrompt::None},
        {"an unreadable tty might be the one asking", {{shell}, {denied}, true, ""}, TerminalPrompt::Unread},
        {"a cut-short search might have missed it", {{shell}, {}, false, ""}, TerminalPrompt::Unread},
        {"no tty found at all", {{}, {}, true, ""}, TerminalPrompt::Unread},
        {"only unreadable ttys", {{}, {denied}, true, ""}, TerminalPrompt::Unread},
        {"no such process", {{}, {}, true, "no process 77 in /proc"}, TerminalPrompt::Unread},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(terminal_prompt_from(c.read), c.want);
    }
}

// Three conditions have to hold before the ttys are asked: an application, the Terminal kind and a
// process id. Each of the last three rows takes one of them away.
TEST(TerminalPrompt, OnlyTerminalsWithAProcessAreRead) {
    struct Case { const char* name; bool has_app; AppKind kind; std::optional<std::int64_t> pid; TerminalPrompt want; };
    const Case cases[] = {
        {"a terminal with its process", true, AppKind::Terminal, 4242, TerminalPrompt::Password},
        {"a terminal whose window names no process", true, AppKind::Terminal, std::nullopt, TerminalPrompt::Unread},
        {"an editor", true, AppKind::Code, 4242, TerminalPrompt::Unread},
        {"no application", false, AppKind::Terminal, 4242, TerminalPrompt::Unread},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::FakeTerminalTtys ttys;
        // The fake would report a prompt for whatever it is asked, so an Unread result means that
        // the question was held back.
        ttys.set_answer({{TtyMode{"/dev/pts/1", false, true}}, {}, true, ""});
        ContextSnapshot s;
        // The name is what marks a snapshot as having an application; without it the kind and
        // process id set below do not count.
        if (c.has_app) s.app_name = "window";
        s.app_kind = c.kind;
        s.pid = c.pid;
        EXPECT_EQ(read_terminal_prompt(s, ttys), c.want);
        // Password can come from the fake's answer alone, so the expected result also tells
        // whether a question, with process 4242, must have been recorded.
        const bool asked = c.want == TerminalPrompt::Password;
        EXPECT_EQ(ttys.asked_pids(), asked ? std::vector<std::int64_t>{4242} : std::vector<std::int64_t>{});
    }
}

// Either source can make the answer Secure, and neither can take that back. Failing that, a plain
// element or a prompt reading of None is enough for NotSecure. Unknown is left for the case where
// there is no element and the ttys were not read.
TEST(SecureFieldRule, ElementAndTerminalPrompt) {
    enum class Element { None, Plain, Password };
    struct Case { const char* name; Element element; TerminalPrompt prompt; SecureFieldStatus want; };
    // A plain element at a terminal's password prompt gives Secure, because accessibility shows
    // the terminal as ordinary text. The other way round, a password element with the prompt at
    // None stays Secure too.
    const Case cases[] = {
        {"nothing known", Element::None, TerminalPrompt::Unread, SecureFieldStatus::Unknown},
        {"terminal without accessibility, no prompt", Element::None, TerminalPrompt::None, SecureFieldStatus::NotSecure},
        {"terminal without accessibility, at a prompt", Element::None, TerminalPrompt::Password,
         SecureFieldStatus::Secure},
        {"ordinary field", Element::Plain, TerminalPrompt::Unread, SecureFieldStatus::NotSecure},
        {"accessible terminal, no prompt", Element::Plain, TerminalPrompt::None, SecureFieldStatus::NotSecure},
        {"accessible terminal at a prompt it cannot show", Element::Plain, TerminalPrompt::Password,
         SecureFieldStatus::Secure},
        {"password field", Element::Password, TerminalPrompt::Unread, SecureFieldStatus::Secure},
        {"password field wins over a tty without prompt", Element::Password, TerminalPrompt::None,
         SecureFieldStatus::Secure},
        {"both say password", Element::Password, TerminalPrompt::Password, SecureFieldStatus::Secure},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ContextSnapshot s;
        // Element::None leaves focused empty, which is different from a focused element that is
        // not secure: with the prompt Unread the first gives Unknown and the second NotSecure.
        if (c.element != Element::None) {
            s.focused = ActionableElement{};
            s.focused->secure = c.element == Element::Password;
        }
        s.terminal_prompt = c.prompt;
        EXPECT_EQ(secure_field_status(s), c.want);
    }
}

}  // namespace
}  // namespace voice_context
