/*
 * Turns an argument list into at most one handler call and an exit status. An empty list starts
 * the agent; anything else goes through the parser, which yields either a finished exit status or
 * a command. For a command, route_of decides whether the startup gate applies and what crash
 * reports should name, call_handler runs it, and finish maps the result to 0 or 1. The gate comes
 * first, so a refused command records no subsystem and reaches no handler.
 */
#include "app/dispatch.h"

#include <ostream>
#include <type_traits>

#include "app/cli/parser.h"
#include "app/compat/startup_gate.h"
#include "app/diagnostics/crash_hook.h"
#include "app/handlers.h"
#include "platform/process.h"

namespace dispatch {
namespace {

using diagnostics::Subsystem;

// What must be settled before a handler starts: whether the startup gate has to pass, and which
// subsystem is recorded as active.
struct Route {
    bool gated;
    Subsystem subsystem;
};

// The lambda is instantiated once per command type, and its spelled-out return type lets the
// braced values become a Route. For example, ModelsArgs gives {true, Models}, so a gate refusal
// ends it with status 1, while DiagnosticsArgs gives {false, Diagnostics} and runs without asking
// the gate.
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
            else return {false, Subsystem::Unknown};  // update-check
        },
        cmd);
}

// Branches discarded by if constexpr are not instantiated, so each handler is checked only against
// its own argument type, and c.action needs to exist only in BenchArgs.
quillet::Result<void> call_handler(const cli::Cli& cli) {
    return std::visit(
        [&](const auto& c) -> quillet::Result<void> {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, cli::TranscribeArgs>) return transcribe::run(c, cli.verbose);
            else if constexpr (std::is_same_v<T, cli::DictateArgs>) return dictate::run(c, cli.verbose);
            else if constexpr (std::is_same_v<T, cli::CommandArgs>) return command::run(c);
            else if constexpr (std::is_same_v<T, cli::ModelsArgs>) return models::run(c);
            else if constexpr (std::is_same_v<T, cli::DeviceTierCmd>) return compat::run_device_tier();
            else if constexpr (std::is_same_v<T, cli::BenchArgs>) {
                // get_if gives null when the action is not a recording. The std::get that follows
                // throws if the action is not ScoreArgs either, so a new bench action needs its
                // own test before it.
                if (auto* r = std::get_if<cli::RecordArgs>(&c.action)) return bench::record::run(*r);
                return bench::score::run(std::get<cli::ScoreArgs>(c.action), cli.verbose);
            } else if constexpr (std::is_same_v<T, cli::SettingsCmd>) {
                if (!platform::is_main_thread())
                    return quillet::fail("the settings window must be opened from the main thread");
                return settings::open_window();
            } else if constexpr (std::is_same_v<T, cli::OnboardingCmd>) return onboarding::open_onboarding_window();
            else if constexpr (std::is_same_v<T, cli::DiagnosticsArgs>) return diagnostics::run(c);
            else return dictate::run_update_check();
        },
        cli.command);
}

int finish(const quillet::Result<void>& r, std::ostream& err) {
    if (r) return 0;
    err << "Error: " << r.error().chain() << "\n";
    err.flush();
    return 1;
}

}  // namespace

int run_main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (args.empty()) {
        // A value here is the refusal text. It is printed as it stands, without the "Error: "
        // prefix that finish adds.
        if (auto refusal = compat::check_startup()) {
            err << *refusal << "\n";
            return 1;
        }
        diagnostics::set_active_subsystem(Subsystem::Dictate);
        return finish(dictate::run_agent(false), err);
    }

    auto parsed = cli::parse(args, out, err);
    // Parsing that ends the run returns its status before the gate is asked, so it works even
    // where startup would be refused.
    if (auto* exit = std::get_if<cli::ParseExit>(&parsed)) return exit->status;
    const auto& cli = std::get<cli::Cli>(parsed);

    Route route = route_of(cli.command);
    if (route.gated) {
        if (auto refusal = compat::check_startup()) {
            err << *refusal << "\n";
            return 1;
        }
    }
    diagnostics::set_active_subsystem(route.subsystem);
    // Pushes out what is buffered before the handler starts, so that it precedes the handler's own
    // output and is not lost in a crash.
    out.flush();
    return finish(call_handler(cli), err);
}

}  // namespace dispatch
