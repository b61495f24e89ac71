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

namespace {

using namespace std::chrono_literals;
using dictate::MenuEvent;
using dictate::StatusState;

// Runs the main context until `done()` or the deadline.
template <class Done>
bool pump_until(std::chrono::milliseconds timeout, Done done) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        bool fired = false;
        guint timer = g_timeout_add(
            10,
            [](gpointer flag) -> gboolean {
                *static_cast<bool*>(flag) = true;
                return G_SOURCE_REMOVE;
            },
            &fired);
        g_main_context_iteration(nullptr, TRUE);
        if (!fired) g_source_remove(timer);
    }
    return true;
}

struct VariantRelease {
    void operator()(GVariant* v) const { g_variant_unref(v); }
};
using Variant = std::unique_ptr<GVariant, VariantRelease>;

// A second connection to the session bus, as a panel would have. Calls wait for their answer
// while the main context runs, so the menu in this same process can answer them.
class Panel {
public:
    Panel() {
        GError* error = nullptr;
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (address) {
            conn_ = g_dbus_connection_new_for_address_sync(
                address,
                GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                     G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, &error);
            g_free(address);
        }
        if (!conn_) ADD_FAILURE() << "cannot connect to the session bus: " << (error ? error->message : "?");
        g_clear_error(&error);
    }
    ~Panel() {
        if (conn_) g_object_unref(conn_);
    }
    bool connected() const { return conn_ != nullptr; }

    // The reply, or nullptr with `error` set.
    Variant call(const std::string& dest, const std::string& path, const char* iface, const char* method,
                 GVariant* params, std::string* error = nullptr, const GVariantType* reply_type = nullptr) {
        struct Pending {
            bool done = false;
            GVariant* reply = nullptr;
            std::string error;
        } pending;
        g_dbus_connection_call(
            conn_, dest.c_str(), path.c_str(), iface, method, params, reply_type, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                auto* p = static_cast<Pending*>(data);
                GError* e = nullptr;
                p->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &e);
                if (e) p->error = e->message;
                g_clear_error(&e);
                p->done = true;
            },
            &pending);
        // The call's own timeout ends it; the deadline here only guards against a lost callback.
        while (!pending.done) pump_until(10s, [&] { return pending.done; });
        if (error) *error = pending.error;
        return Variant(pending.reply);
    }

    Variant property(const std::string& dest, const std::string& path, const char* iface, const char* name) {
        Variant reply = call(dest, path, "org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", iface, name),
                             nullptr, G_VARIANT_TYPE("(v)"));
        if (!reply) return nullptr;
        GVariant* value = nullptr;
        g_variant_get(reply.get(), "(v)", &value);
        return Variant(value);
    }

    std::string string_property(const std::string& dest, const std::string& path, const char* iface,
                                const char* name) {
        Variant value = property(dest, path, iface, name);
        if (!value || (!g_variant_is_of_type(value.get(), G_VARIANT_TYPE_STRING) &&
                       !g_variant_is_of_type(value.get(), G_VARIANT_TYPE_OBJECT_PATH))) {
            return "";
        }
        return g_variant_get_string(value.get(), nullptr);
    }

private:
    GDBusConnection* conn_ = nullptr;
};

constexpr char ITEM_IFACE[] = "org.kde.StatusNotifierItem";
constexpr char MENU_IFACE[] = "com.canonical.dbusmenu";

struct Item {
    std::string service;
    std::string path;
};

