#!/usr/bin/python3
# A GTK 4 window for the focus tests: a plain entry ("plain") and a password entry ("password").
# GTK 4 answers AT-SPI without the Collection interface, so the reader has to walk its tree.
# Run with /usr/bin/python3. stdout: "ready <pid>" once shown; after each "focus <name>" on stdin,
# "focus <name>" once the focus has moved; "quit" ends it.
import os
import sys

import gi

gi.require_version("Gtk", "4.0")
from gi.repository import GLib, Gtk  # noqa: E402


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def main():
    GLib.set_prgname("quillet-gtk4-window")
    loop = GLib.MainLoop()
    window = Gtk.Window(title="quillet gtk4 window")
    window.set_default_size(400, 120)
    box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=6)
    entries = {"plain": Gtk.Entry(), "password": Gtk.PasswordEntry()}
    for entry in entries.values():
        box.append(entry)
    window.set_child(box)
    window.connect("close-request", lambda *_: loop.quit() or False)

    def on_command(channel, condition):
        line = sys.stdin.readline()
        if not line:
            loop.quit()
            return False
        words = line.strip().split(" ", 1)
        if words[0] == "focus" and len(words) == 2 and words[1] in entries:
            window.present()
            entries[words[1]].grab_focus()
            GLib.idle_add(lambda: say("focus " + words[1]) and False)
        elif words[0] == "quit":
            loop.quit()
            return False
        return True

    GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT,
                      GLib.IOCondition.IN | GLib.IOCondition.HUP, on_command)
    window.present()
    entries["plain"].grab_focus()
    GLib.timeout_add(200, lambda: say("ready %d" % os.getpid()) and False)
    loop.run()


if __name__ == "__main__":
    main()
