#!/usr/bin/python3
# A native Wayland GTK 3 window with one entry, for the tests of keys sent into a Wayland session.
# Run with /usr/bin/python3 (the interpreter that has gi) and GDK_BACKEND=wayland. It says "ready"
# on stdout once the window has keyboard focus, and "changed <json text>" after each edit.
# --clipboard TEXT: once focused, the window also puts TEXT on the clipboard before saying "ready".
import argparse
import json
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--clipboard")
    args = parser.parse_args()
    GLib.set_prgname("quillet-wayland-entry")
    window = Gtk.Window(title="quillet wayland entry")
    window.set_default_size(400, 60)
    entry = Gtk.Entry()
    entry.connect("changed", lambda e: say("changed " + json.dumps(e.get_text())))
    window.add(entry)
    ready = []

    def on_focus(*_):
        if not ready:
            ready.append(True)
            if args.clipboard is not None:
                Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).set_text(args.clipboard, -1)
            say("ready")
        return False

    window.connect("focus-in-event", on_focus)
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    entry.grab_focus()
    Gtk.main()


if __name__ == "__main__":
    main()
