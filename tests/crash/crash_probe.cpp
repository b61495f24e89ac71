// A program that fails on purpose, in the way its first argument names, with the crash hook
// installed as the real entry point installs it.
#include <cstring>
#include <stdexcept>
#include <string>

#include "app/diagnostics/crash_hook.h"
#include "base/abort.h"

namespace {

// Kept out of the sanitizers' reach so that the fault reaches the signal handler as it would in
// a release build.
__attribute__((noinline, no_sanitize("address", "undefined"))) void store_through(volatile int* p) { *p = 42; }

}  // namespace

int main(int argc, char** argv) {
    diagnostics::install_panic_hook();
    diagnostics::install_panic_hook();  // a second install must not add a second writer
    if (argc < 2) return 2;
    std::string mode = argv[1];
    diagnostics::set_active_subsystem(diagnostics::Subsystem::Transcribe);
    if (mode == "abort_with") {
        QUILLET_ABORT(
            "invariant broken while reading \"/home/someone/projects/secret/meeting-notes-2024.txt\" for "
            "<jane.doe@example.com> id 5551234567 at 12:30:45 code \"ok\"");
    } else if (mode == "null") {
        volatile int* p = nullptr;
        if (argc > 2) p = reinterpret_cast<volatile int*>(std::strtoul(argv[2], nullptr, 10));
        store_through(p);
    } else if (mode == "throw") {
        throw std::runtime_error("unhandled failure for user@example.org");
    } else if (mode == "unknown_subsystem") {
        diagnostics::set_active_subsystem(diagnostics::Subsystem::Unknown);
        QUILLET_ABORT("update check went wrong");
    }
    return 0;
}
