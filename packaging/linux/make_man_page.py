#!/usr/bin/env python3
"""Writes the manual page quillet-voice(1) from the program's own help screens.

Usage: make_man_page.py PROGRAM VERSION OUTPUT

PROGRAM is the built quillet-voice. Its help for the program and for every command becomes the
page's description, options and commands; the sections a help screen has no room for (files,
environment, exit status) are written here. The help is asked for with HOME set to "~" and no XDG
or QUILLET_* variables, so the paths it names read as every user's defaults (~/.config/quillet/...)
rather than those of whoever built the package. OUTPUT ending in .gz is compressed the way Debian
installs manual pages.
"""
import gzip
import os
import re
import subprocess
import sys

SECTION_HEADERS = ("Positionals:", "Options:", "Subcommands:")
# A help entry: two spaces, the name (single spaces only), then two or more spaces and its text.
ENTRY = re.compile(r"^  (\S(?:\S| (?! ))*)(?: {2,}(\S.*))?$")

FILES = [
    ("~/.config/quillet/settings.txt", "Settings (QUILLET_VOICE_SETTINGS_PATH)."),
    ("~/.config/quillet/dictionary.txt",
     "Your dictionary of names, jargon and replacements, created with commented examples when first needed "
     "(QUILLET_VOICE_DICTIONARY_PATH)."),
    ("~/.config/quillet/onboarding.txt", "First-run progress (QUILLET_VOICE_ONBOARDING_PATH)."),
    ("~/.config/quillet/diagnostics.txt", "Whether you agreed to diagnostic uploads "
     "(QUILLET_VOICE_DIAGNOSTICS_SETTING_PATH)."),
    ("~/.config/autostart/quillet-voice.desktop", "Present when \"Launch at login\" is on."),
    ("~/.local/share/quillet/models/", "Speech models (QUILLET_WHISPER_MODEL_DIR)."),
    ("~/.local/share/quillet/updates/", "Downloaded updates."),
    ("~/.local/state/quillet/quillet-voice.log",
     "The desktop app's log when it is not started from a terminal, readable by you alone; at 1 MiB it is moved "
     "to quillet-voice.log.1, replacing the older one (QUILLET_VOICE_LOG_PATH)."),
    ("~/.local/state/quillet/crashes/", "Crash reports (QUILLET_VOICE_CRASH_DIR)."),
]

ENVIRONMENT = [
    ("XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_STATE_HOME",
     "When set to absolute paths, they replace ~/.config, ~/.local/share and ~/.local/state above."),
    ("HOME", "Your home folder. When it is unset or empty, the home folder from the password database is used; "
     "without either, every command stops with an error."),
    ("QUILLET_MODEL_BASE_URL", "An https address to download models from instead of the built-in one."),
    ("CURL_CA_BUNDLE, SSL_CERT_FILE", "Certificates trusted for downloads, for example behind a company proxy."),
    ("QUILLET_UPDATE_APPCAST_URL", "Where update-check and the tray menu look for new releases."),
]

EXIT_STATUS = [
    ("0", "Success, and for --help and --version."),
    ("1", "The command failed; the reason is printed on standard error after \"Error: \"."),
    ("2", "The command line was not understood (an unknown option, a bad value, a missing command)."),
]


def roff(text):
    """Escapes text for a roff line."""
    text = text.replace("\\", "\\e").replace("-", "\\-")
    if text.startswith((".", "'")):
        text = "\\&" + text
    return text


def sentence(text):
    return text[:1].upper() + text[1:]


def help_screen(program, args):
    env = {k: v for k, v in os.environ.items() if not k.startswith(("XDG_", "QUILLET_"))}
    env["HOME"] = "~"
    run = subprocess.run([program, *args, "--help"], env=env, capture_output=True, text=True, check=True)
    return run.stdout


def parse(screen):
    """Splits a help screen into its about text, usage line and sections of (name, text lines)."""
    lines = screen.rstrip("\n").split("\n")
    about = lines[0]
    usage = next((l[len("Usage: "):] for l in lines if l.startswith("Usage: ")), "")
    sections, current = {}, None
    for line in lines:
        if line in SECTION_HEADERS:
            current = sections.setdefault(line[:-1], [])
        elif current is None or not line.strip():
            continue
        elif line.startswith("  ") and not line.startswith("   "):
            m = ENTRY.match(line)
            current.append((m.group(1), [m.group(2)] if m.group(2) else []))
        elif current:
            current[-1][1].append(line.strip())
    return about, usage, sections


def entries(out, items):
    for name, text in items:
        out.append(".TP")
        out.append("\\fB" + roff(name) + "\\fR")
        for i, line in enumerate(text):
            # The value lists ("Possible values:" and one "- value: text" line each) keep their lines.
            if i and (line.startswith("- ") or line.endswith(":") or text[i - 1].endswith(":")):
                out.append(".br")
            out.append(roff(line))


def main():
    program, version, output = sys.argv[1:4]
    about, usage, top = parse(help_screen(program, []))
    summary = "dictation that stays on this computer"
    out = [
        '.TH QUILLET\\-VOICE 1 "" "quillet-voice %s" "User Commands"' % version,
        ".ad l",
        ".nh",
        ".SH NAME",
        "quillet\\-voice \\- " + summary,
        ".SH SYNOPSIS",
        ".B quillet\\-voice",
        ".br",
        ".B quillet\\-voice",
        "[\\fB\\-\\-verbose\\fR] \\fICOMMAND\\fR [\\fIOPTIONS\\fR]",
        ".br",
        ".B quillet\\-voice",
        "\\fB\\-\\-help\\fR | \\fB\\-\\-version\\fR",
        ".SH DESCRIPTION",
        roff(sentence(about.split(": ", 1)[1] if about.startswith("quillet-voice: ") else about)),
        ".PP",
        "Every command also has its own \\fB\\-\\-help\\fR.",
        ".SH OPTIONS",
    ]
    entries(out, top.get("Options", []))
    out.append(".SH COMMANDS")
    for name, _ in top.get("Subcommands", []):
        screens = [[name]]
        if name == "bench":
            screens += [["bench", "record"], ["bench", "score"]]
        for args in screens:
            sub_about, sub_usage, sections = parse(help_screen(program, args))
            out.append('.SS "%s"' % roff(" ".join(args)))
            out.append(roff(sub_about))
            if sub_usage:
                out += [".PP", "Usage: \\fB" + roff(sub_usage) + "\\fR"]
            entries(out, sections.get("Positionals", []))
            entries(out, [e for e in sections.get("Options", []) if e[0] != "-h,--help"])
    for title, items in (("FILES", FILES), ("ENVIRONMENT", ENVIRONMENT), ("EXIT STATUS", EXIT_STATUS)):
        out.append(".SH " + title)
        for name, text in items:
            out += [".TP", "\\fB" + roff(name) + "\\fR", roff(text)]
    text = "\n".join(out) + "\n"
    if output.endswith(".gz"):
        with open(output, "wb") as f:
            # mtime 0 and no file name: the same help gives the same bytes on every build.
            with gzip.GzipFile(filename="", mode="wb", fileobj=f, compresslevel=9, mtime=0) as z:
                z.write(text.encode("utf-8"))
    else:
        with open(output, "w", encoding="utf-8") as f:
            f.write(text)


if __name__ == "__main__":
    main()
