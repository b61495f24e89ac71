/*
 * Wraps a handler in the steps shared by the entry points. run_routed looks up the command's gate
 * and subsystem and passes them to run_as, which checks the home folder, then the gate, records
 * the subsystem, flushes and calls the handler. A failed check returns 1 before the handler is
 * called.
 */
#include "app/entry/routed_run.h"

#include <ostream>
#include <type_traits>

#include "app/compat/startup_gate.h"
#include "base/paths.h"

namespace dispatch {
namespace {

using diagnostics::Subsystem;

struct Route {
    bool gated;
    Subsystem subsystem;
};

// The gate flag and the subsystem are independent: PttArgs gives {false, Dictate}, so it skips the
// gate yet a crash in it is still recorded under dictation.
Route route_of(const cli::CliCommand& cmd) {
    return std::visit(
        [](const auto& c) -> Route {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, cli::TranscribeArgs>) return {true, Subsystem::Transcribe};
            else if constexpr (std::is_same_v<T, cli::DictateArgs>) return {true, Subsystem::Dictate};
            else if constexpr (std::is_same_v<T, cli::CommandArgs>) return {true, Subsystem::Command};
            else if constexpr (std::is_same_v<T, cli::ModelsArgs>) return {true, Subsystem::Models};
            else if constexpr (std::is_same_v<T, cli::DeviceTierCmd>) return {false, Subsystem::Unknown};
            else if constexpr (std::is_same_v<T, cli::BenchArgs>) return {true, Subsystem::Bench};
            else if constexpr (std::is_same_v<T, cli::SettingsCmd>) return {true, Subsystem::Settings};
            else if constexpr (std::is_same_v<T, cli::OnboardingCmd>) return {true, Subsystem::Onboarding};
            else if constexpr (std::is_same_v<T, cli::DiagnosticsArgs>) return {false, Subsystem::Diagnostics};
            // Run on every press of a key binding: nothing to gate, only a message to deliver.
            else if constexpr (std::is_same_v<T, cli::PttArgs>) return {false, Subsystem::Dictate};
            else return {false, Subsystem::Unknown};  // update-check
        },
        cmd);
}

}  // namespace

// A successful result prints nothing and gives 0. A failure prints its whole cause chain on one
// "Error: " line and gives 1.
int finish(const quillet::Result<void>& r, std::ostream& err) {
    if (r) return 0;
    err << "Error: " << r.error().chain() << "\n";
    err.flush();
    return 1;
}

// The home folder check applies to ungated commands too. Its failure goes through finish, while a
// gate refusal is printed without a prefix.
int run_as(Subsystem subsystem, bool gated, std::ostream& out, std::ostream& err,
           const std::function<quillet::Result<void>()>& handler) {
    // Every command keeps or reads files in the user's folders; without a home folder there are
    // none, and a shared folder such as /tmp is no substitute.
    if (auto home = quillet::paths::require_home_dir(); !home) return finish(quillet::fail(home.error()), err);
    if (gated) {
        if (auto refusal = compat::check_startup()) {
            err << *refusal << "\n";
            return 1;
        }
    }
    // Must precede the handler call, or a crash inside the handler would be reported under
    // whatever subsystem was set before.
    diagnostics::set_active_subsystem(subsystem);
    out.flush();
    return finish(handler(), err);
}

// The handler must belong to the command in `cli`: the route comes from the command alone, and
// nothing here compares the two.
int run_routed(const cli::Cli& cli, std::ostream& out, std::ostream& err,
               const std::function<quillet::Result<void>()>& handler) {
    const Route route = route_of(cli.command);
    return run_as(route.subsystem, route.gated, out, err, handler);
}

}  // namespace dispatch
