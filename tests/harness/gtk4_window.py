#!/usr/bin/python3
# A GTK 4 window for the tests, speaking the same lines as test_window.py: a plain entry ("plain")
# and a password entry ("password"). Run with /usr/bin/python3 (the interpreter that has gi).
#   stdout  "ready 0 <pid>" once the window is active with the plain entry focused, then
#           "focus <name>" after each focus command, and "changed <name> <json text>" on each edit
#   stdin   "focus plain" | "focus password" | "text <name>" (answers "text <name> <json text>")
#           | "clear <name>" (answers "cleared <name>") | "quit"
# --app-id sets the program name, which GTK 4 gives the compositor as the window's app id.
import argparse
import json
import os
import sys

import gi

gi.require_version("Gtk", "4.0")
from gi.repository import GLib, Gtk  # noqa: E402


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app-id", default="quillet-gtk4-window")
    parser.add_argument("--title", default="quillet gtk4 window")
    args = parser.parse_args()

    GLib.set_prgname(args.app_id)
    Gtk.init()
    loop = GLib.MainLoop()
    window = Gtk.Window(title=args.title)
    window.set_default_size(400, 120)
    box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=6)
    entries = {"plain": Gtk.Entry(), "password": Gtk.PasswordEntry()}
    for name, entry in entries.items():
        entry.set_name(name)
        entry.connect("changed", lambda e, n=name: say("changed %s %s" % (n, json.dumps(e.get_text()))))
        box.append(entry)
    window.set_child(box)
    window.connect("close-request", lambda *_: loop.quit() or False)

    def on_command(fd, condition):
        line = sys.stdin.readline()
        if not line:
            loop.quit()
            return False
        words = line.strip().split(" ", 1)
        if words[0] == "focus" and len(words) == 2 and words[1] in entries:
            window.present()
            entries[words[1]].grab_focus()
            # Answer once the focus change has been processed, so AT-SPI has seen it.
            GLib.idle_add(lambda: say("focus " + words[1]) and False)
        elif words[0] == "text" and len(words) == 2 and words[1] in entries:
            say("text %s %s" % (words[1], json.dumps(entries[words[1]].get_text())))
        elif words[0] == "clear" and len(words) == 2 and words[1] in entries:
            entries[words[1]].set_text("")
            say("cleared " + words[1])
        elif words[0] == "quit":
            loop.quit()
            return False
        return True

    GLib.io_add_watch(sys.stdin.fileno(), GLib.PRIORITY_DEFAULT, GLib.IO_IN | GLib.IO_HUP, on_command)

    # Ready once, when the compositor first makes the window active: only then does the focused
    # entry have the keyboard. There is no X window id here: 0 stands for none.
    def on_active(*_):
        if window.is_active() and not ready:
            ready.append(True)
            entries["plain"].grab_focus()
            GLib.idle_add(lambda: say("ready 0 %d" % os.getpid()) and False)

    ready = []
    window.connect("notify::is-active", on_active)
    window.present()
    loop.run()


if __name__ == "__main__":
    main()
