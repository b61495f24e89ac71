// Parses the command line, runs the startup gate where it applies, records the active subsystem,
// calls exactly one handler and prints its error. Returns the process exit status.
//
// Two programs share this: quillet-voice-desktop runs every command (run_main); quillet-voice-cli
// runs the commands that need no desktop itself (run_quick) and becomes quillet-voice-desktop for the
// rest, so that a `transcribe` does not first spend tens of milliseconds and megabytes loading
// GTK, X11, the accessibility bridge and the sound system it never uses.
#pragma once

#include <iosfwd>
#include <string>
#include <variant>
#include <vector>

namespace dispatch {

int run_main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// The command needs the desktop program; nothing has been printed or run.
struct NeedsDesktop {};

// An exit status when the command was handled here (help, version and parse errors included).
std::variant<int, NeedsDesktop> run_quick(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace dispatch
