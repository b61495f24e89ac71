// The tray on Linux: an Ayatana AppIndicator, which is a StatusNotifierItem on the session bus
// with a GtkMenu that the library exports over dbusmenu. The panel (the tray host) draws the icon
// and the menu; clicks come back over the bus and reach us as GTK "activate" signals while the
// main context runs.
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <filesystem>
#include <memory>
#include <system_error>

#include "platform/linux/tray_icon_cairo.h"
#include "platform/private_dir.h"
#include "platform/tray.h"

namespace platform {
namespace {

// Every tray host registers under this name; AppIndicator itself does not fail without one (it
// stays "active" with nobody showing it), so its absence is checked up front.
constexpr char WATCHER_NAME[] = "org.kde.StatusNotifierWatcher";
constexpr int BUS_TIMEOUT_MS = 2000;

using OpenResult = quillet::Expected<std::unique_ptr<Tray>, std::string>;

std::string take_message(GError* error) {
    std::string message = error && error->message ? error->message : "unknown error";
    g_clear_error(&error);
    return message;
}

// The session bus connection, which the caller keeps (see AppIndicatorTray::session_bus_).
quillet::Expected<GDBusConnection*, std::string> check_tray_host() {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) return quillet::Unexpected("no session bus: " + take_message(error));
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "NameHasOwner",
                                                  g_variant_new("(s)", WATCHER_NAME), G_VARIANT_TYPE("(b)"),
                                                  G_DBUS_CALL_FLAGS_NONE, BUS_TIMEOUT_MS, nullptr, &error);
    if (!reply) {
        g_object_unref(bus);
        return quillet::Unexpected("cannot ask the session bus for a tray host: " + take_message(error));
    }
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    if (!owned) {
        g_object_unref(bus);
        return quillet::Unexpected(std::string("no tray host on this desktop session: nothing owns ") + WATCHER_NAME +
                                   " on the session bus");
    }
    return bus;
}

struct Entry {
    class AppIndicatorTray* tray = nullptr;
    TrayMenuItem::Kind kind = TrayMenuItem::Kind::Information;
    int tag = 0;
    GtkWidget* widget = nullptr;  // owned by the menu
    gulong handler = 0;
    bool checked = false;
};

class AppIndicatorTray final : public Tray {
public:
    AppIndicatorTray(std::function<void(int)> on_click, GDBusConnection* session_bus)
        : on_click_(std::move(on_click)), session_bus_(session_bus) {}

    ~AppIndicatorTray() override {
        if (indicator_) {
            // Passive first, so the host drops the item even if something else keeps the object.
            app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_PASSIVE);
            g_object_unref(indicator_);
        }
        if (menu_) {
            for (auto& entry : entries_) {
                if (entry->handler) g_signal_handler_disconnect(entry->widget, entry->handler);
            }
            gtk_widget_destroy(menu_);
            g_object_unref(menu_);
        }
        if (!icon_dir_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(icon_dir_, ignored);
        }
        if (session_bus_) g_object_unref(session_bus_);
    }

    quillet::Expected<void, std::string> open(const TrayLayout& layout) {
        if (layout.icons.empty() || layout.icon >= layout.icons.size()) {
            return quillet::Unexpected(std::string("the tray needs an icon to show"));
        }
        GtkIconTheme* theme = gtk_icon_theme_get_default();
        for (const auto& icon : layout.icons) {
            if (theme && gtk_icon_theme_has_icon(theme, icon.theme_name.c_str())) {
                icon_names_.push_back(icon.theme_name);
                continue;
            }
            auto drawn = write_drawn_icon(icon);
            if (!drawn) return quillet::Unexpected(drawn.error());
            icon_names_.push_back(icon.file_stem);
        }
        for (const auto& icon : layout.icons) descriptions_.push_back(icon.description);

        build_menu(layout.items);
        const std::string& first = icon_names_[layout.icon];
        indicator_ = icon_dir_.empty()
                         ? app_indicator_new(layout.id.c_str(), first.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS)
                         : app_indicator_new_with_path(layout.id.c_str(), first.c_str(),
                                                       APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                                       icon_dir_.c_str());
        if (!indicator_) return quillet::Unexpected(std::string("cannot create the tray indicator"));
        app_indicator_set_title(indicator_, layout.title.c_str());
        show_icon(layout.icon);
        app_indicator_set_menu(indicator_, GTK_MENU(menu_));
        app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
        return {};
    }

    void set_title(std::size_t item, const std::string& title) override {
        if (item >= entries_.size() || entries_[item]->kind == TrayMenuItem::Kind::Separator) return;
        gtk_menu_item_set_label(GTK_MENU_ITEM(entries_[item]->widget), title.c_str());
    }

    void set_checked(std::size_t item, bool checked) override {
        if (item >= entries_.size() || entries_[item]->kind != TrayMenuItem::Kind::Check) return;
        entries_[item]->checked = checked;
        show_checked(*entries_[item]);
    }

    void show_icon(std::size_t icon) override {
        if (icon >= icon_names_.size()) return;
        app_indicator_set_icon_full(indicator_, icon_names_[icon].c_str(), descriptions_[icon].c_str());
    }

