#!/usr/bin/python3
# A desktop's portal backend, scripted for tests: it serves the GlobalShortcuts and RemoteDesktop
# implementation interfaces that the real xdg-desktop-portal frontend forwards to, records what it
# receives, and takes orders from the test over a control interface on the same bus name:
#
#   org.quillet.PortalControl at /org/quillet/PortalControl
#     Calls() -> as                 every recorded call, oldest first ("Start", "Keycode 47 1", ...)
#     Activate(s id), Deactivate(s id)   the shortcut with that id, on every shortcut session
#     SetConsent(b granted)         whether the next RemoteDesktop Start is granted (default true)
#     CloseSessions(s interface)    the desktop ends every open session of "GlobalShortcuts" or
#                                   "RemoteDesktop"
#     OpenSessions(s interface) -> u
#
# Usage: portal_backend.py BUS_NAME [--forward-to-mutter]
# (the session bus comes from DBUS_SESSION_BUS_ADDRESS). With --forward-to-mutter every started
# remote-desktop session also opens one of mutter's own remote-desktop sessions and passes the
# keys on to it, as GNOME's backend does, so they reach the focused Wayland window; and the seat
# gets a keyboard of its own first, as a real machine's has, so that windows keep their focus
# while the program's sessions come and go.
import sys

from gi.repository import Gio, GLib

IMPL = "org.freedesktop.impl.portal."
CONTROL_PATH = "/org/quillet/PortalControl"
MAX_CALLS = 10000  # a runaway client must not grow this process without bound

XML = """
<node>
  <interface name="org.freedesktop.impl.portal.GlobalShortcuts">
    <method name="CreateSession">
      <arg type="o" name="handle" direction="in"/><arg type="o" name="session_handle" direction="in"/>
      <arg type="s" name="app_id" direction="in"/><arg type="a{sv}" name="options" direction="in"/>
      <arg type="u" name="response" direction="out"/><arg type="a{sv}" name="results" direction="out"/>
    </method>
    <method name="BindShortcuts">
      <arg type="o" name="handle" direction="in"/><arg type="o" name="session_handle" direction="in"/>
      <arg type="a(sa{sv})" name="shortcuts" direction="in"/><arg type="s" name="parent_window" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="u" name="response" direction="out"/><arg type="a{sv}" name="results" direction="out"/>
    </method>
    <method name="ListShortcuts">
      <arg type="o" name="handle" direction="in"/><arg type="o" name="session_handle" direction="in"/>
      <arg type="u" name="response" direction="out"/><arg type="a{sv}" name="results" direction="out"/>
    </method>
    <signal name="Activated">
      <arg type="o" name="session_handle"/><arg type="s" name="shortcut_id"/><arg type="t" name="timestamp"/>
      <arg type="a{sv}" name="options"/>
    </signal>
    <signal name="Deactivated">
      <arg type="o" name="session_handle"/><arg type="s" name="shortcut_id"/><arg type="t" name="timestamp"/>
      <arg type="a{sv}" name="options"/>
    </signal>
    <signal name="ShortcutsChanged">
      <arg type="o" name="session_handle"/><arg type="a(sa{sv})" name="shortcuts"/>
    </signal>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.freedesktop.impl.portal.RemoteDesktop">
    <method name="CreateSession">
      <arg type="o" name="handle" direction="in"/><arg type="o" name="session_handle" direction="in"/>
      <arg type="s" name="app_id" direction="in"/><arg type="a{sv}" name="options" direction="in"/>
      <arg type="u" name="response" direction="out"/><arg type="a{sv}" name="results" direction="out"/>
    </method>
    <method name="SelectDevices">
      <arg type="o" name="handle" direction="in"/><arg type="o" name="session_handle" direction="in"/>
      <arg type="s" name="app_id" direction="in"/><arg type="a{sv}" name="options" direction="in"/>
      <arg type="u" name="response" direction="out"/><arg type="a{sv}" name="results" direction="out"/>
    </method>
    <method name="Start">
      <arg type="o" name="handle" direction="in"/><arg type="o" name="session_handle" direction="in"/>
      <arg type="s" name="app_id" direction="in"/><arg type="s" name="parent_window" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="u" name="response" direction="out"/><arg type="a{sv}" name="results" direction="out"/>
    </method>
    <method name="NotifyKeyboardKeycode">
      <arg type="o" name="session_handle" direction="in"/><arg type="a{sv}" name="options" direction="in"/>
      <arg type="i" name="keycode" direction="in"/><arg type="u" name="state" direction="in"/>
    </method>
    <method name="NotifyKeyboardKeysym">
      <arg type="o" name="session_handle" direction="in"/><arg type="a{sv}" name="options" direction="in"/>
      <arg type="i" name="keysym" direction="in"/><arg type="u" name="state" direction="in"/>
    </method>
    <property name="AvailableDeviceTypes" type="u" access="read"/>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.freedesktop.impl.portal.Session">
    <method name="Close"/>
    <signal name="Closed"/>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.quillet.PortalControl">
    <method name="Calls"><arg type="as" name="calls" direction="out"/></method>
    <method name="Activate"><arg type="s" name="id" direction="in"/></method>
    <method name="Deactivate"><arg type="s" name="id" direction="in"/></method>
    <method name="SetConsent"><arg type="b" name="granted" direction="in"/></method>
    <method name="CloseSessions"><arg type="s" name="interface" direction="in"/></method>
    <method name="OpenSessions">
      <arg type="s" name="interface" direction="in"/><arg type="u" name="count" direction="out"/>
    </method>
  </interface>
</node>
"""

