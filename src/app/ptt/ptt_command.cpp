// `quillet-voice ptt press|release|toggle|cancel`: one hold-key event for the running dictation,
// sent by a desktop's key binding. The binding's own form (`quillet-voice ptt press`) is delivered by
// quillet-voice itself before anything else loads (entry/front_main.cpp); this handler serves the
// other spellings (`--verbose ptt press`, ...), with the same messages.
#include "app/handlers.h"
#include "platform/ptt_bus.h"

namespace ptt {
namespace {

platform::PttCommand command_of(cli::PttAction a) {
    switch (a) {
        case cli::PttAction::Release: return platform::PttCommand::Release;
        case cli::PttAction::Toggle: return platform::PttCommand::Toggle;
        case cli::PttAction::Cancel: return platform::PttCommand::Cancel;
        case cli::PttAction::Press: break;
    }
    return platform::PttCommand::Press;
}

}  // namespace

quillet::Result<void> run(const cli::PttArgs& args) { return platform::deliver_ptt_command(command_of(args.action)); }

}  // namespace ptt
