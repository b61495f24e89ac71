// The sending side of the push-to-talk commands, run by the lean `quillet-voice` program on every
// key binding press: libdbus alone, so that starting it loads no desktop library and stays quick.
// Every wait (authenticating, saying hello to the bus, the instance's answer) is given what is
// left of one time limit, so a stuck bus or instance cannot hold the user's key binding.
#include <dbus/dbus.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "platform/ptt_bus.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

const char* NOT_RUNNING =
    "no quillet-voice dictation in this session is listening for it. Start `quillet-voice dictate` or the "
    "Quillet Voice app first (on an X11 desktop they listen for these commands only when started with "
    "--hold-key-source ptt or with that hold-key source chosen in the settings)";
const char* NO_BUS =
    "there is no session bus to reach the running dictation through (DBUS_SESSION_BUS_ADDRESS is not set and "
    "$XDG_RUNTIME_DIR/bus does not exist); run the command from inside your desktop session";

struct ConnectionCloser {
    void operator()(DBusConnection* c) const {
        dbus_connection_close(c);
        dbus_connection_unref(c);
    }
};
using Connection = std::unique_ptr<DBusConnection, ConnectionCloser>;

struct MessageUnref {
    void operator()(DBusMessage* m) const { dbus_message_unref(m); }
};
using Message = std::unique_ptr<DBusMessage, MessageUnref>;

// Owns a DBusError and frees it on every path.
struct BusError {
    DBusError e;
    BusError() { dbus_error_init(&e); }
    ~BusError() { dbus_error_free(&e); }
    BusError(const BusError&) = delete;
    BusError& operator=(const BusError&) = delete;
    bool is(const char* name) const { return dbus_error_has_name(&e, name); }
    std::string text() const { return e.message ? e.message : (e.name ? e.name : "unknown error"); }
};

std::optional<std::string> session_bus_address() {
    if (const char* a = std::getenv("DBUS_SESSION_BUS_ADDRESS"); a && *a) return std::string(a);
    // Desktops started by systemd put the bus at a fixed place and may not export the variable.
    if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run) {
        std::string path = std::string(run) + "/bus";
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) return "unix:path=" + path;
    }
    return std::nullopt;
}

// Milliseconds left before `deadline`, at least 1 (libdbus reads 0 as "do not wait at all" on
// some paths and -1 as its own 25 s default).
int remaining_ms(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 1 ? 1 : static_cast<int>(left);
}

quillet::Result<Message> call(DBusConnection* c, DBusMessage* request, Clock::time_point deadline, BusError& err) {
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(c, request, remaining_ms(deadline), &err.e);
    if (!reply) return quillet::fail(err.text());
    return Message(reply);
}

std::string seconds(std::chrono::milliseconds limit) {
    auto ms = limit.count();
    if (ms % 1000 == 0) return std::to_string(ms / 1000) + " s";
    return std::to_string(ms) + " ms";
}

}  // namespace

quillet::Result<void> send_ptt_command(PttCommand command, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    auto address = session_bus_address();
    if (!address) return quillet::fail(NO_BUS);

    BusError err;
    Connection conn(dbus_connection_open_private(address->c_str(), &err.e));
    if (!conn) return quillet::fail(quillet::Error("cannot reach the session bus").caused_by(err.text()));
    dbus_connection_set_exit_on_disconnect(conn.get(), FALSE);

    // A message bus answers nothing until the connection has said hello.
    Message hello(dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "Hello"));
    if (!hello) return quillet::fail("out of memory");
    auto hello_reply = call(conn.get(), hello.get(), deadline, err);
    if (!hello_reply) {
        if (err.is(DBUS_ERROR_NO_REPLY) || err.is(DBUS_ERROR_TIMEOUT))
            return quillet::fail("the session bus did not answer within " + seconds(limit));
        return quillet::fail(quillet::Error("cannot reach the session bus").caused_by(hello_reply.error()));
    }

    Message request(
        dbus_message_new_method_call(PTT_BUS_NAME, PTT_OBJECT_PATH, PTT_INTERFACE, ptt_method_name(command)));
    if (!request) return quillet::fail("out of memory");
    // Nothing is to be started for a key press: either dictation runs already or the user is told.
    dbus_message_set_auto_start(request.get(), FALSE);
    BusError call_err;
    auto reply = call(conn.get(), request.get(), deadline, call_err);
    if (reply) return {};
    if (call_err.is(DBUS_ERROR_SERVICE_UNKNOWN) || call_err.is(DBUS_ERROR_NAME_HAS_NO_OWNER))
        return quillet::fail(NOT_RUNNING);
    if (call_err.is(DBUS_ERROR_NO_REPLY) || call_err.is(DBUS_ERROR_TIMEOUT))
        return quillet::fail("the running dictation did not answer within " + seconds(limit) +
                             " (it may be busy or stuck)");
    if (call_err.is(DBUS_ERROR_ACCESS_DENIED))
        return quillet::fail(quillet::Error("the running dictation refused it").caused_by(call_err.text()));
    return quillet::fail(quillet::Error("the running dictation answered with an error").caused_by(call_err.text()));
}

}  // namespace platform