KEYBOARD = 1
MUTTER = "org.gnome.Mutter.RemoteDesktop"
MUTTER_SESSION = MUTTER + ".Session"


class Backend:
    def __init__(self, connection, forward):
        self.connection = connection
        self.forward = forward
        self.mutter = {}  # portal session path -> mutter session path
        self.node = Gio.DBusNodeInfo.new_for_xml(XML)
        self.calls = []
        self.consent = True
        self.sessions = {}  # session path -> (interface, registration id)
        self.bound = {}  # shortcut session path -> shortcut ids
        self.started = set()
        for name in ("GlobalShortcuts", "RemoteDesktop"):
            connection.register_object("/org/freedesktop/portal/desktop", self.iface(IMPL + name),
                                       self.on_call, self.on_get, None)
        connection.register_object(CONTROL_PATH, self.iface("org.quillet.PortalControl"), self.on_call, None, None)
        if forward:
            self.seat_keyboard()

    # mutter gives a seat a keyboard with the first key of a remote-desktop session, and focuses
    # windows only on a seat that has one; Shift alone does nothing in a window.
    def seat_keyboard(self):
        self.seat = self.mutter_call("/org/gnome/Mutter/RemoteDesktop", MUTTER, "CreateSession", None, "(o)")[0]
        self.mutter_call(self.seat, MUTTER_SESSION, "Start", None, None)
        for state in (True, False):
            self.mutter_call(self.seat, MUTTER_SESSION, "NotifyKeyboardKeycode", GLib.Variant("(ub)", (42, state)),
                             None)

    def iface(self, name):
        return self.node.lookup_interface(name)

    def record(self, text):
        if len(self.calls) < MAX_CALLS:
            self.calls.append(text)

    def on_get(self, connection, sender, path, interface, prop):
        if prop == "version":
            return GLib.Variant("u", 1)
        if prop == "AvailableDeviceTypes":
            return GLib.Variant("u", KEYBOARD)
        return None

    def open_session(self, interface, path):
        reg = self.connection.register_object(path, self.iface(IMPL + "Session"), self.on_session_call,
                                              self.on_get, None)
        self.sessions[path] = (interface, reg)

    def close_session(self, path, notify):
        interface, reg = self.sessions.pop(path)
        if notify:
            self.connection.emit_signal(None, path, IMPL + "Session", "Closed", None)
        self.connection.unregister_object(reg)
        self.bound.pop(path, None)
        self.started.discard(path)
        if path in self.mutter:
            try:
                self.mutter_call(self.mutter.pop(path), MUTTER_SESSION, "Stop", None, None)
            except GLib.Error:
                pass
        self.record("Closed " + interface + (" by the desktop" if notify else ""))

    def on_session_call(self, connection, sender, path, interface, method, params, invocation):
        if method == "Close" and path in self.sessions:
            self.close_session(path, False)
        invocation.return_value(None)

    def reply(self, invocation, response, results):
        invocation.return_value(GLib.Variant("(ua{sv})", (response, results)))

    def on_call(self, connection, sender, path, interface, method, params, invocation):
        short = interface.rsplit(".", 1)[-1]
        args = params.unpack()
        if short == "PortalControl":
            return self.on_control(method, args, invocation)
        if method == "CreateSession":
            self.open_session(short, args[1])
            self.record("CreateSession " + short)
            return self.reply(invocation, 0, {"session_id": GLib.Variant("s", args[1])})
        if method == "BindShortcuts":
            ids = [s[0] for s in args[2]]
            self.bound[args[1]] = ids
            self.record("BindShortcuts " + " ".join(
                "%s=%s" % (s[0], s[1].get("preferred_trigger", "")) for s in args[2]))
            shortcuts = [(s[0], {"description": GLib.Variant("s", s[1].get("description", "")),
                                 "trigger_description": GLib.Variant("s", s[1].get("preferred_trigger", ""))})
                         for s in args[2]]
            return self.reply(invocation, 0, {"shortcuts": GLib.Variant("a(sa{sv})", shortcuts)})
        if method == "ListShortcuts":
            return self.reply(invocation, 0, {})
        if method == "SelectDevices":
            self.record("SelectDevices %d" % args[3].get("types", 0))
            return self.reply(invocation, 0, {})
        if method == "Start":
            self.record("Start " + ("granted" if self.consent else "refused"))
            if not self.consent:
                return self.reply(invocation, 1, {})
            self.started.add(args[1])
            if self.forward:
                self.mutter[args[1]] = self.mutter_call("/org/gnome/Mutter/RemoteDesktop", MUTTER, "CreateSession",
                                                        None, "(o)")[0]
                self.mutter_call(self.mutter[args[1]], MUTTER_SESSION, "Start", None, None)
            return self.reply(invocation, 0, {"devices": GLib.Variant("u", KEYBOARD)})
        if method == "NotifyKeyboardKeycode":
            self.record("Keycode %d %d" % (args[2], args[3]))
            self.pass_on(args[0], "NotifyKeyboardKeycode", args[2], args[3])
            return invocation.return_value(None)
        if method == "NotifyKeyboardKeysym":
            self.record("Keysym 0x%x %d" % (args[2] & 0xffffffff, args[3]))
            self.pass_on(args[0], "NotifyKeyboardKeysym", args[2], args[3])
            return invocation.return_value(None)
        invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)

    def mutter_call(self, path, interface, method, params, reply_type):
        reply = self.connection.call_sync(MUTTER, path, interface, method, params,
                                          GLib.VariantType(reply_type) if reply_type else None,
                                          Gio.DBusCallFlags.NONE, 20000, None)
        return reply.unpack() if reply is not None else None

    # In order, one at a time: the keys must reach the window in the order they were sent.
    def pass_on(self, session, method, key, state):
        if session in self.mutter:
            try:
                self.mutter_call(self.mutter[session], MUTTER_SESSION, method,
                                 GLib.Variant("(ub)", (key & 0xffffffff, bool(state))), None)
            except GLib.Error as error:
                self.record("Forward failed: " + error.message)

    def on_control(self, method, args, invocation):
        if method == "Calls":
            return invocation.return_value(GLib.Variant("(as)", (self.calls,)))
        if method in ("Activate", "Deactivate"):
            for path, ids in self.bound.items():
                if args[0] in ids:
                    self.connection.emit_signal(None, "/org/freedesktop/portal/desktop", IMPL + "GlobalShortcuts",
                                                method + "d", GLib.Variant("(osta{sv})", (path, args[0], 0, {})))
            return invocation.return_value(None)
        if method == "SetConsent":
            self.consent = args[0]
            return invocation.return_value(None)
        if method == "CloseSessions":
            for path in [p for p, (i, _) in self.sessions.items() if i == args[0]]:
                self.close_session(path, True)
            return invocation.return_value(None)
        if method == "OpenSessions":
            count = sum(1 for i, _ in self.sessions.values() if i == args[0])
            return invocation.return_value(GLib.Variant("(u)", (count,)))
        invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)


def main():
    name = sys.argv[1]
    loop = GLib.MainLoop()
    connection = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    backend = Backend(connection, "--forward-to-mutter" in sys.argv[2:])
    Gio.bus_own_name_on_connection(connection, name, Gio.BusNameOwnerFlags.NONE, None, lambda *a: loop.quit())
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, 15, loop.quit)
    loop.run()
    del backend


if __name__ == "__main__":
    main()
