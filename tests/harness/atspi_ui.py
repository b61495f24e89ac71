#!/usr/bin/python3
# Drives another process's GTK window through the accessibility bus, as a person would with the
# mouse: find a widget by role and name, click a button, tick or untick a check box, choose an
# item of a drop-down, read what a widget shows, dump the whole tree. Run with /usr/bin/python3
# (the interpreter that has gi) inside the test desktop's session bus.
#
#   atspi_ui.py --pid PID [--timeout S] COMMAND [ARGS...]     one command, then exit
#   atspi_ui.py --pid PID [--timeout S] serve                 one command per stdin line
#
# Commands (ROLE is an AT-SPI role name such as "push button", "check box", "combo box", "label";
# NAME matches a widget's accessible name exactly, or by prefix when it ends with "*"; a combo box
# also answers to the name of the label that labels it):
#   wait ROLE NAME            until the widget exists          -> "ok"
#   find ROLE NAME            the widget's role, name, states  -> "ok <json>"
#   click NAME                press the push button NAME       -> "ok"
#   toggle NAME on|off        set the check box, wait for it   -> "ok"
#   choose NAME ITEM          select ITEM in the combo box     -> "ok"
#   value ROLE NAME           what it shows: a check box "true"/"false", a combo box its selected
#                             item, anything else its name     -> "ok <json text>"
#   labels                    every label's text, in tree order -> "ok <json list>"
#   dump                      the tree, one object per line, indented, then "ok"
# A failure answers "error <message>" (and exits 1 in one-command mode). Every wait polls the bus
# until its condition holds or --timeout passes; nothing here sleeps for a fixed time.
import argparse
import inspect
import json
import sys
import time
import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

# This gi marks the interface getters deprecated in favour of names libatspi 2.46 lacks.
warnings.filterwarnings("ignore", category=DeprecationWarning)

POLL = 0.02


class Failure(Exception):
    pass


