// The focus followed from events and reads: which reports cover the present focus, and which are
// too old to count.
#include "context/focus_tracker.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "context/context_provider.h"
#include "context/snapshot_parts.h"

namespace voice_context {
namespace {

using platform::ActiveWindowChanged;
using platform::FocusedElementChanged;
using platform::FocusEvent;
using platform::FocusEventsLive;

// With on set to false this is the report that following has stopped. For Elements that ends the
// cover of a focus already reported.
FocusEvent live(FocusEventsLive::Kind kind, bool on = true) { return FocusEventsLive{kind, on, {}}; }

// An id of 0 gives a default ActiveWindowChanged, the report that no window is active, and drops
// the other arguments: window(0, 0, "none") carries no class at all.
FocusEvent window(std::uint64_t id, std::int64_t pid, const char* wm_class) {
    if (id == 0) return ActiveWindowChanged{};
    platform::FrontmostApp app;
    // The instance stays unset, so the kind a case expects has to follow from the class: "kitty"
    // gives Terminal, "Zenity" gives Other.
    app.app_class = wm_class;
    app.name = std::string(wm_class) + " window";
    app.pid = pid;
    return ActiveWindowChanged{id, {app, {}}};
}

// The role goes into raw as it is, so nullopt reaches the tracker as a role that was not read. It
// is the one raw field set here; "password text" in place of "text" is what turns an expected
// answer from not secure to secure.
FocusEvent focused(const char* id, std::int64_t pid, std::optional<std::string> role) {
    FocusedElementChanged e;
    e.element = id;
    e.focused = true;
    e.pid = pid;
    e.raw.role = std::move(role);
    return e;
}

// A loss carries no role. Its element id has to match the focused one to count: after focused("a",
// 10, "text"), lost("a", 10) ends the cover while lost("z", 10) changes nothing.
FocusEvent lost(const char* id, std::int64_t pid) {
    FocusedElementChanged e;
    e.element = id;
    e.focused = false;
    e.pid = pid;
    return e;
}

// Both kinds have to be live before the tracker vouches for a focus. The cases that leave one out
// expect no cover, even though window and element name the same process.
const FocusEvent WINDOWS_LIVE = live(FocusEventsLive::Kind::Windows);
const FocusEvent ELEMENTS_LIVE = live(FocusEventsLive::Kind::Elements);

// What the tracker answers after the events: nullopt, or secure/not secure and the kind.
struct Answer {
    // The defaults make up the not-covered answer. Equality compares all three members, so an
    // uncovered Answer has to keep status and kind at these values to equal NOT_COVERED.
    bool covered = false;
    SecureFieldStatus status = SecureFieldStatus::Unknown;
    AppKind kind = AppKind::Other;
    bool operator==(const Answer&) const = default;
};

// gtest prints both sides of a failed EXPECT_EQ with this operator. Status and kind are left out
// when nothing is covered, since they hold mere defaults then.
std::ostream& operator<<(std::ostream& os, const Answer& a) {
    if (!a.covered) return os << "not covered";
    return os << (a.status == SecureFieldStatus::Secure      ? "secure"
                  : a.status == SecureFieldStatus::NotSecure ? "not secure"
                                                             : "unknown")
              << " in " << app_kind_name(a.kind);
}

// Flattens the optional snapshot into one comparable value. The status comes from
// secure_field_status, which weighs the terminal prompt beside the focused element, so the cases
// check the same answer a user of the snapshot would get.
Answer answer(const FocusTracker& t) {
    auto s = t.current();
    if (!s) return {};
    return {true, secure_field_status(*s), s->app_kind};
}

const Answer NOT_COVERED{};
Answer plain(AppKind kind) { return {true, SecureFieldStatus::NotSecure, kind}; }
Answer password(AppKind kind) { return {true, SecureFieldStatus::Secure, kind}; }

// Cover takes several things at once: both kinds of events live, an active window, and a focus
// report with a readable role from that window's process. The report must also belong to the
// present window, not to one that was active earlier.
TEST(FocusTracker, EventsDecideWhetherTheFocusIsCovered) {
    struct Case {
        const char* name;
        std::vector<FocusEvent> events;
        Answer want;
    };
    // Two rows show how a report is tied to a window. Element b of process 20 reports while window
    // 1 of process 10 is active; when window 2 of process 20 follows, that early report counts and
    // the kind turns from Terminal to Other. With a second window of process 10 the process
    // matches as well, but the report for a came while window 1 was active and fitted it, so it
    // does not count for window 2.
    const Case cases[] = {
        {"entry in the active window",
         {WINDOWS_LIVE, ELEMENTS_LIVE, window(1, 10, "quillet-test-window"), focused("a", 10, "text")},
         plain(AppKind::Other)},
        {"password entry",
         {WINDOWS_LIVE, ELEMENTS_LIVE, window(1, 10, "quillet-test-window"), focused("a", 10, "password text")},
         password(AppKind::Other)},
        {"terminal class",
         {WINDOWS_LIVE, ELEMENTS_LIVE, window(1, 10, "kitty"), focused("a", 10, "terminal")},
         plain(AppKind::Terminal)},
        {"the kind follows the window that became active",
         {WINDOWS_LIVE, ELEMENTS_LIVE, window(1, 10, "kitty"), focused("a", 10, "terminal"), window(2, 20, "Zenity"),
          focused("b", 20, "text")},
         plain(AppKind::Other)},
        {"tab to the password entry",
         {WINDOWS_LIVE, ELEMENTS_LIVE, window(1, 10, "quillet-test-window"), focused("a", 10, "text"), lost("a", 10),
          focused("b", 10, "password text")},
         password(AppKind::Other)},
        {"the focus report came a little before the window manager's",
         {WINDOWS_LIVE, ELEMENTS_LIVE, window(1, 10, "kitty"), focused("a", 10, "terminal"), focused("b", 20, "text"),
          window(2, 20, "Zenity")},
         plain(AppKind::Other)},
        {"element events not followed",
         {WINDOWS_LIVE, window(1, 10, "quillet-test-window"), focused("a", 10, "text")},
         NOT_COVERED},
        {"window events not followed",
         {ELEMENTS_LIVE, window(1, 10, "quillet-test-window"), focused("a", 10, "text")},
         NOT_COVERED},
        {"element events stopped",
         {WINDOWS_LIVE, ELEMENTS_LIVE, window(1, 10, "quillet-test-window"), focused("a", 10, "text"),
          live(FocusEventsLive::Kind::Elements, false)},
         NOT_COVERED},
        {"no focus report since the window changed",
         {WINDOWS_LIVE, ELEMENTS_LIVE, window(1, 10, "quillet-test-window"), focused("a", 10, "text"),
          window(2, 20, "Zenity")},
         NOT_COVERED},
        {"back to a window whose focus was reported before the last change",
         {WINDOWS_LIVE, ELEMENTS_LIVE, window(1, 10, "quillet-test-window"), focused("a", 10, "text"),
          window(2, 20, "xterm"), window(1, 10, "quillet-test-window")},
         NOT_COVERED},
        {"another window of the same process: the earlier report may be the other window's",
         {WINDOWS_LIVE, ELEMENTS_LIVE, window(1, 10, "quillet-test-window"), focused("a", 10, "text"),
          window(2, 10, "quillet-test-window")},
         NOT_COVERED},
        {"focus report from another process",
         {WINDOWS_LIVE, ELEMENTS_LIVE, window(1, 10, "quillet-test-window"), focused("a", 30, "text")},
         NOT_COVERED},
        {"the focused element lost focus",
         {WINDOWS_LIVE, ELEMENTS_LIVE, window(1, 10, "quillet-test-window"), focused("a", 10, "text"), lost("a", 10)},
         NOT_COVERED},
        {"another element's loss leaves the focus alone",
         {WINDOWS_LIVE, ELEMENTS_LIVE, window(1, 10, "quillet-test-window"), focused("a", 10, "text"), lost("z", 10)},
         plain(AppKind::Other)},
        {"a role that could not be read vouches for nothing",
         {WINDOWS_LIVE, ELEMENTS_LIVE, window(1, 10, "quillet-test-window"), focused("a", 10, std::nullopt)},
         NOT_COVERED},
        {"no active window on the way to the next one",
         {WINDOWS_LIVE, ELEMENTS_LIVE, window(1, 10, "kitty"), focused("a", 10, "terminal"), focused("b", 20, "text"),
          window(0, 0, "none"), window(2, 20, "Zenity")},
         plain(AppKind::Other)},
        {"no active window at all",
         {WINDOWS_LIVE, ELEMENTS_LIVE, window(1, 10, "kitty"), focused("a", 10, "terminal"), window(0, 0, "none")},
         NOT_COVERED},
        {"the same window announced again keeps its focus",
         {WINDOWS_LIVE, ELEMENTS_LIVE, window(1, 10, "quillet-test-window"), focused("a", 10, "text"),
          window(1, 10, "quillet-test-window")},
         plain(AppKind::Other)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new tracker for each row keeps liveness and focus from carrying over. The answer is
        // looked at once, after the last event, so states on the way there are not checked.
        FocusTracker t;
        for (const auto& e : c.events) t.on_event(e);
        EXPECT_EQ(answer(t), c.want);
    }
}

// Builds what a finished read would deliver, with application_snapshot for the application and
// set_focused_element for the field. The application part comes first because it creates the
// snapshot that the element is then put into.
ContextSnapshot read_of(std::int64_t pid, const char* wm_class, bool secure) {
    platform::FrontmostApp app;
    app.app_class = wm_class;
    app.pid = pid;
    ContextSnapshot s = application_snapshot(app);
    platform::RawElement raw;
    raw.role = secure ? "password text" : "text";
    set_focused_element(s, raw);
    return s;
}

// A read takes time, and events can arrive between its start and its end. begin_read hands out a
// sequence value at the start, and apply_read uses it to refuse a result that something newer has
// overtaken, returning false.
TEST(FocusTracker, ReadsNeverOvertakeNewerData) {
    struct Case {
        const char* name;
        std::function<void(FocusTracker&)> run;
        bool applied;
        Answer want;
    };
    // In the first row the read names process 20 and "kitty" while window 1 of process 10 is the
    // last one announced. The expected kind is Terminal, so an accepted read brings its own
    // application with it.
    const Case cases[] = {
        {"a read with nothing newer is taken and covers the focus until the next change",
         [](FocusTracker& t) { t.apply_read(t.begin_read(), read_of(20, "kitty", false)); }, true,
         plain(AppKind::Terminal)},
        {"a read overtaken by a window change is dropped",
         [](FocusTracker& t) {
             // The sequence value must be taken before the events; taken after them, the read
             // would count as the newest data and be applied.
             const auto seq = t.begin_read();
             t.on_event(window(2, 20, "Zenity"));
             t.on_event(focused("b", 20, "password text"));
             // Applying this read would replace a password field by a plain one in a terminal, so
             // a late result could hide that the user is typing a password.
             EXPECT_FALSE(t.apply_read(seq, read_of(10, "kitty", false)));
         },
         false, password(AppKind::Other)},
        {"a read overtaken by a focus report is dropped",
         [](FocusTracker& t) {
             const auto seq = t.begin_read();
             t.on_event(focused("a", 10, "password text"));
             // Process and window class are the same on both sides here. The order alone decides,
             // and the answer stays secure.
             EXPECT_FALSE(t.apply_read(seq, read_of(10, "quillet-test-window", false)));
         },
         false, password(AppKind::Other)},
        {"an older read finishing after a newer one is dropped",
         [](FocusTracker& t) {
             const auto older = t.begin_read();
             const auto newer = t.begin_read();
             EXPECT_TRUE(t.apply_read(newer, read_of(10, "quillet-test-window", true)));
             // No event comes between these two reads, so a start order is kept among reads too.
             // The newer one says secure and the older one not secure; applying the older would
             // turn the answer round.
             EXPECT_FALSE(t.apply_read(older, read_of(10, "quillet-test-window", false)));
         },
         false, password(AppKind::Other)},
        {"a read is no longer current once the window changes",
         [](FocusTracker& t) {
             t.apply_read(t.begin_read(), read_of(10, "quillet-test-window", false));
             // The read was accepted for process 10, but nothing has been reported for window 2
             // yet, so the cover ends instead of passing to the new window.
             t.on_event(window(2, 20, "Zenity"));
         },
         true, NOT_COVERED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FocusTracker t;
        t.on_event(WINDOWS_LIVE);
        t.on_event(ELEMENTS_LIVE);
        // Window 1 is active but has no focus report yet, so a covered answer after the run has to
        // come from what the run itself did.
        t.on_event(window(1, 10, "quillet-test-window"));
        c.run(t);
        EXPECT_EQ(answer(t), c.want);
    }
}

TEST(FocusTracker, LatestNamesTheApplicationEvenWhenTheElementIsUnknown) {
    FocusTracker t;
    // Before the first event latest() already returns a usable snapshot, equal to
    // initial_snapshot(), where current() would return nullopt.
    EXPECT_EQ(t.latest(), initial_snapshot());
    t.on_event(WINDOWS_LIVE);
    // Element events are not live and no element was reported, so current() could not answer here.
    // The window event alone fills in kind, id and process, and the focused element stays empty.
    t.on_event(window(1, 10, "kitty"));
    const ContextSnapshot s = t.latest();
    EXPECT_EQ(s.app_kind, AppKind::Terminal);
    EXPECT_EQ(s.app_id, "kitty");
    EXPECT_EQ(s.pid, 10);
    EXPECT_FALSE(s.focused);
}

// last_element_was_secure() asks less than current(): it needs no live element events, but it does
// depend on the process of the active window.
TEST(FocusTracker, StaleDataMayStillConfirmAPasswordField) {
    FocusTracker t;
    t.on_event(WINDOWS_LIVE);
    t.on_event(window(1, 10, "quillet-test-window"));
    t.on_event(focused("a", 10, "password text"));
    EXPECT_TRUE(t.last_element_was_secure());  // elements not followed: not current, but known
    EXPECT_FALSE(t.current());
    // The active process goes from 10 to 20, while the password field was reported by process 10.
    t.on_event(window(2, 20, "Zenity"));
    EXPECT_FALSE(t.last_element_was_secure());  // it was another process's field
}

}  // namespace
}  // namespace voice_context
