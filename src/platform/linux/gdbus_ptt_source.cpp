// The receiving side of the push-to-talk commands: the hold key as a desktop's key binding drives
// it, through `quillet-voice ptt press|release|toggle|cancel`. A private connection to the session
// bus owns the well-known name and exports one object; its method calls arrive on the default
// GLib main context, the one the dictation loop runs in slices, so nothing here blocks or needs a
// thread of our own after start-up. Only processes of the user running dictation are obeyed: the
// session bus normally admits nobody else, and each caller's uid is checked with the bus all the
// same, without waiting for the answer on the main loop.
#include <gio/gio.h>
#include <unistd.h>

#include <string>

#include "platform/ptt_bus.h"

namespace platform {
namespace {

const char* INTROSPECTION_XML =
    "<node>"
    "  <interface name='invalid.quillet_voice.QuilletVoice.HoldKey'>"
    "    <method name='Press'/>"
    "    <method name='Release'/>"
    "    <method name='Toggle'/>"
    "    <method name='Cancel'/>"
    "  </interface>"
    "</node>";

constexpr int BUS_CALL_LIMIT_MS = 2000;

quillet::Unexpected<KeySourceError> failure(std::string message) {
    return quillet::Unexpected(KeySourceError{KeySourceError::Kind::TapCreation, std::move(message)});
}

std::string gerror_text(GError* e) {
    std::string t = e && e->message ? e->message : "unknown error";
    if (e) g_error_free(e);
    return t;
}

class PttKeySource;

// One method call waiting for the bus to say who made it. Freed by the answer's callback, which
// also runs (with a cancelled error) after the source has gone.
struct PendingCall {
    PttKeySource* owner;
    GDBusMethodInvocation* invocation;
    PttCommand command;
};

class PttKeySource : public RawKeySource {
public:
    ~PttKeySource() override { disconnect(); }

    quillet::Expected<void, KeySourceError> start(RawKeySink sink) override {
        sink_ = std::move(sink);
        return connect();
    }

    quillet::Expected<void, KeySourceError> rearm() override { return connect(); }

    // The binding names whatever key the user chose; every hold key can be served.
    bool sees_keycode(int64_t) const override { return true; }
    std::string name() const override { return "the ptt command"; }

    void answer(PendingCall* p, GVariant* reply, GError* error);
    void closed() {
        disconnect();
        sink_(RawTapDisabled{});
    }

private:
    quillet::Expected<void, KeySourceError> connect();
    quillet::Expected<void, KeySourceError> own_name();
    void disconnect();
    static void method_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                            GVariant*, GDBusMethodInvocation* invocation, gpointer self);
    static void on_closed(GDBusConnection*, gboolean, GError*, gpointer self) {
        static_cast<PttKeySource*>(self)->closed();
    }

    RawKeySink sink_;
    GDBusConnection* bus_ = nullptr;
    GDBusNodeInfo* node_ = nullptr;
    GCancellable* cancellable_ = nullptr;
    guint object_id_ = 0;
    gulong closed_handler_ = 0;
};

void caller_checked(GObject* bus, GAsyncResult* result, gpointer data) {
    auto* p = static_cast<PendingCall*>(data);
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
    if (error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        // The source is gone; the caller hears that nobody is listening any more.
        g_dbus_method_invocation_return_dbus_error(p->invocation, "org.freedesktop.DBus.Error.ServiceUnknown",
                                                   "dictation stopped listening for ptt commands");
        g_error_free(error);
        delete p;
        return;
    }
    p->owner->answer(p, reply, error);
    if (reply) g_variant_unref(reply);
    delete p;
}

void PttKeySource::method_call(GDBusConnection* bus, const gchar* sender, const gchar*, const gchar*,
                               const gchar* method, GVariant*, GDBusMethodInvocation* invocation, gpointer self) {
    auto* source = static_cast<PttKeySource*>(self);
    auto command = ptt_command_from_method(method ? method : "");
    if (!command) {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod",
                                                   "no such command");
        return;
    }
    auto* pending = new PendingCall{source, invocation, *command};
    // Answers from the bus come back in the order asked, so commands keep their order.
    g_dbus_connection_call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "GetConnectionUnixUser", g_variant_new("(s)", sender), G_VARIANT_TYPE("(u)"),
                           G_DBUS_CALL_FLAGS_NONE, BUS_CALL_LIMIT_MS, source->cancellable_, caller_checked, pending);
}

