// `quillet-voice ptt press|release|toggle|cancel`: one hold-key event for the running dictation,
// sent by a desktop's key binding. Runs in the lean program, which loads no desktop library.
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

quillet::Result<void> run(const cli::PttArgs& args) {
    const auto command = command_of(args.action);
    auto sent = platform::send_ptt_command(command);
    if (!sent)
        return quillet::fail(std::move(sent).error().context(std::string("`ptt ") + platform::ptt_command_word(command) +
                                                             "` was not delivered"));
    return {};
}

}  // namespace ptt
