#!/usr/bin/python3
# The onboarding wizard's rows through the accessibility bus, on top of atspi_ui.py (same
# commands, same line protocol; run with /usr/bin/python3 inside the test desktop's session bus).
# A row is found by its title label; GTK exposes it as one container holding the icon, a column
# of title, status and description, and the row's button.
#
#   onboarding_ui.py --pid PID [--timeout S] serve
#
# Extra commands:
#   row TITLE                          -> "ok {"icon", "status", "button", "enabled"}"
#   wait_row TITLE STATUS enabled|disabled
#                                      until the row's status matches STATUS (exactly, or by
#                                      prefix when it ends with "*") and its button is in that
#                                      state                        -> "ok <row as above>"
#   wait_button NAME enabled|disabled  until the push button NAME is in that state -> "ok"
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import atspi_ui  # noqa: E402
from atspi_ui import Atspi, Failure, name_matches, until  # noqa: E402


def enabled(obj):
    return obj.get_state_set().contains(Atspi.StateType.SENSITIVE)


class WizardDriver(atspi_ui.Driver):
    def row_parts(self, title):
        label = self.lookup("label", title)
        texts = label.get_parent() if label is not None else None
        row = texts.get_parent() if texts is not None else None
        if row is None or row.get_child_count() != 3 or texts.get_child_count() != 3:
            return None
        button = row.get_child_at_index(2)
        return {
            "icon": row.get_child_at_index(0).get_name() or "",
            "status": texts.get_child_at_index(1).get_name() or "",
            "button": button.get_name() or "",
            "enabled": enabled(button),
        }

    def cmd_row(self, title):
        return until(self.timeout, "the row %r" % title, lambda: self.row_parts(title))

    def cmd_wait_row(self, title, status, state):
        if state not in ("enabled", "disabled"):
            raise Failure("wait_row wants enabled or disabled, not %r" % state)
        last = [None]

        def probe():
            row = last[0] = self.row_parts(title)
            if row and name_matches(status, row["status"]) and row["enabled"] == (state == "enabled"):
                return row
            return None

        try:
            return until(self.timeout, "the row %r to show %r with its button %s" % (title, status, state), probe)
        except Failure as e:
            raise Failure("%s (last seen: %s)" % (e, json.dumps(last[0], ensure_ascii=False)))

    def cmd_wait_button(self, name, state):
        if state not in ("enabled", "disabled"):
            raise Failure("wait_button wants enabled or disabled, not %r" % state)
        obj = self.find("push button", name)
        until(self.timeout, "%r to be %s" % (name, state),
              lambda: True if enabled(obj) == (state == "enabled") else None)
        return None


def main():
    args = sys.argv[1:]
    pid, timeout = None, 10.0
    while args and args[0].startswith("--"):
        if args[0] == "--pid":
            pid = int(args[1])
        elif args[0] == "--timeout":
            timeout = float(args[1])
        else:
            sys.exit("unknown option " + args[0])
        args = args[2:]
    if pid is None or args != ["serve"]:
        sys.exit("usage: onboarding_ui.py --pid PID [--timeout S] serve")
    driver = WizardDriver(pid, timeout)
    for line in sys.stdin:
        line = line.rstrip("\n")
        if not line:
            continue
        words = json.loads(line) if line.startswith("[") else line.split("\t")
        text, _ = atspi_ui.answer(driver, words)
        sys.stdout.write(text + "\n")
        sys.stdout.flush()
    return 0


if __name__ == "__main__":
    sys.exit(main())
