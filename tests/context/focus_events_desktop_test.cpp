// The desktop's focus events for real: the X server's active window and the accessibility bus's
// focus changes, followed on this thread's main context while the GTK test windows move the
// focus. Nothing is read directly: the tracker sees the events alone.
#include <gtest/gtest.h>

#include <sstream>

#include "context/context_provider.h"
#include "context/focus_tracker.h"
#include "platform/focus_events.h"
#include "support/desktop.h"
#include "support/main_context.h"
#include "support/process.h"

namespace voice_context {
namespace {

using namespace std::chrono_literals;
using testing_support::Process;

// Generous: the accessibility bus starts its registry on demand, and CI runs on busy cores.
constexpr auto DEADLINE = 30s;

// The test holds these by name until its end, because each step sends commands through process and
// compares pid with what the tracker reports.
struct Window {
    std::unique_ptr<Process> process;
    std::int64_t pid = 0;
};

// Starts the window with args after the script path, then takes the pid from the first output
// line, which has the form "ready <xid> <pid>". The checks are EXPECTs, so a failed start still
// returns a Window, and the pid then matches no application.
Window start_window(std::vector<std::string> args) {
    std::vector<std::string> argv = {"/usr/bin/python3",
                                     testing_support::source_dir() + "/tests/harness/test_window.py"};
    argv.insert(argv.end(), args.begin(), args.end());
    Window w;
    w.process = std::make_unique<Process>(argv, testing_support::ProcessOptions{});
    // Waiting for the newline ensures that the pid's last digits have arrived before the line is
    // parsed.
    EXPECT_TRUE(w.process->wait_for_stdout("\n", DEADLINE)) << "the test window did not start";
    std::istringstream ready(w.process->out());
    std::string word;
    unsigned long xid = 0;
    ready >> word >> xid >> w.pid;
    EXPECT_EQ(word, "ready");
    return w;
}

// The part of a snapshot that a step compares, with defaulted equality so that a whole expectation
// is one ==. The stream operator below lets gtest print it when a step fails.
struct Seen {
    bool covered = false;
    SecureFieldStatus status = SecureFieldStatus::Unknown;
    AppKind kind = AppKind::Other;
    std::optional<std::int64_t> pid;
    bool operator==(const Seen&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Seen& s) {
    if (!s.covered) return os << "not covered";
    const char* status = s.status == SecureFieldStatus::Secure      ? "secure"
                         : s.status == SecureFieldStatus::NotSecure ? "not secure"
                                                                    : "unknown";
    return os << status << " in " << app_kind_name(s.kind) << " pid " << s.pid.value_or(-1);
}

// With no current snapshot this returns the default Seen, whose covered is false. Every step wants
// covered to be true, so an empty tracker can never satisfy one.
Seen seen(const FocusTracker& t) {
    auto s = t.current();
    if (!s) return {};
    return {true, secure_field_status(*s), s->app_kind, s->pid};
}

TEST(FocusEventsDesktop, TerminalEntryAndPasswordEntryAreFollowedByEventsAlone) {
    std::unique_ptr<testing_support::Desktop> desktop;
    QUILLET_START_DESKTOP(desktop, testing_support::DesktopOptions{});
    Window terminal = start_window({"--wm-class", "kitty", "--title", "terminal"});
    Window dialog = start_window({"--title", "dialog"});

    FocusTracker tracker;
    bool windows_live = false, elements_live = false;
    std::string why;
    auto events = platform::make_focus_events();
    events->start([&](const platform::FocusEvent& e) {
        // The two sources report going live separately, so the event's kind picks the flag to set.
        // Reasons for not being live are collected for the assertion's message.
        if (const auto* live = std::get_if<platform::FocusEventsLive>(&e)) {
            (live->kind == platform::FocusEventsLive::Kind::Windows ? windows_live : elements_live) = live->live;
            if (!live->live) why += live->why + "; ";
        }
        tracker.on_event(e);
    });
    // Focus must not move until both sources are live: the tracker reads nothing itself, so a
    // change made earlier could go unseen.
    ASSERT_TRUE(testing_support::pump_until(DEADLINE, [&] { return windows_live && elements_live; })) << why;

    struct Step {
        Window* window;
        const char* entry;
        Seen want;
    };
    // The order covers both kinds of change. From step 1 to 2 the window changes, while from 2 to
    // 3 the dialog stays and only its entry changes, so pid and kind hold while the status goes
    // from NotSecure to Secure.
    const Step steps[] = {
        {&terminal, "plain", {true, SecureFieldStatus::NotSecure, AppKind::Terminal, terminal.pid}},
        {&dialog, "plain", {true, SecureFieldStatus::NotSecure, AppKind::Other, dialog.pid}},
        {&dialog, "password", {true, SecureFieldStatus::Secure, AppKind::Other, dialog.pid}},
        {&terminal, "plain", {true, SecureFieldStatus::NotSecure, AppKind::Terminal, terminal.pid}},
        {&terminal, "password", {true, SecureFieldStatus::Secure, AppKind::Terminal, terminal.pid}},
        {&dialog, "plain", {true, SecureFieldStatus::NotSecure, AppKind::Other, dialog.pid}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(std::string(step.entry) + " entry of pid " + std::to_string(step.window->pid));
        // The test window may have had this entry focused before: move away first, so that the
        // step waits for a change the events report.
        const std::string other = std::string(step.entry) == "plain" ? "password" : "plain";
        // For a "plain" step the window is told "focus password", then "focus plain", and each
        // must be acknowledged before the next is sent.
        for (const std::string& entry : {other, std::string(step.entry)}) {
            step.window->process->send("focus " + entry + "\n");
            ASSERT_TRUE(step.window->process->wait_for_stdout("focus " + entry, DEADLINE));
        }
        // The events arrive on this thread's main context, so the wait has to pump it; a plain
        // sleep would deliver nothing.
        const bool reached = testing_support::pump_until(DEADLINE, [&] { return seen(tracker) == step.want; });
        EXPECT_TRUE(reached) << "last seen: " << seen(tracker);
    }
    // The event source goes before the windows quit, while the tracker and flags its callback
    // refers to still exist.
    events.reset();
    for (Window* w : {&terminal, &dialog}) {
        w->process->send("quit\n");
        w->process->finish(5s);
    }
}

}  // namespace
}  // namespace voice_context
