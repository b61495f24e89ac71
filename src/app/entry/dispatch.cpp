/*
 * Connects the parser to the handlers for the program that runs every command. An empty argument
 * list goes straight to run_as as the agent; a parsed command goes to run_routed, which looks up
 * its gate and subsystem. Both receive the handler as a callable, so nothing in it runs until
 * their checks have passed.
 */
#include "app/entry/dispatch.h"

#include <ostream>
#include <type_traits>

#include "app/cli/parser.h"
#include "app/entry/routed_run.h"
#include "app/handlers.h"
#include "platform/process.h"

namespace dispatch {
namespace {

// Picks the handler at compile time from the type the variant holds. The verbose flag sits on the
// whole command line rather than in the arguments, so it is passed separately to the handlers that
// take it.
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
                if (auto* r = std::get_if<cli::RecordArgs>(&c.action)) return bench::record::run(*r);
                return bench::score::run(std::get<cli::ScoreArgs>(c.action), cli.verbose);
            } else if constexpr (std::is_same_v<T, cli::SettingsCmd>) {
                // Checked before the window is opened, so a call from another thread becomes an
                // ordinary error with status 1.
                if (!platform::is_main_thread())
                    return quillet::fail("the settings window must be opened from the main thread");
                return settings::open_window();
            } else if constexpr (std::is_same_v<T, cli::OnboardingCmd>) return onboarding::open_onboarding_window();
            else if constexpr (std::is_same_v<T, cli::DiagnosticsArgs>) return diagnostics::run(c);
            else if constexpr (std::is_same_v<T, cli::PttArgs>) return ptt::run(c);
            else return dictate::run_update_check();
        },
        cli.command);
}

}  // namespace

int run_main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    // Here true asks for the startup gate, and false is the agent's verbose flag, since no options
    // were given.
    if (args.empty())
        return run_as(diagnostics::Subsystem::Dictate, true, out, err, [] { return dictate::run_agent(false); });

    auto parsed = cli::parse(args, out, err);
    if (auto* exit = std::get_if<cli::ParseExit>(&parsed)) return exit->status;
    const auto& cli = std::get<cli::Cli>(parsed);
    // The lambda holds a reference into parsed, which works because run_routed calls it before
    // returning.
    return run_routed(cli, out, err, [&] { return call_handler(cli); });
}

}  // namespace dispatch
