#include "app/entry/desktop_hand_over.h"

#include "platform/process.h"

namespace dispatch {
namespace {

constexpr const char* DESKTOP_PROGRAM_NAME = "quillet-voice-desktop";

}  // namespace

quillet::Error hand_over_to_desktop(const std::vector<std::string>& args) {
    auto self = platform::current_exe();
    if (!self) return quillet::Error("cannot find this program's own path").caused_by(self.error());
    const auto desktop = self->parent_path() / DESKTOP_PROGRAM_NAME;
    // Replaced in place rather than started as a child: the process keeps its identifier, so
    // whoever started it (a launcher, a session, a terminal sending Ctrl-C) talks to the real one.
    return quillet::Error("cannot start " + desktop.string()).caused_by(platform::become_program(desktop, args));
}

}  // namespace dispatch
