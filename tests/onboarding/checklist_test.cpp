// The checklist's tables and decisions, without a window.
#include <gtest/gtest.h>

#include "app/onboarding/checklist.h"

using namespace onboarding;
using platform::ButtonLook;
using platform::RowLook;

namespace {

// A fixed start, so the time cases never depend on the real clock.
const Clock::time_point T0 = Clock::time_point(std::chrono::hours(1));

// Gives the moment that many seconds after T0. The cast is needed because a fractional duration
// does not convert implicitly to the clock's whole ticks; what is left over is cut off.
Clock::time_point at(double seconds) {
    return T0 + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

}  // namespace

// The unknown tags sit at the edges of the two used ranges, 1-3 for the row buttons and 10-12 for
// the bottom ones, so a range check that is off by one shows up here.
TEST(ChecklistTags, EachTagSendsItsEventAndOthersNothing) {
    struct Case {
        int tag;
        std::optional<ChecklistEvent> want;
        bool closing;
    };
    const Case cases[] = {
        {1, ChecklistEvent::AllowMicrophone, false},
        {2, ChecklistEvent::OpenAccessibilitySettings, false},
        {3, ChecklistEvent::DownloadModel, false},
        {10, ChecklistEvent::StartDictating, true},
        {11, ChecklistEvent::Quit, true},
        {12, ChecklistEvent::QuitAndReopen, true},
        {0, std::nullopt, false},
        {4, std::nullopt, false},
        {9, std::nullopt, false},
        {13, std::nullopt, false},
        {-1, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        EXPECT_EQ(event_for_tag(c.tag), c.want);
        // An unknown tag has no event to dereference, so the closing value in its case is not
        // looked at.
        if (c.want) {
            EXPECT_EQ(is_closing(*c.want), c.closing);
        }
    }
}

TEST(ChecklistRows, TitlesDescriptionsButtonsAndTagsInScreenOrder) {
    struct Case {
        RowKind kind;
        const char* title;
        const char* description;
        const char* button;
        int tag;
    };
    // The order matters: index i is used for ROW_KINDS, the layout's rows and its initial looks
    // alike, so these three lists have to stay in step.
    const Case cases[] = {
        {RowKind::Microphone, "Microphone", "So Quillet Voice can hear you. Linux won't ask — just connect one.",
         "Allow…", 1},
        {RowKind::Accessibility, "Accessibility",
         "To notice the hold key and paste for you. This one can only be switched on by choosing an X11 session.",
         "Open Settings…", 2},
        {RowKind::Model, "Speech model",
         "About 150 MB, downloaded once. Everything runs on this computer afterwards.", "Download", 3},
    };
    const auto layout = initial_layout();
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.title);
        EXPECT_EQ(ROW_KINDS[i], c.kind);
        // row_table returns C strings, which EXPECT_EQ would compare by address rather than by
        // content.
        EXPECT_STREQ(row_table(c.kind).title, c.title);
        EXPECT_STREQ(row_table(c.kind).description, c.description);
        EXPECT_EQ(layout.rows[i].title, c.title);
        EXPECT_EQ(layout.rows[i].description, c.description);
        EXPECT_EQ(layout.initial_rows[i], (RowLook{"○", "Not yet granted", {c.button, true, c.tag}}));
    }
    EXPECT_EQ(layout.window_title, "Welcome to Quillet Voice");
    EXPECT_EQ(layout.heading, "Hold a key, speak, release.");
    EXPECT_EQ(layout.subheading, "Your words land wherever you were typing. Two permissions make that possible.");
    EXPECT_EQ(layout.quit, (ButtonLook{"Quit", true, 11}));
    // Disabled at first, in line with the rows above, none of which starts as granted.
    EXPECT_EQ(layout.bottom_right, (ButtonLook{"Start Dictating", false, 10}));
}

// The text passed to initial_layout replaces the description of row 1 only, line break included.
// The other descriptions and the initial looks are compared with those of a call without an
// argument, so they must not depend on it.
TEST(Checklist, TheAccessibilityRowSaysWhatServesEachFacilityWhereTheXServerDoesNot) {
    const std::string wayland = "Hold key: `quillet-voice ptt press` / `ptt release` over the session bus -- bind it\n"
                                "Clipboard: Wayland wlr-data-control";
    const auto layout = initial_layout(wayland);
    EXPECT_EQ(layout.rows[1].description, wayland);
    EXPECT_EQ(layout.rows[0].description, initial_layout().rows[0].description);
    EXPECT_EQ(layout.rows[2].description, initial_layout().rows[2].description);
    EXPECT_EQ(layout.initial_rows, initial_layout().initial_rows);
}

