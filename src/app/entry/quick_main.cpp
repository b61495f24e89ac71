// quillet-voice-cli: the commands that need no desktop (transcribing files, the model cache, scoring
// recordings) run here, in a program that loads none of the desktop libraries; for everything
// else this process becomes quillet-voice-desktop with the same arguments. quillet-voice, what
// users run, becomes this program for every command line but a key binding's `ptt WORD`.
#include <iostream>
#include <string>
#include <vector>

#include "app/diagnostics/crash_hook.h"
#include "app/entry/desktop_hand_over.h"
#include "app/entry/dispatch.h"
#include "app/entry/routed_run.h"
#include "asr/whisper_local_asr.h"

int main(int argc, char** argv) {
    diagnostics::install_panic_hook();
    voice_asr_whisper::quiet_engine_crash_output();
    std::vector<std::string> args(argv + 1, argv + argc);
    auto quick = dispatch::run_quick(args, std::cout, std::cerr);
    if (auto* status = std::get_if<int>(&quick)) return *status;
    return dispatch::finish(quillet::fail(dispatch::hand_over_to_desktop(args)), std::cerr);
}
