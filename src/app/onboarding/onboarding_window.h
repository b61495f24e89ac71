// The wizard's entry point (declared with the other handlers in app/handlers.h) and the step it
// takes after a normal close.
#pragma once

#include "base/error.h"

namespace onboarding {

// The wizard, then the counter of a normal close; "Quit & Reopen" ends the process there. A
// model download still running when the window closes carries on in the background (see
// download_still_running); open_onboarding_window, the subcommand's entry, ends the process at
// once in that case, while the agent goes on and decides at its own end.
quillet::Result<void> show_onboarding_wizard();

// Whether a download the wizard started is still running. It cannot be interrupted, so a
// process must not run its exit-time destructors under it: it ends with end_process_now.
bool download_still_running();

// Flushes the standard streams and ends the process with `status` at once.
[[noreturn]] void end_process_now(int status);

// Adds 1 to welcome.completed in the onboarding file and writes it back. Nothing happens when
// the file cannot be located or read, and a failed write is ignored: the wizard's result never
// depends on its counters. The counter stops at its largest value rather than wrapping to 0,
// which would make the next start show the wizard again.
void record_completed_run();

}  // namespace onboarding
