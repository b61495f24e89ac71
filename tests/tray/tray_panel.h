// A panel's view of the tray, for desktop tests: a connection of its own to the session bus, the
// item found through the StatusNotifierWatcher, its menu read with dbusmenu's GetLayout and
// clicked with Event. Calls wait for their answer while the main context runs, so a menu living
// in the test process itself can answer them too.
#pragma once

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "support/main_context.h"

namespace tray_test {

using namespace std::chrono_literals;

using testing_support::pump_until;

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

inline constexpr char ITEM_IFACE[] = "org.kde.StatusNotifierItem";
inline constexpr char MENU_IFACE[] = "com.canonical.dbusmenu";

struct Item {
    std::string service;
    std::string path;
};

// The object of a watcher entry: "service/path", or the bare bus name, whose object is then found
// under AppIndicator's folder of items. An empty path when it cannot be found (yet).
inline Item resolve_entry(Panel& panel, const std::string& entry) {
    Item item;
    const auto slash = entry.find('/');
    item.service = entry.substr(0, slash);
    if (slash != std::string::npos) {
        item.path = entry.substr(slash);
        return item;
    }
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

// An item the watcher lists whose object answers and passes `accept` (any, by default). A second
// item of the same process may come back under the same bus name and object path as one that
// went before it, so items are told apart by what they show, not by their names.
template <class Accept>
Item find_item(Panel& panel, Accept accept) {
    Item found;
    pump_until(10s, [&] {
        Variant items = panel.property("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                                       "org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems");
        if (!items || !g_variant_is_of_type(items.get(), G_VARIANT_TYPE("as"))) return false;
        for (gsize i = 0; i < g_variant_n_children(items.get()); ++i) {
            const char* entry = nullptr;
            g_variant_get_child(items.get(), i, "&s", &entry);
            Item item = resolve_entry(panel, entry);
            if (!item.path.empty() && accept(item)) {
                found = item;
                return true;
            }
        }
        return false;
    });
    return found;
}

inline Item find_item(Panel& panel) {
    return find_item(panel, [](const Item&) { return true; });
}

struct MenuRow {
    int id = 0;
    std::string shown;  // "Settings…", "Status: Idle (disabled)", "Dictation Armed [ ]", "---"
};

inline std::vector<MenuRow> read_menu(Panel& panel, const Item& item, const std::string& menu_path) {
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

inline std::vector<std::string> shown(const std::vector<MenuRow>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.shown);
    return out;
}

inline int id_of(const std::vector<MenuRow>& rows, const std::string& shown_as) {
    for (const auto& r : rows) {
        if (r.shown == shown_as) return r.id;
    }
    ADD_FAILURE() << "no menu item shown as " << shown_as;
    return -1;
}

}  // namespace tray_test