private:
    quillet::Expected<void, std::string> write_drawn_icon(const TrayIcon& icon) {
        if (icon_dir_.empty()) {
            // A folder of our own, so nobody can swap the files the host is about to load.
            auto dir = create_private_dir(g_get_user_runtime_dir(), "quillet-voice-tray-");
            if (!dir) return quillet::Unexpected("cannot create a folder for the tray icons: " + dir.error());
            icon_dir_ = dir->string();
        }
        const std::string path = icon_dir_ + "/" + icon.file_stem + ".png";
        CairoSurface surface = draw_tray_icon_surface(icon.drawing);
        cairo_status_t status = cairo_surface_status(surface.get());
        if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_write_to_png(surface.get(), path.c_str());
        if (status != CAIRO_STATUS_SUCCESS) {
            return quillet::Unexpected("cannot write the tray icon " + path + ": " + cairo_status_to_string(status));
        }
        return {};
    }

    void build_menu(const std::vector<TrayMenuItem>& items) {
        menu_ = gtk_menu_new();
        g_object_ref_sink(menu_);
        for (const auto& item : items) {
            auto entry = std::make_unique<Entry>();
            entry->tray = this;
            entry->kind = item.kind;
            entry->tag = item.tag;
            switch (item.kind) {
                case TrayMenuItem::Kind::Separator: entry->widget = gtk_separator_menu_item_new(); break;
                case TrayMenuItem::Kind::Information:
                    entry->widget = gtk_menu_item_new_with_label(item.title.c_str());
                    gtk_widget_set_sensitive(entry->widget, FALSE);
                    break;
                case TrayMenuItem::Kind::Action:
                    entry->widget = gtk_menu_item_new_with_label(item.title.c_str());
                    break;
                case TrayMenuItem::Kind::Check:
                    entry->widget = gtk_check_menu_item_new_with_label(item.title.c_str());
                    break;
            }
            if (item.kind == TrayMenuItem::Kind::Action || item.kind == TrayMenuItem::Kind::Check) {
                entry->handler = g_signal_connect(entry->widget, "activate", G_CALLBACK(on_activate), entry.get());
            }
            gtk_menu_shell_append(GTK_MENU_SHELL(menu_), entry->widget);
            entries_.push_back(std::move(entry));
        }
        // dbusmenu exports only visible widgets.
        gtk_widget_show_all(menu_);
    }

    // Puts the check mark where the owner last set it. GTK activates a check item whenever its
    // state changes, so our handler is held back meanwhile.
    static void show_checked(Entry& entry) {
        auto* check = GTK_CHECK_MENU_ITEM(entry.widget);
        if (static_cast<bool>(gtk_check_menu_item_get_active(check)) == entry.checked) return;
        g_signal_handler_block(entry.widget, entry.handler);
        gtk_check_menu_item_set_active(check, entry.checked);
        g_signal_handler_unblock(entry.widget, entry.handler);
    }

    static void on_activate(GtkMenuItem*, gpointer data) {
        auto& entry = *static_cast<Entry*>(data);
        // A click toggles a check item by itself; the mark must only follow set_checked, since
        // the owner may refuse the change.
        if (entry.kind == TrayMenuItem::Kind::Check) show_checked(entry);
        if (entry.tray->on_click_) entry.tray->on_click_(entry.tag);
    }

    std::function<void(int)> on_click_;
    AppIndicator* indicator_ = nullptr;
    GtkWidget* menu_ = nullptr;
    std::vector<std::unique_ptr<Entry>> entries_;
    std::vector<std::string> icon_names_;
    std::vector<std::string> descriptions_;
    std::string icon_dir_;
    // The shared session bus connection of the host check, held for the tray's lifetime. When
    // the check dropped it, the connection closed while the indicator was fetching the shared
    // connection asynchronously; under load the indicator now and then ended up with none and
    // never registered with the host.
    GDBusConnection* session_bus_ = nullptr;
};

}  // namespace

OpenResult open_tray(TrayLayout layout) {
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(nullptr, nullptr)) {
        return quillet::Unexpected(std::string("cannot open the X display (is DISPLAY set?)"));
    }
    auto host = check_tray_host();
    if (!host) return quillet::Unexpected(host.error());
    auto tray = std::make_unique<AppIndicatorTray>(std::move(layout.on_click), *host);
    auto opened = tray->open(layout);
    if (!opened) return quillet::Unexpected(opened.error());
    return OpenResult(std::move(tray));
}

}  // namespace platform
