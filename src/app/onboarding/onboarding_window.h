// The wizard's entry point (declared with the other handlers in app/handlers.h) and the step it
// takes after a normal close.
#pragma once

namespace onboarding {

// Adds 1 to welcome.completed in the onboarding file and writes it back. Nothing happens when
// the file cannot be located or read, and a failed write is ignored: the wizard's result never
// depends on its counters. The counter stops at its largest value rather than wrapping to 0,
// which would make the next start show the wizard again.
void record_completed_run();

}  // namespace onboarding