// A row keeps its tag in each state: Accessibility carries 2 even when its button reads "Quit &
// Reopen", whereas the bottom button with that title carries 12. Granted is the state that
// disables the button.
TEST(ChecklistRows, LookOfEachState) {
    struct Case {
        RowKind kind;
        RowState state;
        RowLook want;
    };
    const Case cases[] = {
        {RowKind::Microphone, RowState::NotYet, {"○", "Not yet granted", {"Allow…", true, 1}}},
        {RowKind::Microphone, RowState::Waiting,
         {"…", "Waiting for you in the desktop's settings…", {"Allow…", true, 1}}},
        {RowKind::Microphone, RowState::Granted, {"✓", "Granted", {"Granted", false, 1}}},
        {RowKind::Accessibility, RowState::Waiting,
         {"…", "Waiting for you in the desktop's settings…", {"Open Settings…", true, 2}}},
        {RowKind::Accessibility, RowState::ReopenNeeded,
         {"↻", "Switched on — reopen Quillet Voice to pick it up", {"Quit & Reopen", true, 2}}},
        {RowKind::Accessibility, RowState::Granted, {"✓", "Granted", {"Granted", false, 2}}},
        {RowKind::Model, RowState::NotYet, {"○", "Not yet granted", {"Download", true, 3}}},
        {RowKind::Model, RowState::Granted, {"✓", "Granted", {"Granted", false, 3}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(row_table(c.kind).title) + " " + row_state_name(c.state));
        EXPECT_EQ(row_look(c.kind, c.state), c.want);
    }
}

// A running download changes how a NotYet row looks, not its state: the button keeps its title but
// is disabled. Granted wins over the download, so 50 percent with the file in place shows
// "Granted".
TEST(ChecklistRows, ModelRowWhileDownloading) {
    struct Case {
        const char* name;
        RowState state;
        std::optional<int> percent;
        RowLook want;
    };
    const Case cases[] = {
        {"length known", RowState::NotYet, 42, {"…", "Downloading… 42%", {"Download", false, 3}}},
        {"nothing yet", RowState::NotYet, 0, {"…", "Downloading… 0%", {"Download", false, 3}}},
        {"no length", RowState::NotYet, std::nullopt, {"…", "Downloading…", {"Download", false, 3}}},
        // Already in the cache (put there by another process): the download no longer matters.
        {"cached meanwhile", RowState::Granted, 50, {"✓", "Granted", {"Granted", false, 3}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A DownloadShown holding nullopt still means that a download is running, with its length
        // unknown. Leaving the argument out, as the test of plain states does, means there is
        // none.
        EXPECT_EQ(row_look(RowKind::Model, c.state, DownloadShown{c.percent}), c.want);
    }
}

// The first argument is the permission, the second whether it has been asked for. The permission
// decides alone when present; the request only separates Waiting from NotYet.
TEST(ChecklistStates, Microphone) {
    EXPECT_EQ(microphone_state(true, false), RowState::Granted);
    EXPECT_EQ(microphone_state(true, true), RowState::Granted);
    EXPECT_EQ(microphone_state(false, false), RowState::NotYet);
    EXPECT_EQ(microphone_state(false, true), RowState::Waiting);
}

// Trust is decisive whatever the time. Without it, the time since the settings were opened counts:
// 12.0 s is still Waiting, 12.000001 s is ReopenNeeded, and with no opening time the row remains
// NotYet however late it is.
TEST(ChecklistStates, AccessibilityWaitsStrictlyMoreThanTwelveSeconds) {
    struct Case {
        const char* name;
        bool trusted;
        std::optional<Clock::time_point> opened;
        Clock::time_point now;
        RowState want;
    };
    const Case cases[] = {
        {"trusted, never opened", true, std::nullopt, at(100), RowState::Granted},
        {"trusted long after opening", true, T0, at(100), RowState::Granted},
        {"never opened", false, std::nullopt, at(100), RowState::NotYet},
        {"just opened", false, T0, T0, RowState::Waiting},
        {"11.9 s", false, T0, at(11.9), RowState::Waiting},
        {"exactly 12 s", false, T0, at(12.0), RowState::Waiting},
        {"12 s and a microsecond", false, T0, at(12.000001), RowState::ReopenNeeded},
        {"60 s", false, T0, at(60), RowState::ReopenNeeded},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(accessibility_state(c.trusted, c.opened, c.now), c.want);
    }
}

// The state knows only whether the file is cached; progress is added later, by row_look.
TEST(ChecklistStates, Model) {
    EXPECT_EQ(model_state(true), RowState::Granted);
    EXPECT_EQ(model_state(false), RowState::NotYet);
}

TEST(ChecklistBottomRight, EnabledOnlyWhenAllGrantedUntilReopenTakesOver) {
    using S = RowState;
    // The states are in screen order: microphone, accessibility, model.
    struct Step {
        std::array<S, 3> states;
        ButtonLook want;
    };
    // One run, poll after poll.
    const Step steps[] = {
        {{S::NotYet, S::NotYet, S::NotYet}, {"Start Dictating", false, 10}},
        {{S::Granted, S::Granted, S::NotYet}, {"Start Dictating", false, 10}},
        {{S::Granted, S::Granted, S::Granted}, {"Start Dictating", true, 10}},
        {{S::Granted, S::Waiting, S::Granted}, {"Start Dictating", false, 10}},
        {{S::Waiting, S::ReopenNeeded, S::NotYet}, {"Quit & Reopen", true, 12}},
        // Pressing the row's button again restarts the wait: the bottom button keeps its new role
        // but is only enabled again once everything is granted.
        {{S::Waiting, S::Waiting, S::NotYet}, {"Quit & Reopen", false, 12}},
        {{S::Granted, S::Granted, S::NotYet}, {"Quit & Reopen", false, 12}},
        {{S::Granted, S::Granted, S::Granted}, {"Quit & Reopen", true, 12}},
    };
    // One button lives through all the steps because it remembers having switched to "Quit &
    // Reopen". With a new one per step, the sixth step (Waiting, Waiting, NotYet) would have no
    // earlier ReopenNeeded to remember. The steps therefore cannot be reordered or run on their
    // own.
    BottomRightButton button;
    int i = 0;
    for (const auto& s : steps) {
        SCOPED_TRACE(i++);
        // ReopenNeeded enables the button at once, even with the microphone Waiting and the model
        // NotYet. In the steps after it, the title stays but the button is enabled only when all
        // three are Granted.
        button.update(s.states);
        EXPECT_EQ(button.look(), s.want);
    }
}
