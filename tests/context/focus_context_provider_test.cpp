/*
 * Checks how FocusContextProvider keeps a snapshot of the focused element without holding up its
 * callers. capture() returns the cached snapshot at once and starts a read on another thread,
 * whose result arrives through pending and updates the cache. A read past the timeout gives a
 * timed-out snapshot, and no second reader starts while the abandoned one is stuck. After
 * follow(), focus events keep the answer current, and focus_now() reads just when they do not
 * cover the focus. The fakes supply windows, events and ttys, and a Gate plays the application
 * that does not answer.
 */
#include "context/focus_context_provider.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/fake/fake_focus_events.h"
#include "platform/fake/fake_focus_reader.h"
#include "platform/fake/fake_terminal_ttys.h"

namespace voice_context {
namespace {

using namespace std::chrono_literals;
using platform::FakeFocusReader;
using platform::FocusedElementRead;
using platform::FrontmostApp;

// Holds reads back until opened, like an application that does not answer.
class Gate {
public:
    // The predicate covers both a wake-up without cause and a gate opened before the reader
    // arrived.
    void wait() {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [&] { return open_; });
    }
    // The gate stays open for good, so later reads pass straight through. Setting the flag under
    // the mutex keeps a waiter from missing the change between its check and its sleep.
    void open() {
        {
            std::lock_guard lock(mu_);
            open_ = true;
        }
        cv_.notify_all();
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    bool open_ = false;
};

// A test owns one; whatever it held back is released when it ends, so no reader stays stuck.
struct GatedReader {
    std::shared_ptr<FakeFocusReader> reader = std::make_shared<FakeFocusReader>();
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    void hold_reads() {
        // The callback holds its own shared_ptr to the gate, so a reader thread still waiting can
        // outlive the GatedReader without touching a destroyed mutex.
        reader->set_on_read([gate = gate] { gate->wait(); });
    }
    // Tests declare the GatedReader before the provider, so the provider is destroyed first, with
    // its reader possibly still held. The provider's destructor must therefore not wait for that
    // reader, or the test would hang before the gate opens.
    ~GatedReader() { gate->open(); }
};

// Security is expressed through the AT-SPI role, not a flag, so the real element rules decide what
// the provider reports.
FocusedElementRead field(bool secure) {
    FocusedElementRead r;
    platform::RawElement e;
    e.role = secure ? "password text" : "text";
    r.element = e;
    return r;
}

void show_window(FakeFocusReader& reader, bool secure) {
    FrontmostApp app;
    app.app_class = "quillet-test-window";
    app.name = "quillet test window";
    app.pid = 77;
    reader.set_frontmost({app, {}});
    reader.set_focused(field(secure));
}

// Both layers have to match: the initial snapshot is Unavailable too, but its reason is a message.
bool is_timed_out(const ContextSnapshot& s) {
    const auto* u = std::get_if<Coverage::Unavailable>(&s.coverage.value);
    return u != nullptr && std::holds_alternative<UnavailableReason::TimedOut>(u->reason.value);
}

// Blocks until the refresh delivers. A channel that ends without a value is recorded as a failure
// and gives a default snapshot, so the caller can go on. Needs a capture with pending set.
ContextSnapshot wait_fresh(ContextCapture& c) {
    auto fresh = c.pending->receive();
    EXPECT_TRUE(fresh.has_value());
    return fresh.value_or(ContextSnapshot{});
}

TEST(FocusContextProvider, FirstCaptureHasNothingYet) {
    auto reader = std::make_shared<FakeFocusReader>();
    show_window(*reader, false);
    FocusContextProvider provider(reader);
    ContextCapture c = provider.capture();
    EXPECT_EQ(c.cached, initial_snapshot());
    EXPECT_EQ(c.cached.coverage,
              (Coverage{Coverage::Unavailable{UnavailableReason{UnavailableReason::Message{"not yet captured"}}}}));
    EXPECT_FALSE(c.cached.app_name);
    EXPECT_EQ(c.cached.seq, 0u);
    ASSERT_TRUE(c.pending);
    ContextSnapshot fresh = wait_fresh(c);
    EXPECT_EQ(fresh.seq, 1u);
    EXPECT_EQ(fresh.app_name, "quillet test window");
    // The refresh closes its channel after sending: a second receive ends instead of waiting.
    EXPECT_FALSE(c.pending->receive());
}

TEST(FocusContextProvider, SequenceNumbersIncreaseAndTheLatestIsCached) {
    auto reader = std::make_shared<FakeFocusReader>();
    show_window(*reader, false);
    FocusContextProvider provider(reader);
    for (std::uint64_t want = 1; want <= 3; ++want) {
        ContextCapture c = provider.capture();
        // cached is one refresh behind. Waiting for the fresh snapshot before the next capture
        // makes this exact, and it requires the provider to store a result no later than it sends
        // it.
        EXPECT_EQ(c.cached.seq, want - 1);
        EXPECT_EQ(wait_fresh(c).seq, want);
    }
    EXPECT_EQ(provider.capture().cached.seq, 3u);
}

TEST(FocusContextProvider, ReaderPastTheTimeoutGivesTimedOut) {
    GatedReader r;
    show_window(*r.reader, false);
    r.hold_reads();
    FocusContextProvider provider(r.reader);
    const auto start = std::chrono::steady_clock::now();
    ContextCapture c = provider.capture();
    const auto capture_took = std::chrono::steady_clock::now() - start;
    ContextSnapshot fresh = wait_fresh(c);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_LT(capture_took, 100ms);  // the caller is never held by a read
    EXPECT_TRUE(is_timed_out(fresh));
    EXPECT_EQ(fresh.seq, 1u);
    EXPECT_FALSE(fresh.app_name);
    EXPECT_TRUE(fresh.elements.empty());
    EXPECT_FALSE(fresh.focused);
    // The lower bound shows that the default timeout was really waited out; the wide upper one
    // leaves room for a loaded machine.
    EXPECT_GE(waited, 300ms);
    EXPECT_LT(waited, 3s);

    // The abandoned reader finishes later; what it read is discarded: the provider still holds
    // the timed-out snapshot, and the next refresh reads afresh.
    r.gate->open();
    // asked_pids() filling up is the sign that the released reader got past the gate and went on
    // reading.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (r.reader->asked_pids().empty() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    ASSERT_EQ(r.reader->asked_pids().size(), 1u);
    ContextCapture next = provider.capture();
    EXPECT_EQ(next.cached, fresh);
    // Until the abandoned reader has returned, no second one starts: the answer is "timed out"
    // at once, with the abandoned read's number.
    ContextSnapshot second = wait_fresh(next);
    while (is_timed_out(second) && std::chrono::steady_clock::now() < deadline) {
        // No new number is used up while the old reader is still on its way out. Once it has
        // returned, a capture starts a real read, which gets 2.
        EXPECT_EQ(second.seq, 1u);
        ContextCapture again = provider.capture();
        second = wait_fresh(again);
    }
    EXPECT_EQ(second.seq, 2u);
    EXPECT_EQ(second.app_name, "quillet test window");
}

TEST(FocusContextProvider, WithTimeoutUsesTheGivenTimeout) {
    GatedReader r;
    show_window(*r.reader, false);
    r.hold_reads();
    auto provider = FocusContextProvider::with_timeout(r.reader, 20ms);
    const auto start = std::chrono::steady_clock::now();
    ContextCapture c = provider->capture();
    EXPECT_TRUE(is_timed_out(wait_fresh(c)));
    // 290 ms is below the 300 ms that the default timeout takes, so the test fails if the given 20
    // ms are ignored.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 290ms);
}

TEST(FocusContextProvider, NoReaderRunsOnTheCallingThread) {
    auto reader = std::make_shared<FakeFocusReader>();
    show_window(*reader, true);
    FocusContextProvider provider(reader);
    for (int i = 0; i < 3; ++i) {
        ContextCapture c = provider.capture();
        // Waiting each time lets the read finish, so three captures make three reads; overlapping
        // ones need not.
        wait_fresh(c);
    }
    const auto threads = reader->reader_threads();
    ASSERT_EQ(threads.size(), 3u);
    for (const auto& id : threads) EXPECT_NE(id, std::this_thread::get_id());
}

TEST(FocusContextProvider, DroppedCaptureStillUpdatesTheSnapshot) {
    auto reader = std::make_shared<FakeFocusReader>();
    show_window(*reader, true);
    FocusContextProvider provider(reader);
    { ContextCapture dropped = provider.capture(); }
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    ContextSnapshot cached;
    do {
        cached = provider.capture().cached;
    } while (cached.seq == 0 && std::chrono::steady_clock::now() < deadline);
    // Polling can start refreshes of its own, so the number may already be past 1.
    EXPECT_GE(cached.seq, 1u);
    ASSERT_TRUE(cached.focused);
    EXPECT_TRUE(cached.focused->secure);
}

// The secure-field answer after one completed refresh (showing `before`) and a second refresh
// that either answers (showing `now`) or hangs past the timeout.
SecureFieldStatus answer_after(bool before, std::optional<bool> now) {
    GatedReader r;
    show_window(*r.reader, before);
    FocusContextProvider provider(r.reader);
    ContextCapture first = provider.capture();
    // The first refresh has to finish, so that the cache holds the earlier state when the second
    // one starts.
    wait_fresh(first);
    if (now) {
        show_window(*r.reader, *now);
    } else {
        r.hold_reads();
    }
    return provider.capture().wait_secure_field_status();
}

TEST(SecureFieldStatus, FreshAndStaleData) {
    struct Case { const char* name; bool before; std::optional<bool> now; SecureFieldStatus want; };
    // An old "secure" still counts after a timeout, as it errs on the side of caution; an old "not
    // secure" becomes Unknown, because the focus may have moved since.
    const Case cases[] = {
        {"fresh password field", false, true, SecureFieldStatus::Secure},
        {"fresh plain field", true, false, SecureFieldStatus::NotSecure},
        {"timed out after a password field: stale data confirms secure", true, std::nullopt, SecureFieldStatus::Secure},
        {"timed out after a plain field: stale data cannot vouch", false, std::nullopt, SecureFieldStatus::Unknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(answer_after(c.before, c.now), c.want);
    }
}

TEST(SecureFieldStatus, FreshSnapshotWithoutFocusFallsBackToTheCache) {
    for (bool before : {true, false}) {
        SCOPED_TRACE(before ? "cached password field" : "cached plain field");
        auto reader = std::make_shared<FakeFocusReader>();
        show_window(*reader, before);
        FocusContextProvider provider(reader);
        ContextCapture first = provider.capture();
        wait_fresh(first);
        FocusedElementRead none;
        // The fresh snapshot arrives in time but names no focused element, so the cached focus is
        // used under the same rule as after a timeout.
        none.failure.kind = platform::FocusFailure::Kind::NoFocusedElement;
        reader->set_focused(none);
        EXPECT_EQ(provider.capture().wait_secure_field_status(),
                  before ? SecureFieldStatus::Secure : SecureFieldStatus::Unknown);
    }
}

TEST(SecureFieldStatus, WithoutPendingRefreshAnswersFromTheCache) {
    ContextCapture none;
    none.cached = initial_snapshot();
    EXPECT_EQ(std::move(none).wait_secure_field_status(), SecureFieldStatus::Unknown);
    // With no refresh outstanding the cache is taken as it stands, so a plain field answers
    // NotSecure here, not Unknown as after a timeout.
    for (bool secure : {true, false}) {
        ContextCapture c;
        c.cached.focused = ActionableElement{};
        c.cached.focused->secure = secure;
        EXPECT_EQ(std::move(c).wait_secure_field_status(),
                  secure ? SecureFieldStatus::Secure : SecureFieldStatus::NotSecure);
    }
}

// A terminal that takes no part in accessibility: its ttys alone decide.
TEST(SecureFieldStatus, TerminalTtysDecideWithoutAccessibility) {
    using platform::TtyMode;
    struct Case { const char* name; platform::TerminalTtysRead ttys; SecureFieldStatus want; };
    // The first two rows differ in the last TtyMode value alone, and that turns NotSecure into
    // Secure. When no tty could be read, the answer is Unknown, not NotSecure.
    const Case cases[] = {
        {"sudo asking", {{TtyMode{"/dev/pts/3", false, true}}, {}, true, ""}, SecureFieldStatus::Secure},
        {"a shell prompt", {{TtyMode{"/dev/pts/3", false, false}}, {}, true, ""}, SecureFieldStatus::NotSecure},
        {"ttys not readable", {{}, {{"/dev/pts/3", "Permission denied"}}, true, ""}, SecureFieldStatus::Unknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto reader = std::make_shared<FakeFocusReader>();
        FrontmostApp app;
        // XTerm is classified as Terminal. With no focused element reported below, nothing but the
        // ttys can settle the answer.
        app.app_class = "XTerm";
        app.app_instance = "xterm";
        app.pid = 4242;
        reader->set_frontmost({app, {}});
        FocusedElementRead none;
        none.failure.kind = platform::FocusFailure::Kind::NoFocusedElement;
        reader->set_focused(none);
        auto ttys = std::make_shared<platform::FakeTerminalTtys>();
        ttys->set_answer(c.ttys);
        // A generous timeout: on a loaded machine the refresh must still finish.
        auto provider = FocusContextProvider::with_timeout(reader, 30s, ttys);
        EXPECT_EQ(provider->capture().wait_secure_field_status(), c.want);
    }
}

// A provider following scripted focus events (both kinds live), over a reader that shows the test
// window with a plain field (pid 77) and can be held back.
struct Following {
    GatedReader r;
    // Not owned: follow() takes the events object, so this pointer must not be used after provider
    // is gone.
    platform::FakeFocusEvents* events = nullptr;
    std::unique_ptr<FocusContextProvider> provider;

    explicit Following(std::chrono::milliseconds timeout = DEFAULT_READ_TIMEOUT) {
        show_window(*r.reader, false);
        provider = FocusContextProvider::with_timeout(r.reader, timeout);
        auto e = std::make_unique<platform::FakeFocusEvents>();
        events = e.get();
        provider->follow(std::move(e));
        events->go_live();
    }
    // Reports a new active window. The name is put together the same way as in the free function
    // focus() below, which makes the expected values match.
    void window(std::uint64_t id, std::int64_t pid, const char* wm_class) {
        FrontmostApp app;
        app.app_class = wm_class;
        app.name = std::string(wm_class) + " window";
        app.pid = pid;
        events->emit(platform::ActiveWindowChanged{id, {app, {}}});
    }
    // Reports focus on an element by role, through events alone; the reader's plain field is left
    // as it is.
    void focus(const char* element, std::int64_t pid, const char* role) {
        platform::FocusedElementChanged e;
        e.element = element;
        e.focused = true;
        e.pid = pid;
        e.raw.role = role;
        events->emit(e);
    }
    // A read counts from its start, so one held at the gate is included.
    std::size_t reads() const { return r.reader->reader_threads().size(); }
};

FocusNow focus(SecureFieldStatus status, AppKind kind, const char* wm_class, std::int64_t pid) {
    return {status, kind, std::string(wm_class) + " window", std::string(wm_class), std::nullopt, pid};
}

TEST(FocusNowTest, EventsAnswerAtOnceWithoutReading) {
    Following f;
    f.window(1, 10, "kitty");
    f.focus("terminal", 10, "terminal");
    EXPECT_EQ(f.provider->focus_now(), focus(SecureFieldStatus::NotSecure, AppKind::Terminal, "kitty", 10));
    f.window(2, 20, "Zenity");
    f.focus("entry", 20, "text");
    EXPECT_EQ(f.provider->focus_now(), focus(SecureFieldStatus::NotSecure, AppKind::Other, "Zenity", 20));
    f.focus("password", 20, "password text");
    EXPECT_EQ(f.provider->focus_now(), focus(SecureFieldStatus::Secure, AppKind::Other, "Zenity", 20));
    // A change the display had made but not yet delivered is caught up on before answering.
    f.events->on_catch_up = [&] {
        f.events->on_catch_up = nullptr;
        f.window(1, 10, "kitty");
        f.focus("terminal", 10, "terminal");
    };
    EXPECT_EQ(f.provider->focus_now(), focus(SecureFieldStatus::NotSecure, AppKind::Terminal, "kitty", 10));
    EXPECT_EQ(f.reads(), 0u);
    // The worker's copy follows the events too.
    EXPECT_EQ(f.provider->capture().cached.app_kind, AppKind::Terminal);
}

TEST(FocusNowTest, WithoutAFocusReportSinceTheWindowChangedOneReadAnswers) {
    // Ten seconds keep a slow machine from turning the expected read into a timeout.
    Following f(10s);
    f.window(1, 10, "kitty");
    f.focus("terminal", 10, "terminal");
    // The terminal's focus report belongs to window 1 and cannot answer for window 2. pid 77 is
    // the one the reader shows, so the read fits the active window.
    f.window(2, 77, "quillet-test-window");
    const FocusNow now = f.provider->focus_now();
    EXPECT_EQ(now.status, SecureFieldStatus::NotSecure);
    EXPECT_EQ(now.pid, 77);
    EXPECT_EQ(f.reads(), 1u);
    // Nothing changed since: the read still covers the focus.
    EXPECT_EQ(f.provider->focus_now(), now);
    EXPECT_EQ(f.reads(), 1u);
}

TEST(FocusNowTest, AStuckReaderBlocksNoOneAndNoSecondReaderStarts) {
    Following f(50ms);
    f.window(1, 77, "quillet-test-window");
    f.r.hold_reads();
    EXPECT_EQ(f.provider->focus_now().status, SecureFieldStatus::Unknown);  // timed out
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(f.provider->focus_now().status, SecureFieldStatus::Unknown);  // at once
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    // Still 1: the second call found the stuck reader and answered without starting another.
    EXPECT_EQ(f.reads(), 1u);
    // Once the stuck reader returns, what it found is dropped, and the next answer reads again.
    f.r.reader->set_on_read(nullptr);
    f.r.gate->open();
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    FocusNow now = f.provider->focus_now();
    // Unknown can go on until the released reader has returned; the deadline keeps a provider that
    // does not recover from looping forever.
    while (now.status == SecureFieldStatus::Unknown && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
        now = f.provider->focus_now();
    }
    EXPECT_EQ(now.status, SecureFieldStatus::NotSecure);
    EXPECT_GE(f.reads(), 2u);  // more only if a loaded machine let a read overrun 50 ms
}

TEST(FocusNowTest, AReadOvertakenByEventsIsDropped) {
    Following f(10s);
    f.window(1, 77, "quillet-test-window");
    f.r.hold_reads();
    // The worker asks at the start of an utterance; its read hangs in the application.
    ContextCapture worker = f.provider->capture();
    // Meanwhile the user moved to a password field elsewhere.
    f.window(2, 20, "Zenity");
    f.focus("password", 20, "password text");
    f.r.gate->open();
    // The waiting worker still gets the overtaken result; it is the provider's own state that must
    // not take it over.
    const ContextSnapshot late = wait_fresh(worker);
    ASSERT_TRUE(late.focused);
    EXPECT_FALSE(late.focused->secure);  // what the late read saw: the old window's plain field
    EXPECT_EQ(f.provider->focus_now(), focus(SecureFieldStatus::Secure, AppKind::Other, "Zenity", 20));
    // Checked before the last capture, which may start a read of its own.
    EXPECT_EQ(f.reads(), 1u);
    // The late snapshot of pid 77 did not replace what the events had stored.
    EXPECT_EQ(f.provider->capture().cached.app_id, "Zenity");
}

}  // namespace
}  // namespace voice_context