// An item the watcher lists (other than one of `old_service`), as bus name and object path. The
// watcher may list only the bare bus name; the object is then found under AppIndicator's folder
// of items.
Item find_item(Panel& panel, const std::string& old_service = "") {
    Item item;
    pump_until(10s, [&] {
        Variant items = panel.property("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                                       "org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems");
        if (!items || !g_variant_is_of_type(items.get(), G_VARIANT_TYPE("as"))) return false;
        for (gsize i = 0; i < g_variant_n_children(items.get()); ++i) {
            const char* entry = nullptr;
            g_variant_get_child(items.get(), i, "&s", &entry);
            std::string e = entry;
            auto slash = e.find('/');
            if (e.substr(0, slash) == old_service) continue;
            item.service = e.substr(0, slash);
            if (slash != std::string::npos) item.path = e.substr(slash);
            return true;
        }
        return false;
    });
    if (item.service.empty() || !item.path.empty()) return item;
    const std::string folder = "/org/ayatana/NotificationItem";
    Variant xml = panel.call(item.service, folder, "org.freedesktop.DBus.Introspectable", "Introspect", nullptr,
                             nullptr, G_VARIANT_TYPE("(s)"));
    if (!xml) return item;
    const char* text = nullptr;
    g_variant_get(xml.get(), "(&s)", &text);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(text, nullptr);
    if (node && node->nodes && node->nodes[0]) item.path = folder + "/" + node->nodes[0]->path;
    if (node) g_dbus_node_info_unref(node);
    return item;
}

struct MenuRow {
    int id = 0;
    std::string shown;  // "Settings…", "Status: Idle (disabled)", "Dictation Armed [ ]", "---"
};

std::vector<MenuRow> read_menu(Panel& panel, const Item& item, const std::string& menu_path) {
    std::vector<MenuRow> rows;
    const char* no_names[] = {nullptr};
    Variant reply = panel.call(item.service, menu_path, MENU_IFACE, "GetLayout",
                               g_variant_new("(ii^as)", 0, -1, no_names), nullptr,
                               G_VARIANT_TYPE("(u(ia{sv}av))"));
    if (!reply) return rows;
    Variant layout(g_variant_get_child_value(reply.get(), 1));
    Variant children(g_variant_get_child_value(layout.get(), 2));
    for (gsize i = 0; i < g_variant_n_children(children.get()); ++i) {
        Variant boxed(g_variant_get_child_value(children.get(), i));
        Variant child(g_variant_get_variant(boxed.get()));
        if (!g_variant_is_of_type(child.get(), G_VARIANT_TYPE("(ia{sv}av)"))) {
            ADD_FAILURE() << "menu item of type " << g_variant_get_type_string(child.get());
            continue;
        }
        MenuRow row;
        g_variant_get_child(child.get(), 0, "i", &row.id);
        Variant props(g_variant_get_child_value(child.get(), 1));
        GVariantDict dict;
        g_variant_dict_init(&dict, props.get());
        const char* type = nullptr;
        const char* label = nullptr;
        const char* toggle = nullptr;
        gboolean enabled = TRUE, visible = TRUE;
        gint32 state = 0;
        g_variant_dict_lookup(&dict, "type", "&s", &type);
        g_variant_dict_lookup(&dict, "label", "&s", &label);
        g_variant_dict_lookup(&dict, "toggle-type", "&s", &toggle);
        g_variant_dict_lookup(&dict, "enabled", "b", &enabled);
        g_variant_dict_lookup(&dict, "visible", "b", &visible);
        g_variant_dict_lookup(&dict, "toggle-state", "i", &state);
        if (type && std::string(type) == "separator") {
            row.shown = "---";
        } else {
            row.shown = label ? label : "";
            if (toggle && std::string(toggle) == "checkmark") row.shown += state == 1 ? " [x]" : " [ ]";
            if (!enabled) row.shown += " (disabled)";
        }
        if (!visible) row.shown += " (hidden)";
        g_variant_dict_clear(&dict);
        rows.push_back(row);
    }
    return rows;
}

std::vector<std::string> shown(const std::vector<MenuRow>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.shown);
    return out;
}

int id_of(const std::vector<MenuRow>& rows, const std::string& shown_as) {
    for (const auto& r : rows) {
        if (r.shown == shown_as) return r.id;
    }
    ADD_FAILURE() << "no menu item shown as " << shown_as;
    return -1;
}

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
    const Item drawn = find_item(panel, item.service);
    ASSERT_FALSE(drawn.path.empty()) << "the watcher lists no second item";
    std::string drawn_icon, theme_path;
    pump_until(5s, [&] {
        drawn_icon = panel.string_property(drawn.service, drawn.path, ITEM_IFACE, "IconName");
        theme_path = panel.string_property(drawn.service, drawn.path, ITEM_IFACE, "IconThemePath");
        return drawn_icon == "quillet-voice-idle" && !theme_path.empty();
    });
    ASSERT_EQ(drawn_icon, "quillet-voice-idle");
    ASSERT_FALSE(theme_path.empty());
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