def until(timeout, what, probe):
    """Calls probe() until it gives something other than None or the deadline passes."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            got = probe()
        except GLib.Error:
            got = None  # the tree changed under us (a widget went away); ask again
        if got is not None:
            return got
        if time.monotonic() >= deadline:
            raise Failure("timed out after %gs waiting for %s" % (timeout, what))
        time.sleep(POLL)  # polling interval of a condition wait


def find_app(pid):
    desktop = Atspi.get_desktop(0)
    desktop.clear_cache()
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def walk(obj, depth=0):
    yield obj, depth
    for i in range(obj.get_child_count()):
        child = obj.get_child_at_index(i)
        if child is not None:
            yield from walk(child, depth + 1)


def name_matches(pattern, name):
    if pattern.endswith("*"):
        return name.startswith(pattern[:-1])
    return name == pattern


def labelled_by_names(obj):
    names = []
    for rel in obj.get_relation_set() or []:
        if rel.get_relation_type() == Atspi.RelationType.LABELLED_BY:
            for i in range(rel.get_n_targets()):
                names.append(rel.get_target(i).get_name() or "")
    return names


def states(obj):
    s = obj.get_state_set()
    return [Atspi.StateType(v).value_nick for v in range(Atspi.StateType.LAST_DEFINED) if s.contains(v)]


class Driver:
    def __init__(self, pid, timeout):
        self.pid = pid
        self.timeout = timeout

    def app(self):
        app = until(self.timeout, "the application with pid %d on the accessibility bus" % self.pid,
                    lambda: find_app(self.pid))
        # libatspi caches the tree and keeps it current only from events, which this process (no
        # main loop) never reads: a long-lived driver would miss new windows and changed states.
        app.clear_cache()
        return app

    def lookup(self, role, pattern):
        for obj, _ in walk(self.app()):
            if obj.get_role_name() != role:
                continue
            if name_matches(pattern, obj.get_name() or "") or any(
                    name_matches(pattern, n) for n in labelled_by_names(obj)):
                # A widget GTK keeps for later (a closed popup's items) is not on screen.
                if obj.get_state_set().contains(Atspi.StateType.SHOWING):
                    return obj
        return None

    def find(self, role, pattern):
        return until(self.timeout, "a %s named %r" % (role, pattern), lambda: self.lookup(role, pattern))

    def do_action(self, obj, wanted):
        action = obj.get_action_iface()
        if action is None:
            raise Failure("%r has no actions" % obj.get_name())
        for i in range(action.get_n_actions()):
            if action.get_action_name(i) in wanted:
                action.do_action(i)
                return
        raise Failure("%r has none of the actions %s" % (obj.get_name(), wanted))

    def checked(self, obj):
        obj.clear_cache()
        return obj.get_state_set().contains(Atspi.StateType.CHECKED)

    def combo_items(self, combo):
        # GTK puts the items in a menu, the combo box's only child.
        items = []
        for obj, depth in walk(combo):
            if depth > 0 and obj.get_role_name() == "menu item":
                items.append(obj.get_name() or "")
        return items

    def selected_item(self, combo):
        combo.clear_cache()
        sel = combo.get_selection_iface()
        if sel is not None and sel.get_n_selected_children() > 0:
            child = sel.get_selected_child(0)
            if child is not None:
                return child.get_name() or ""
        return combo.get_name() or ""

    # The commands.

    def cmd_wait(self, role, name):
        self.find(role, name)
        return None

    def cmd_find(self, role, name):
        obj = self.find(role, name)
        return {"role": obj.get_role_name(), "name": obj.get_name() or "", "states": states(obj)}

    def cmd_click(self, name):
        self.do_action(self.find("push button", name), ("click", "press", "activate"))
        return None

    def cmd_toggle(self, name, want):
        if want not in ("on", "off"):
            raise Failure("toggle wants on or off, not %r" % want)
        obj = self.find("check box", name)
        target = want == "on"
        if self.checked(obj) != target:
            self.do_action(obj, ("click", "toggle", "activate"))
        until(self.timeout, "%r to be %s" % (name, want), lambda: True if self.checked(obj) == target else None)
        return None

    def cmd_choose(self, name, item):
        combo = self.find("combo box", name)
        items = self.combo_items(combo)
        if item not in items:
            raise Failure("%r offers no item %r (it offers %s)" % (name, item, json.dumps(items)))
        sel = combo.get_selection_iface()
        if sel is None:
            raise Failure("%r cannot be selected from" % name)
        sel.select_child(items.index(item))
        until(self.timeout, "%r to show %r" % (name, item),
              lambda: True if self.selected_item(combo) == item else None)
        return None

    def cmd_value(self, role, name):
        obj = self.find(role, name)
        if role == "check box":
            return "true" if self.checked(obj) else "false"
        if role == "combo box":
            return self.selected_item(obj)
        return obj.get_name() or ""

    def cmd_labels(self):
        return [obj.get_name() or "" for obj, _ in walk(self.app())
                if obj.get_role_name() == "label" and obj.get_state_set().contains(Atspi.StateType.SHOWING)]

    def cmd_dump(self):
        lines = []
        for obj, depth in walk(self.app()):
            line = "%s%s %s %s" % ("  " * depth, obj.get_role_name(), json.dumps(obj.get_name() or ""),
                                   ",".join(states(obj)))
            labels = labelled_by_names(obj)
            if labels:
                line += " labelled-by=" + json.dumps(labels)
            lines.append(line)
        return "\n".join(lines)

    def run(self, words):
        if not words:
            raise Failure("no command")
        method = getattr(self, "cmd_" + words[0], None)
        if method is None:
            raise Failure("unknown command %r" % words[0])
        try:
            inspect.signature(method).bind(*words[1:])
        except TypeError as e:
            raise Failure("bad arguments for %s: %s" % (words[0], e))
        result = method(*words[1:])
        if words[0] == "dump":
            return result + "\nok"
        return "ok" if result is None else "ok " + json.dumps(result)


def answer(driver, words):
    try:
        return driver.run(words), True
    except Failure as e:
        return "error " + str(e), False
    except GLib.Error as e:
        return "error accessibility bus: " + e.message, False


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--pid", type=int, required=True, help="process id of the application to drive")
    parser.add_argument("--timeout", type=float, default=10.0, help="seconds each wait may take")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    driver = Driver(args.pid, args.timeout)

    if args.command == ["serve"]:
        # Commands are split like a shell would not: JSON lists when a line starts with "[",
        # otherwise words separated by single tabs, so names with spaces need no quoting.
        for line in sys.stdin:
            line = line.rstrip("\n")
            if not line:
                continue
            words = json.loads(line) if line.startswith("[") else line.split("\t")
            text, _ = answer(driver, words)
            sys.stdout.write(text + "\n")
            sys.stdout.flush()
        return 0

    text, ok = answer(driver, args.command)
    print(text)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
