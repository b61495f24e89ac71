#!/usr/bin/python3
# A GTK 3 window for the desktop tests: a plain entry ("plain") and a password entry ("password").
# Run with /usr/bin/python3 (the interpreter that has gi). It speaks line by line:
#   stdout  "ready <window id> <pid>" once mapped and focused (window id 0 under Wayland), then
#           "focus <name>" after each focus command, and "changed <name> <json text>" on each edit
#   stdin   "focus plain" | "focus password" | "text <name>" (answers "text <name> <json text>")
#           | "paste" (pastes a held Control+V, see --hold-paste)
#           | "clear <name>" (answers "cleared <name>") | "quit"
# --wm-class sets the window's class (a terminal's class makes it a terminal to the program).
# --paste-delay-ms N makes the window busy for N ms when Control+V arrives, before it pastes (an
# application slow to answer a paste). --hold-paste keeps every Control+V until the "paste"
# command, saying "paste held" meanwhile.
import argparse
import json
import os
import sys
import time

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
gi.require_version("GdkX11", "3.0")
from gi.repository import Gdk, GdkX11, GLib, Gtk  # noqa: E402


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--wm-class", default="quillet-test-window")
    parser.add_argument("--title", default="quillet test window")
    parser.add_argument("--paste-delay-ms", type=int, default=0)
    parser.add_argument("--hold-paste", action="store_true")
    args = parser.parse_args()

    GLib.set_prgname(args.wm_class)
    Gdk.set_program_class(args.wm_class)
    window = Gtk.Window(title=args.title)
    window.set_default_size(400, 120)
    box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=6)
    entries = {}
    for name in ("plain", "password"):
        entry = Gtk.Entry()
        entry.set_name(name)
        if name == "password":
            entry.set_visibility(False)
        entry.connect("changed", lambda e, n=name: say("changed %s %s" % (n, json.dumps(e.get_text()))))
        box.pack_start(entry, False, False, 0)
        entries[name] = entry
    window.add(box)
    window.connect("destroy", Gtk.main_quit)
    held = []

    # Runs before the entry's own key handling, which does the paste.
    def on_key(widget, event):
        is_paste = event.state & Gdk.ModifierType.CONTROL_MASK and Gdk.keyval_to_lower(event.keyval) == Gdk.KEY_v
        if not is_paste:
            return False
        if args.hold_paste:
            held.append(window.get_focus())
            say("paste held")
            return True
        if args.paste_delay_ms > 0:
            time.sleep(args.paste_delay_ms / 1000.0)  # busy: the main loop answers nothing meanwhile
        return False

    window.connect("key-press-event", on_key)

    def on_command(source, condition):
        line = sys.stdin.readline()
        if not line:
            Gtk.main_quit()
            return False
        words = line.strip().split(" ", 1)
        if words[0] == "focus" and len(words) == 2 and words[1] in entries:
            window.present()
            entries[words[1]].grab_focus()
            # Answer once the focus change has been processed, so AT-SPI has seen it.
            GLib.idle_add(lambda: say("focus " + words[1]) and False)
        elif words[0] == "text" and len(words) == 2 and words[1] in entries:
            say("text %s %s" % (words[1], json.dumps(entries[words[1]].get_text())))
        elif words[0] == "paste" and held:
            held.pop(0).emit("paste-clipboard")
        elif words[0] == "clear" and len(words) == 2 and words[1] in entries:
            entries[words[1]].set_text("")
            say("cleared " + words[1])
        elif words[0] == "quit":
            Gtk.main_quit()
            return False
        return True

    GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, on_command)

    def on_map(*_):
        # Only the first map: under Wayland present() maps the window again, and the focus asked
        # for must stay where it was put.
        window.disconnect(map_handler[0])
        entries["plain"].grab_focus()
        # Under Wayland (GDK_BACKEND=wayland) there is no X window id: 0 stands for none.
        gdk_window = window.get_window()
        xid = GdkX11.X11Window.get_xid(gdk_window) if isinstance(gdk_window, GdkX11.X11Window) else 0
        GLib.timeout_add(50, lambda: say("ready %d %d" % (xid, os.getpid())) and False)

    map_handler = [window.connect("map-event", on_map)]
    window.show_all()
    Gtk.main()


if __name__ == "__main__":
    main()
