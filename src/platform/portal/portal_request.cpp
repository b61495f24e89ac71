/*
 * Runs one portal request from the method call to its Response signal and hands the outcome to a
 * handler once. call_with_response sets up three routes that share one Pending: the signal, a
 * timer and the reply to the call itself. Whichever settles the request first goes through finish,
 * which stops the signal and the timer and calls the handler. A successful reply settles nothing;
 * it only confirms or corrects the path being listened on.
 */
#include "platform/portal/portal_request.h"

#include "platform/portal/portal_bus.h"

namespace platform::portal {

namespace {

// Each route owns a Box of its own, a heap copy of the shared pointer, so Pending lives until the
// last route has let go.
struct Pending {
    GDBusConnection* connection = nullptr;  // one reference held
    std::string method;
    std::string path;  // where the Response is awaited
    guint subscription = 0;
    guint timer = 0;
    bool finished = false;
    ResponseHandler done;

    ~Pending() { g_object_unref(connection); }
};

using Box = std::shared_ptr<Pending>;

void delete_box(gpointer data) { delete static_cast<Box*>(data); }

// Calls after the first return at the top, such as a failed reply that comes after the time limit.
// The handler is moved out before it runs, so Pending no longer holds what it captured.
void finish(const Box& pending, quillet::Result<PortalResponse> answer) {
    if (pending->finished) return;
    pending->finished = true;
    if (pending->subscription != 0) g_dbus_connection_signal_unsubscribe(pending->connection, pending->subscription);
    pending->subscription = 0;
    if (pending->timer != 0) g_source_remove(pending->timer);
    pending->timer = 0;
    auto done = std::move(pending->done);
    done(std::move(answer));
}

void on_response(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params,
                 gpointer data) {
    // A copy of its own, because finish drops the subscription that owns the box behind data.
    const Box pending = *static_cast<Box*>(data);
    if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(ua{sv})"))) return;
    guint32 code = 2;
    GVariant* results = nullptr;
    g_variant_get(params, "(u@a{sv})", &code, &results);
    PortalResponse response;
    // A code above 2, say 3, is taken as Ended rather than cast.
    response.code = code <= 2 ? static_cast<PortalResponse::Code>(code) : PortalResponse::Code::Ended;
    response.results = adopt_variant(results);
    finish(pending, std::move(response));
}

void subscribe(const Box& pending) {
    pending->subscription = g_dbus_connection_signal_subscribe(
        pending->connection, nullptr, REQUEST_INTERFACE, "Response", pending->path.c_str(), nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, &on_response, new Box(pending), &delete_box);
}

void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Box> box(static_cast<Box*>(data));
    const Box pending = *box;
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (reply == nullptr) {
        std::string why = error != nullptr && error->message != nullptr ? error->message : "unknown error";
        if (error != nullptr) g_error_free(error);
        return finish(pending, quillet::fail(pending->method + " failed: " + why));
    }
    const gchar* handle = nullptr;
    // handle is borrowed from reply, so reply is released only after the path has been copied.
    g_variant_get(reply, "(&o)", &handle);
    // Older services chose the request's path themselves; listen where it says, if not too late.
    if (!pending->finished && handle != nullptr && pending->path != handle) {
        g_dbus_connection_signal_unsubscribe(pending->connection, pending->subscription);
        pending->path = handle;
        subscribe(pending);
    }
    g_variant_unref(reply);
}

gboolean on_limit(gpointer data) {
    const Box pending = *static_cast<Box*>(data);
    // Zeroed so that finish does not remove the source that is running now; returning
    // G_SOURCE_REMOVE does that.
    pending->timer = 0;
    finish(pending, quillet::fail("the desktop did not answer " + pending->method + " in time"));
    return G_SOURCE_REMOVE;
}

}  // namespace

VariantPtr adopt_variant(GVariant* value) {
    if (value == nullptr) return nullptr;
    return VariantPtr(g_variant_ref_sink(value), [](GVariant* v) { g_variant_unref(v); });
}

std::string describe(PortalResponse::Code code) {
    switch (code) {
        case PortalResponse::Code::Granted: return "granted";
        case PortalResponse::Code::Cancelled: return "refused";
        case PortalResponse::Code::Ended: return "ended by the desktop";
    }
    return "ended by the desktop";
}

// Folds a failed call, an answer other than Granted and a missing handle into one kind of error,
// so the caller has a single case to handle.
quillet::Result<std::string> created_session(const quillet::Result<PortalResponse>& answer) {
    if (!answer) return quillet::fail("creating the session: " + answer.error().chain());
    if (answer->code != PortalResponse::Code::Granted) {
        return quillet::fail("creating the session was " + describe(answer->code));
    }
    std::string session = session_handle_from(answer->results.get());
    if (session.empty()) return quillet::fail("the desktop named no session");
    return session;
}

// The handler runs later from the main loop, not from inside this call. limit covers the wait for
// the Response, while the method call itself gets PORTAL_CALL_LIMIT: with 3 minutes for a binding,
// a service that does not even reply to the call is given up after 5 seconds.
void call_with_response(GDBusConnection* connection, const char* interface, const char* method, GVariant* params,
                        const std::string& token, std::chrono::milliseconds limit, ResponseHandler done) {
    auto pending = std::make_shared<Pending>();
    pending->connection = G_DBUS_CONNECTION(g_object_ref(connection));
    pending->method = method;
    pending->path = request_path(connection, token);
    pending->done = std::move(done);
    // Listening starts before the call, so an answer that comes at once is not missed.
    subscribe(pending);
    pending->timer = g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(limit.count()), &on_limit,
                                        new Box(pending), &delete_box);
    g_dbus_connection_call(connection, PORTAL_BUS_NAME, PORTAL_OBJECT_PATH, interface, method, params,
                           G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE,
                           static_cast<gint>(PORTAL_CALL_LIMIT.count()), nullptr, &on_reply, new Box(pending));
}

}  // namespace platform::portal
