// The tray item on a virtual desktop with a StatusNotifierWatcher, seen and clicked over D-Bus
// the way a panel does: the item is found through the watcher, its menu read with dbusmenu's
// GetLayout and clicked with Event. The test process is also the GTK main thread of the menu, so
// it talks to the bus over a connection of its own and keeps the main context running while it
// waits for answers.
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/dictate/menu_bar.h"
#include "app/dictate/status_ui.h"
#include "support/desktop.h"
#include "support/temp_dir.h"
#include "tray/tray_panel.h"

namespace {

using namespace std::chrono_literals;
using dictate::MenuEvent;
using dictate::StatusState;
using namespace tray_test;

bool file_is_18_by_18_png(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string head(24, '\0');
    if (!in.read(head.data(), 24)) return false;
    const std::string size = head.substr(16, 8);
    return head.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0 && size == std::string("\0\0\0\x12\0\0\0\x12", 8);
}

TEST(TrayDesktop, MenuReadAndClickedOverDbusmenu) {
    std::unique_ptr<testing_support::Desktop> desktop;
    testing_support::DesktopOptions options;
    options.window_manager = false;
    options.tray = true;
    QUILLET_START_DESKTOP(desktop, options);

    auto made = dictate::status_ui_maker()();
    ASSERT_TRUE(made) << made.error().chain();
    std::unique_ptr<dictate::StatusUi> ui = std::move(*made);

    Panel panel;
    ASSERT_TRUE(panel.connected());
    const Item item = find_item(panel);
    ASSERT_FALSE(item.path.empty()) << "the watcher lists no item (service " << item.service << ")";
    EXPECT_EQ(panel.string_property(item.service, item.path, ITEM_IFACE, "Id"), "quillet-voice");
    EXPECT_EQ(panel.string_property(item.service, item.path, ITEM_IFACE, "Status"), "Active");
    const std::string idle_icon = panel.string_property(item.service, item.path, ITEM_IFACE, "IconName");
    EXPECT_TRUE(idle_icon == "audio-input-microphone-symbolic" || idle_icon == "quillet-voice-idle") << idle_icon;
    const std::string menu_path = panel.string_property(item.service, item.path, ITEM_IFACE, "Menu");
    ASSERT_FALSE(menu_path.empty());

    const std::vector<std::string> initial = {
        "Status: Idle (disabled)", "Hold key: (not set) (disabled)", "---", "Dictation Armed [ ]", "---",
        "Settings…", "---", "Update: not checked yet (disabled)", "Check for Updates…", "---", "Quit"};
    std::vector<MenuRow> rows;
    pump_until(5s, [&] {
        rows = read_menu(panel, item, menu_path);
        return shown(rows) == initial;
    });
    ASSERT_EQ(shown(rows), initial);

    // Four clicks before one poll: all reported, in click order.
    const std::vector<std::pair<std::string, MenuEvent>> clicks = {
        {"Quit", MenuEvent::Quit},
        {"Check for Updates…", MenuEvent::CheckForUpdates},
        {"Dictation Armed [ ]", MenuEvent::ToggleArmed},
        {"Settings…", MenuEvent::OpenSettings},
    };
    std::vector<MenuEvent> want;
    for (const auto& [title, event] : clicks) {
        std::string error;
        Variant reply = panel.call(item.service, menu_path, MENU_IFACE, "Event",
                                   g_variant_new("(isvu)", id_of(rows, title), "clicked",
                                                 g_variant_new_int32(0), 0u),
                                   &error);
        ASSERT_TRUE(reply) << title << ": " << error;
        want.push_back(event);
    }
    std::vector<MenuEvent> got;
    pump_until(5s, [&] {
        for (MenuEvent e : ui->poll_events()) got.push_back(e);
        return got.size() >= want.size();
    });
    EXPECT_EQ(got, want);
    // A click alone leaves the check mark where set_armed put it; set_armed moves it.
    EXPECT_EQ(shown(read_menu(panel, item, menu_path))[3], "Dictation Armed [ ]");
    ui->set_armed(true);
    EXPECT_TRUE(pump_until(5s, [&] { return shown(read_menu(panel, item, menu_path))[3] == "Dictation Armed [x]"; }));

    ui->set_state(StatusState::Listening);
    ui->set_hold_key("Right Option");
    ui->set_update_text("checking for updates...");
    EXPECT_TRUE(pump_until(5s, [&] {
        auto now = shown(read_menu(panel, item, menu_path));
        return now.size() == initial.size() && now[0] == "Status: Listening… (disabled)" &&
               now[1] == "Hold key: Right Option (disabled)" &&
               now[7] == "Update: checking for updates... (disabled)";
    })) << testing::PrintToString(shown(read_menu(panel, item, menu_path)));
    const std::string listening_icon = panel.string_property(item.service, item.path, ITEM_IFACE, "IconName");
    EXPECT_TRUE(listening_icon == "media-record-symbolic" || listening_icon == "quillet-voice-listening")
        << listening_icon;
    EXPECT_TRUE(ui->poll_events().empty());

    // Without the icon theme, the drawn icons: PNG files in a private folder the host is told of,
    // gone with the tray.
    ui.reset();
    testing_support::TempDir no_icons;
    const gchar* search_path[] = {no_icons.path().c_str()};
    gtk_icon_theme_set_search_path(gtk_icon_theme_get_default(), search_path, 1);
    made = dictate::status_ui_maker()();
    ASSERT_TRUE(made) << made.error().chain();
    ui = std::move(*made);
    // The second item is the one showing the drawn idle icon from a folder of its own.
    std::string drawn_icon, theme_path;
    const Item drawn = find_item(panel, [&](const Item& candidate) {
        drawn_icon = panel.string_property(candidate.service, candidate.path, ITEM_IFACE, "IconName");
        theme_path = panel.string_property(candidate.service, candidate.path, ITEM_IFACE, "IconThemePath");
        return drawn_icon == "quillet-voice-idle" && !theme_path.empty();
    });
    ASSERT_FALSE(drawn.path.empty()) << "the watcher lists no item with the drawn idle icon (last seen: "
                                     << drawn_icon << ")";
    struct stat st {};
    ASSERT_EQ(::stat(theme_path.c_str(), &st), 0) << theme_path;
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // (GTK carries a few symbolic icons of its own, so some states may still find theirs.)
    EXPECT_TRUE(file_is_18_by_18_png(std::filesystem::path(theme_path) / "quillet-voice-idle.png"));
    EXPECT_TRUE(file_is_18_by_18_png(std::filesystem::path(theme_path) / "quillet-voice-listening.png"));
    ui->set_state(StatusState::Listening);
    EXPECT_TRUE(pump_until(5s, [&] {
        return panel.string_property(drawn.service, drawn.path, ITEM_IFACE, "IconName") == "quillet-voice-listening";
    }));
    ui.reset();
    EXPECT_FALSE(std::filesystem::exists(theme_path));
}

TEST(TrayDesktop, WithoutATrayHostCreationFails) {
    std::unique_ptr<testing_support::Desktop> desktop;
    testing_support::DesktopOptions options;
    options.window_manager = false;
    options.tray = false;
    QUILLET_START_DESKTOP(desktop, options);

    auto made = dictate::status_ui_maker()();
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().chain(),
              "cannot show the tray item: no tray host on this desktop session: nothing owns "
              "org.kde.StatusNotifierWatcher on the session bus");
}

}  // namespace
