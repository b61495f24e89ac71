// Focus on a Wayland desktop: app ids classified beside WM_CLASS names, and the active window
// taken from the focused element's process, followed by the same tracker as on X11.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

#include "context/app_classification.h"
#include "context/context_provider.h"
#include "context/focus_tracker.h"
#include "context/snapshot_parts.h"
#include "platform/fake/fake_focus_events.h"
#include "platform/windows_from_elements.h"

namespace voice_context {
namespace {

TEST(ClassifyAppId, TableAndFallbacks) {
    std::set<std::string> seen;
    for (const auto& r : wayland_app_id_records()) {
        std::string lower;
        // The cast to unsigned char is needed because std::tolower is undefined for negative
        // values other than EOF, which a plain char can hold.
        for (char ch : r.id) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        EXPECT_TRUE(seen.insert(lower).second) << "duplicate record " << r.id;
        // Records that are not exact are not looked up by their bare id. "libreoffice-" in the
        // table below shows why: it gives Other, although "libreoffice-writer" gives Document.
        if (r.exact) {
            EXPECT_EQ(classify_app_id(r.id), r.kind) << r.id;
        }
    }
    struct Case {
        const char* app_id;
        AppKind want;
    };
    // Case does not matter, as the two spellings of Alacritty show. Ids that are unknown, and an
    // empty one, end as Other.
    const Case cases[] = {
        {"foot", AppKind::Terminal},
        {"footclient", AppKind::Terminal},
        {"org.gnome.Console", AppKind::Terminal},
        {"org.wezfurlong.wezterm", AppKind::Terminal},
        {"Alacritty", AppKind::Terminal},
        {"alacritty", AppKind::Terminal},
        {"kitty", AppKind::Terminal},
        {"gnome-terminal-server", AppKind::Terminal},  // no app id of its own: the WM_CLASS table
        {"net.kovidgoyal.kitty", AppKind::Terminal},   // reverse-domain: the bundle table
        {"org.gnome.TextEditor", AppKind::Code},
        {"libreoffice-writer", AppKind::Document},
        {"libreoffice-", AppKind::Other},
        {"Quillet-wayland-window", AppKind::Other},
        {"", AppKind::Other},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.app_id);
        EXPECT_EQ(classify_app_id(c.app_id), c.want);
    }
}

// A Wayland window has an app id where an X11 window has a class. Either one ends up in the
// snapshot's app_id and leads to the kind.
TEST(SnapshotParts, TheAppIdNamesAndClassifiesAWaylandWindow) {
    platform::FrontmostApp foot;
    foot.app_id = "foot";
    foot.app_instance = "foot";
    foot.pid = 7;
    auto s = application_snapshot(foot);
    EXPECT_EQ(s.app_kind, AppKind::Terminal);
    EXPECT_EQ(s.app_id, "foot");
    // No window name was set, so the app id takes its place.
    EXPECT_EQ(s.app_name, "foot");

    // A window without an app id is known by its executable alone.
    platform::FrontmostApp bare;
    bare.app_instance = "alacritty";
    bare.name = "alacritty";
    EXPECT_EQ(application_snapshot(bare).app_kind, AppKind::Terminal);
}

// One report of the element source. A role means that the element gained focus; the process id is
// given in both cases.
struct Step {
    const char* element;
    std::int64_t pid;
    const char* role;  // nullptr: the element lost focus
};

// WindowsFromElements wraps a source of element events and makes window events out of them: when
// the focused element's process changes, it asks the callback which application that is. The
// tracker then gets both kinds through one handler.
TEST(WindowsFromElements, TheFocusedElementsProcessIsTheActiveWindow) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
        bool covered;
        SecureFieldStatus status;
        AppKind kind;
        // Two elements in a row from process 20 lead to one question. Going 20, 10, 20 leads to
        // three, so an earlier answer is not reused on the way back. A loss of focus asks nothing.
        std::vector<std::int64_t> identified;  // the processes asked about, in order
    };
    const Case cases[] = {
        {"a terminal's text", {{"/a/1", 10, "terminal"}}, true, SecureFieldStatus::NotSecure, AppKind::Terminal, {10}},
        {"a password entry in a GTK window",
         {{"/b/1", 20, "text"}, {"/b/2", 20, "password text"}},
         true,
         SecureFieldStatus::Secure,
         AppKind::Other,
         {20}},
        {"back from the terminal to the GTK window",
         {{"/b/1", 20, "text"}, {"/a/1", 10, "terminal"}, {"/b/1", 20, "password text"}},
         true,
         SecureFieldStatus::Secure,
         AppKind::Other,
         {20, 10, 20}},
        {"the element lost focus and nothing else took it",
         {{"/a/1", 10, "terminal"}, {"/a/1", 10, nullptr}},
         false,
         SecureFieldStatus::Unknown,
         AppKind::Other,
         {10}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto fake = std::make_unique<platform::FakeFocusEvents>();
        // The plain pointer is taken before the unique_ptr is moved away. It stays usable for
        // emitting because events owns the fake until the end of the iteration.
        auto* elements = fake.get();
        std::vector<std::int64_t> identified;
        platform::WindowsFromElements events(std::move(fake), [&](std::optional<std::int64_t> pid) {
            // A missing process id would show up in the list as -1 instead of going unnoticed.
            identified.push_back(pid.value_or(-1));
            platform::FrontmostApp app;
            app.pid = pid;
            // Comparing the optional with a number is false when it is empty, so no app id is set
            // for an unknown process.
            if (pid == 10) app.app_id = "foot";
            if (pid == 20) app.app_id = "Quillet-wayland-window";
            return platform::FrontmostRead{app, {}};
        });
        FocusTracker tracker;
        // The tracker is connected before the first emit, so that it sees the liveness report as
        // well as the steps.
        events.start([&](const platform::FocusEvent& e) { tracker.on_event(e); });
        // Element liveness is the one kind emitted by hand. The tracker also needs live window
        // events to cover a focus, so those reports have to come from WindowsFromElements.
        elements->emit(platform::FocusEventsLive{platform::FocusEventsLive::Kind::Elements, true, {}});
        for (const auto& step : c.steps) {
            platform::FocusedElementChanged e;
            e.element = step.element;
            e.pid = step.pid;
            e.focused = step.role != nullptr;
            // The check is needed: building a std::string from a null pointer is undefined. A loss
            // therefore carries an empty role.
            if (step.role) e.raw.role = step.role;
            elements->emit(e);
        }
        auto now = tracker.current();
        // A mismatch ends the whole test here, remaining rows included. In a row that expects no
        // cover, status and kind are not compared.
        ASSERT_EQ(now.has_value(), c.covered);
        if (now) {
            EXPECT_EQ(secure_field_status(*now), c.status);
            EXPECT_EQ(now->app_kind, c.kind);
        }
        EXPECT_EQ(identified, c.identified);
    }
}

}  // namespace
}  // namespace voice_context