void PttKeySource::answer(PendingCall* p, GVariant* reply, GError* error) {
    if (!reply) {
        g_dbus_method_invocation_return_dbus_error(p->invocation, "org.freedesktop.DBus.Error.AccessDenied",
                                                   ("the caller could not be identified: " + gerror_text(error)).c_str());
        return;
    }
    guint32 uid = 0;
    g_variant_get(reply, "(u)", &uid);
    if (uid != static_cast<guint32>(::getuid())) {
        g_dbus_method_invocation_return_dbus_error(p->invocation, "org.freedesktop.DBus.Error.AccessDenied",
                                                   "only the user running dictation may send it commands");
        return;
    }
    switch (p->command) {
        case PttCommand::Press: sink_(RawHoldDown{}); break;
        case PttCommand::Release: sink_(RawHoldUp{}); break;
        case PttCommand::Toggle:
            sink_(RawHoldDown{});
            sink_(RawHoldUp{});
            break;
        case PttCommand::Cancel: sink_(RawHoldCancel{}); break;
    }
    // Answered once the events are queued: a caller that got its answer knows they are there.
    g_dbus_method_invocation_return_value(p->invocation, nullptr);
}

quillet::Expected<void, KeySourceError> PttKeySource::connect() {
    disconnect();
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!address) return failure("cannot listen for ptt commands: no session bus: " + gerror_text(error));
    // A connection of our own: the shared one would end the process if the bus went away, and
    // its name and object must go exactly when this source goes.
    bus_ = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
    if (!bus_) return failure("cannot listen for ptt commands: cannot reach the session bus: " + gerror_text(error));
    g_dbus_connection_set_exit_on_close(bus_, FALSE);
    cancellable_ = g_cancellable_new();

    node_ = g_dbus_node_info_new_for_xml(INTROSPECTION_XML, &error);
    if (!node_) {
        disconnect();
        return failure("cannot listen for ptt commands: " + gerror_text(error));
    }
    static const GDBusInterfaceVTable vtable = {method_call, nullptr, nullptr, {}};
    // Method calls are dispatched on the thread-default main context of this call: the main loop's.
    object_id_ = g_dbus_connection_register_object(bus_, PTT_OBJECT_PATH, node_->interfaces[0], &vtable, this,
                                                   nullptr, &error);
    if (object_id_ == 0) {
        disconnect();
        return failure("cannot listen for ptt commands: " + gerror_text(error));
    }
    if (auto owned = own_name(); !owned) {
        disconnect();
        return owned;
    }
    closed_handler_ = g_signal_connect(bus_, "closed", G_CALLBACK(on_closed), this);
    return {};
}

// Asks for the name once, without queueing: a second instance is told at once that the first one
// receives the commands, instead of waiting silently in line for a name it may never get.
quillet::Expected<void, KeySourceError> PttKeySource::own_name() {
    constexpr guint32 DO_NOT_QUEUE = 4;
    constexpr guint32 PRIMARY_OWNER = 1, ALREADY_OWNER = 4;
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", PTT_BUS_NAME, DO_NOT_QUEUE), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
        BUS_CALL_LIMIT_MS, nullptr, &error);
    if (!reply) return failure("cannot listen for ptt commands: the session bus refused the name: " + gerror_text(error));
    guint32 result = 0;
    g_variant_get(reply, "(u)", &result);
    g_variant_unref(reply);
    if (result == PRIMARY_OWNER || result == ALREADY_OWNER) return {};
    return failure(std::string("another quillet-voice dictation (dictate or the app) is already running in this "
                               "session and receives the ptt commands (it owns ") +
                   PTT_BUS_NAME + " on the session bus); quit it first, or use that one");
}

void PttKeySource::disconnect() {
    if (cancellable_) {
        g_cancellable_cancel(cancellable_);
        g_object_unref(cancellable_);
        cancellable_ = nullptr;
    }
    if (bus_) {
        if (closed_handler_) g_signal_handler_disconnect(bus_, closed_handler_);
        if (object_id_) g_dbus_connection_unregister_object(bus_, object_id_);
        // Closing the connection gives the name back; the bus does that by itself.
        g_dbus_connection_close(bus_, nullptr, nullptr, nullptr);
        g_object_unref(bus_);
        bus_ = nullptr;
    }
    closed_handler_ = 0;
    object_id_ = 0;
    if (node_) {
        g_dbus_node_info_unref(node_);
        node_ = nullptr;
    }
}

}  // namespace

std::unique_ptr<RawKeySource> make_ptt_key_source() { return std::make_unique<PttKeySource>(); }

}  // namespace platform
