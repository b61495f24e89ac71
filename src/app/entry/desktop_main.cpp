// quillet-voice-desktop: crash hook first, then the agent path (no arguments) or one subcommand.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "app/entry/dispatch.h"
#include "app/diagnostics/crash_hook.h"
#include "asr/whisper_local_asr.h"

int main(int argc, char** argv) {
    diagnostics::install_panic_hook();
    voice_asr_whisper::quiet_engine_crash_output();
    std::vector<std::string> args(argv + 1, argv + argc);
    return dispatch::run_main(args, std::cout, std::cerr);
}
