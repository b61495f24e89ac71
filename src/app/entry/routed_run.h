// What both entry points do around a handler: the startup gate where it applies, the active
// subsystem for crash reports, and the one place an error is printed.
#pragma once

#include <functional>
#include <iosfwd>

#include "app/cli/args.h"
#include "app/diagnostics/crash_hook.h"
#include "base/error.h"

namespace dispatch {

// Runs `handler` as `subsystem`, behind the startup gate when `gated`, and returns the process
// exit status: 1 without a home folder, with the gate's refusal or with the handler's error chain
// on `err`, 0 otherwise.
int run_as(diagnostics::Subsystem subsystem, bool gated, std::ostream& out, std::ostream& err,
           const std::function<quillet::Result<void>()>& handler);

// run_as with the subsystem and gate of the command `cli` names.
int run_routed(const cli::Cli& cli, std::ostream& out, std::ostream& err,
               const std::function<quillet::Result<void>()>& handler);

// Prints a failed result as "Error: <chain>" and turns it into an exit status.
int finish(const quillet::Result<void>& r, std::ostream& err);

}  // namespace dispatch
