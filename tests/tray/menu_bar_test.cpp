// The tray menu's table and the menu bar's behaviour, against the in-memory tray.
#include <gtest/gtest.h>

#include <thread>

#include "app/dictate/menu_bar.h"
#include "app/dictate/menu_table.h"
#include "platform/fake/fake_tray.h"

namespace dictate {
namespace {

using Kind = platform::TrayMenuItem::Kind;

// The tray state is shared with the opener, so a test can click, read the log and look at the
// layout from outside, even after the bar is gone. `bar` is declared second and so destroyed
// first.
struct Opened {
    std::shared_ptr<platform::FakeTrayState> tray = std::make_shared<platform::FakeTrayState>();
    std::unique_ptr<MenuBar> bar;
};

// Uses ADD_FAILURE because gtest's ASSERT macros need a function returning void. On failure `bar`
// stays null, which is why each caller asserts it before use.
Opened open_menu_bar() {
    Opened o;
    auto bar = MenuBar::create(platform::fake_tray_opener(o.tray));
    if (!bar) ADD_FAILURE() << bar.error().chain();
    if (bar) o.bar = std::move(*bar);
    return o;
}

TEST(MenuTable, ItemsTopToBottom) {
    // The last field is the tag a click reports. Lines that cannot be clicked and separators have
    // 0. Tags are independent of position: "Check for Updates…" has 4 yet stands above "Quit" with
    // 3.
    const std::vector<platform::TrayMenuItem> want = {
        {Kind::Information, "Status: Idle", 0},
        {Kind::Information, "Hold key: (not set)", 0},
        {Kind::Separator, "", 0},
        {Kind::Check, "Dictation Armed", 1},
        {Kind::Separator, "", 0},
        {Kind::Action, "Settings…", 2},
        {Kind::Separator, "", 0},
        {Kind::Information, "Update: not checked yet", 0},
        {Kind::Action, "Check for Updates…", 4},
        {Kind::Separator, "", 0},
        {Kind::Action, "Quit", 3},
    };
    EXPECT_EQ(menu_items(), want);
    // The named indexes must keep pointing at their rows. Inserting a row above one of them shifts
    // it, and updates would then land on a neighbouring line.
    EXPECT_EQ(menu_items()[STATUS_LINE_ITEM].title, "Status: Idle");
    EXPECT_EQ(menu_items()[HOLD_KEY_LINE_ITEM].title, "Hold key: (not set)");
    EXPECT_EQ(menu_items()[ARMED_ITEM].title, "Dictation Armed");
    EXPECT_EQ(menu_items()[UPDATE_LINE_ITEM].title, "Update: not checked yet");
}

// Covers the four known tags and the values just outside them. 0 matters most, as it is the tag of
// every row that is not a command.
TEST(MenuTable, TagsToEvents) {
    struct Case { int tag; std::optional<MenuEvent> want; };
    const Case cases[] = {
        {1, MenuEvent::ToggleArmed}, {2, MenuEvent::OpenSettings}, {3, MenuEvent::Quit},
        {4, MenuEvent::CheckForUpdates}, {0, std::nullopt}, {5, std::nullopt}, {-1, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        EXPECT_EQ(menu_event_for_tag(c.tag), c.want);
    }
}

TEST(MenuTable, StateTitlesAndIcons) {
    struct Case { StatusState state; const char* line; const char* theme; const char* stem; };
    const Case cases[] = {
        {StatusState::Idle, "Status: Idle", "audio-input-microphone-symbolic", "quillet-voice-idle"},
        {StatusState::Listening, "Status: Listening…", "media-record-symbolic", "quillet-voice-listening"},
        {StatusState::Transcribing, "Status: Transcribing…", "view-refresh-symbolic", "quillet-voice-transcribing"},
        {StatusState::Error, "Status: Error", "dialog-warning-symbolic", "quillet-voice-error"},
        {StatusState::PermissionsNeeded, "Status: Permissions needed", "changes-prevent-symbolic",
         "quillet-voice-permissions-needed"},
    };
    const auto icons = status_icons();
    // A state added with an icon but without a case here fails at this point, before the loop
    // looks anything up.
    ASSERT_EQ(icons.size(), std::size(cases));
    for (const auto& c : cases) {
        SCOPED_TRACE(debug_name(c.state));
        EXPECT_EQ(status_line(c.state), c.line);
        // Goes through icon_index instead of the loop position, so the link from state to icon is
        // tested and not just the order of the icons.
        const auto& icon = icons.at(icon_index(c.state));
        EXPECT_EQ(icon.theme_name, c.theme);
        EXPECT_EQ(icon.file_stem, c.stem);
        EXPECT_EQ(icon.description, status_title(c.state));
        EXPECT_FALSE(icon.drawing.empty());
    }
}

TEST(MenuTable, LabelsFromOutsideStayOneValidLine) {
    struct Case { const char* name; std::string text; std::string want; };
    // The limit is 200 characters with the ellipsis counted in: 300 become 199 plus "…", while
    // exactly 200 stay whole. The literals are split after \xff and \xBD because a following b
    // would be read as another hex digit. EF BF BD is the UTF-8 form of U+FFFD, the replacement
    // character. A trailing \r turns into a space and is not trimmed.
    const Case cases[] = {
        {"plain", "Right Option", "Hold key: Right Option"},
        {"invalid bytes replaced", "a\xff" "b", "Hold key: a\xEF\xBF\xBD" "b"},
        {"line breaks and tabs become spaces", "a\nb\tc\r", "Hold key: a b c "},
        {"long text cut with an ellipsis", std::string(300, 'k'), "Hold key: " + std::string(199, 'k') + "…"},
        {"200 characters kept whole", std::string(200, 'k'), "Hold key: " + std::string(200, 'k')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hold_key_line(c.text), c.want);
    }
    EXPECT_EQ(update_line("checking for updates..."), "Update: checking for updates...");
}

TEST(MenuBar, OpensTheTableWithTheIdleIcon) {
    Opened o = open_menu_bar();
    ASSERT_TRUE(o.bar);
    EXPECT_TRUE(o.tray->open);
    EXPECT_EQ(o.tray->layout.items, menu_items());
    EXPECT_EQ(o.tray->layout.icons, status_icons());
    EXPECT_EQ(o.tray->icon, icon_index(StatusState::Idle));
    EXPECT_EQ(o.tray->layout.id, "quillet-voice");
    // One flag for each row, separators included, so ARMED_ITEM indexes this list just as it does
    // the items.
    EXPECT_EQ(o.tray->checked, std::vector<bool>(menu_items().size(), false));
    EXPECT_TRUE(o.bar->poll_events().empty());
    // Destroying the bar closes the tray. The state outlives it through the shared pointer and can
    // still be asked.
    o.bar.reset();
    EXPECT_FALSE(o.tray->open);
}

TEST(MenuBar, SetStateChangesTitleAndIconOnlyOnRealChanges) {
    Opened o = open_menu_bar();
    ASSERT_TRUE(o.bar);
    o.bar->set_state(StatusState::Idle);  // the state it starts in
    // Opening leaves no entries in the log, and setting the state the bar already has adds none,
    // so later comparisons can list the log from its start.
    EXPECT_TRUE(o.tray->log.empty());
    o.bar->set_state(StatusState::Listening);
    o.bar->set_state(StatusState::Listening);
    o.bar->set_state(StatusState::PermissionsNeeded);
    // The number after "title" is the row and the one after "icon" is the position in
    // status_icons(). Three calls give only two pairs, because the repeated Listening is dropped.
    const std::vector<std::string> want = {
        "title 0 Status: Listening…", "icon 1", "title 0 Status: Permissions needed", "icon 4"};
    EXPECT_EQ(o.tray->log, want);
    EXPECT_EQ(o.tray->layout.items[STATUS_LINE_ITEM].title, "Status: Permissions needed");
}

TEST(MenuBar, HoldKeyUpdateAndArmedLines) {
    Opened o = open_menu_bar();
    ASSERT_TRUE(o.bar);
    o.bar->set_hold_key("Right Option");
    o.bar->set_update_text("checking for updates...");
    o.bar->set_armed(true);
    EXPECT_EQ(o.tray->layout.items[HOLD_KEY_LINE_ITEM].title, "Hold key: Right Option");
    EXPECT_EQ(o.tray->layout.items[UPDATE_LINE_ITEM].title, "Update: checking for updates...");
    EXPECT_TRUE(o.tray->checked[ARMED_ITEM]);
    o.bar->set_armed(false);
    EXPECT_FALSE(o.tray->checked[ARMED_ITEM]);
    // Rows 1, 7 and 3 are the hold key, update and armed lines. Each setter touches just its own
    // row, and the log keeps the order of the calls.
    const std::vector<std::string> want = {"title 1 Hold key: Right Option",
                                           "title 7 Update: checking for updates...", "checked 3 on",
                                           "checked 3 off"};
    EXPECT_EQ(o.tray->log, want);
}

TEST(MenuBar, ClicksBetweenPollsComeInClickOrder) {
    Opened o = open_menu_bar();
    ASSERT_TRUE(o.bar);
    o.tray->click(3);
    o.tray->click(4);
    EXPECT_EQ(o.bar->poll_events(), (std::vector<MenuEvent>{MenuEvent::Quit, MenuEvent::CheckForUpdates}));
    // A poll empties the queue, so a click is reported once.
    EXPECT_TRUE(o.bar->poll_events().empty());
    o.tray->click(0);  // tags outside 1..4 are ignored
    o.tray->click(7);
    o.tray->click(1);
    o.tray->click(2);
    o.tray->click(1);
    // Five clicks give three events. The unknown tags vanish without disturbing the order, and the
    // two toggles are kept apart, not merged or cancelled out.
    EXPECT_EQ(o.bar->poll_events(),
              (std::vector<MenuEvent>{MenuEvent::ToggleArmed, MenuEvent::OpenSettings, MenuEvent::ToggleArmed}));
    // A click never moves the check mark by itself; the owner does through set_armed.
    EXPECT_FALSE(o.tray->checked[ARMED_ITEM]);
}

TEST(MenuBar, FailsWhenTheTrayCannotOpen) {
    auto tray = std::make_shared<platform::FakeTrayState>();
    tray->fail_open = "no tray host";
    auto bar = MenuBar::create(platform::fake_tray_opener(tray));
    ASSERT_FALSE(bar);
    // The chain puts what was being attempted before the cause, which here is the text given to
    // fail_open.
    EXPECT_EQ(bar.error().chain(), "cannot show the tray item: no tray host");
}

TEST(MenuBar, FailsOffTheMainThread) {
    auto tray = std::make_shared<platform::FakeTrayState>();
    std::string error;
    // The thread writes `error` by reference and join() comes before it is read, so the two never
    // touch it at the same time. Failure is stored and checked afterwards; had create() succeeded,
    // the string would stay empty and the comparison would fail.
    std::thread other([&] {
        auto bar = MenuBar::create(platform::fake_tray_opener(tray));
        if (!bar) error = bar.error().chain();
    });
    other.join();
    EXPECT_EQ(error, "the menu bar must be created on the main thread");
    // The refusal must come without a tray item having been left open.
    EXPECT_FALSE(tray->open);
}

TEST(NullStatusUi, NeverReportsAnEvent) {
    NullStatusUi ui;
    ui.set_state(StatusState::Listening);
    ui.set_armed(true);
    ui.set_hold_key("Right Option");
    ui.set_update_text("up to date");
    EXPECT_TRUE(ui.poll_events().empty());
}

}  // namespace
}  // namespace dictate
